// The control paths, /__sandbox/...: what scripts and the browser tests use to look at and
// change a running sandbox (docs/sandbox.md lists them). Reads answer any method; changes
// want a POST. They are neither logged nor subject to faults.
#include "sandbox/peers.h"
#include "sandbox/reply.h"
#include "sandbox/state.h"

#include <QJsonArray>
#include <QJsonObject>
#include <limits>

using namespace Qt::StringLiterals;

namespace sandbox {

namespace {

// Answers with a JSON object {"error": message} and the given status; handlers return this call to
// stop early.
void refuse(httplib::Response& res, int status, const QString& message)
{
    sendJson(res, QJsonDocument(QJsonObject{{u"error"_s, message}}), status);
}

// Adds "ok": true to the given object, overwriting any ok key, and sends it with sendJson's
// default status.
void ok(httplib::Response& res, QJsonObject o = {})
{
    o.insert(u"ok"_s, true);
    sendJson(res, QJsonDocument(o));
}

// Serialises one site as the control paths show it: the header and footer widget ids, the style's
// skin and colours, and each module in the order layout.modules() gives, with its caption looked
// up from pid.
QJsonObject siteJson(const Site& site)
{
    QJsonArray modules;
    for (const Module* m : site.layout.modules())
        modules.append(QJsonObject{{u"widgetId"_s, m->widgetId},
                                   {u"pid"_s, m->pid},
                                   {u"caption"_s, moduleCaption(m->pid)},
                                   {u"picture"_s, m->picture},
                                   {u"content"_s, m->content}});
    return QJsonObject{{u"headerWidgetId"_s, site.layout.headerWidgetId()},
                       {u"footerWidgetId"_s, site.layout.footerWidgetId()},
                       {u"skinValue"_s, site.style.skinValue},
                       {u"headerColor"_s, site.style.headerColor},
                       {u"bodyColor"_s, site.style.bodyColor},
                       {u"modules"_s, modules}};
}

// The full view of a shop for the shop and shops paths. The published site is added only when one
// exists, so a shop that was never published has no published key.
QJsonObject shopJson(const State& state, const Shop& shop)
{
    QJsonArray categories;
    for (const Category& c : shop.categories)
        categories.append(QJsonObject{{u"cid"_s, c.cid}, {u"parentCid"_s, c.parentCid}, {u"name"_s, c.name}});
    QJsonObject o{{u"shopId"_s, shop.shopId},
                  {u"nick"_s, shop.nick},
                  {u"title"_s, shop.title},
                  {u"edition"_s, editionText(shop.edition)},
                  {u"newTemplateOffer"_s, shop.newTemplateOffer},
                  {u"publishable"_s, shop.publishable},
                  {u"sid"_s, shop.sid},
                  {u"pageId"_s, shop.pageId},
                  {u"address"_s, state.at.shopAddress(shop.shopId)},
                  {u"releaseCount"_s, shop.releaseCount},
                  {u"switchCount"_s, shop.switchCount},
                  {u"site"_s, siteJson(shop.site)},
                  {u"categories"_s, categories}};
    if (shop.published)
        o.insert(u"published"_s, siteJson(*shop.published));
    return o;
}

// Reads the shop from the id query value. A missing or non-numeric id gives no number and so null,
// as does an id with no shop.
Shop* shopOf(State& state, const Request& request)
{
    const auto id = number(request.query.bytes("id"));
    const auto it = id ? state.model.shops.find(static_cast<int>(*id)) : state.model.shops.end();
    return it == state.model.shops.end() ? nullptr : &*it;
}

// Reports each service's port keyed by its name, the app key, and every account with its login,
// nick and shop id.
void overview(State& state, const Request&, httplib::Response& res)
{
    QJsonObject ports;
    for (const Service s : allServices())
        ports.insert(serviceName(s), state.at.ports[static_cast<int>(s)]);
    QJsonArray list;
    for (const Account& a : state.model.accounts)
        list.append(QJsonObject{{u"login"_s, a.login}, {u"nick"_s, a.nick}, {u"shopId"_s, a.shopId}});
    sendJson(res, QJsonDocument(QJsonObject{
                      {u"ports"_s, ports}, {u"appKey"_s, state.options.appKey}, {u"accounts"_s, list}}));
}

// Returns the logged requests whose seq is greater than since, which is 0 when absent, so a caller
// can poll by passing the highest seq it has seen. The body goes out twice: Latin-1 maps each byte
// to one character, keeping the text readable, and the base64 copy keeps the exact bytes.
void log(State& state, const Request& request, httplib::Response& res)
{
    const qint64 since = number(request.query.bytes("since")).value_or(0);
    QJsonArray list;
    for (const LoggedRequest& r : state.log) {
        if (r.seq <= since)
            continue;
        QJsonArray headers;
        // Headers are kept as [name, value] pairs, which preserves their order and any repeated
        // names.
        for (const auto& [n, v] : r.headers)
            headers.append(QJsonArray{QString::fromLatin1(n), QString::fromLatin1(v)});
        list.append(QJsonObject{{u"seq"_s, r.seq},
                                {u"service"_s, serviceName(r.service)},
                                {u"method"_s, QString::fromLatin1(r.method)},
                                {u"target"_s, QString::fromLatin1(r.target)},
                                {u"headers"_s, headers},
                                {u"body"_s, QString::fromLatin1(r.body)},
                                {u"bodyBase64"_s, QString::fromLatin1(r.body.toBase64())}});
    }
    sendJson(res, QJsonDocument(list));
}

void clearLog(State& state, const Request&, httplib::Response& res)
{
    state.log.clear();
    ok(res);
}

// Builds a fault from query values, and anything not given keeps a default. Those defaults are no
// service when service is absent, kind latency, latency 0, status 500, times -1 and shop 0; bytes
// is 4096 only for the Garbage kind. Unknown service or kind names are refused before the numbers
// are read.
void addFault(State& state, const Request& request, httplib::Response& res)
{
    const Form& q = request.query;
    Fault f;
    if (q.has("service")) {
        f.service = serviceFromName(q.utf8("service"));
        if (!f.service)
            return refuse(res, 400, u"unknown service"_s);
    }
    f.pathPrefix = q.bytes("path");
    const auto kind = Fault::kindFromName(q.has("kind") ? q.utf8("kind") : u"latency"_s);
    if (!kind)
        return refuse(res, 400, u"unknown kind"_s);
    f.kind = *kind;
    f.latencyMs = static_cast<int>(number(q.bytes("latency")).value_or(0));
    f.status = static_cast<int>(number(q.bytes("status")).value_or(500));
    f.bytes = number(q.bytes("bytes")).value_or(f.kind == Fault::Kind::Garbage ? 4096 : f.bytes);
    f.times = static_cast<int>(number(q.bytes("times")).value_or(-1));
    f.location = q.bytes("location");
    f.shopId = static_cast<int>(number(q.bytes("shop")).value_or(0));
    // Range checks come after parsing, so status 99 or 600, a negative byte count or a negative
    // latency refuses the whole fault; times is not checked.
    if (f.status < 100 || f.status > 599 || f.bytes < 0 || f.latencyMs < 0)
        return refuse(res, 400, u"bad value"_s);
    // The answer carries the id returned by state.faults.add, which removeFault takes back.
    ok(res, {{u"id"_s, state.faults.add(f)}});
}

void faults(State& state, const Request&, httplib::Response& res)
{
    QJsonArray list;
    for (const auto& [id, f] : state.faults.all())
        list.append(QJsonObject{{u"id"_s, id},
                                {u"service"_s, f.service ? serviceName(*f.service) : QString()},
                                {u"path"_s, QString::fromLatin1(f.pathPrefix)},
                                {u"kind"_s, Fault::kindName(f.kind)},
                                {u"latency"_s, f.latencyMs},
                                {u"status"_s, f.status},
                                {u"bytes"_s, f.bytes},
                                {u"times"_s, f.times},
                                {u"shop"_s, f.shopId}});
    sendJson(res, QJsonDocument(list));
}

// Removing a fault ends the requests it holds (a hang); the lock is held, so they go on
// once this answer is made.
void clearFaults(State& state, const Request&, httplib::Response& res)
{
    state.faults.clear();
    state.wake.notify_all();
    ok(res);
}

// An absent id becomes -1, and ids outside the int range are ignored. The answer is ok whether or
// not a fault was removed, and the wake-up follows either way, as in clearFaults.
void removeFault(State& state, const Request& request, httplib::Response& res)
{
    const qint64 id = number(request.query.bytes("id")).value_or(-1);
    if (id >= std::numeric_limits<int>::min() && id <= std::numeric_limits<int>::max())
        state.faults.remove(static_cast<int>(id));
    state.wake.notify_all();
    ok(res);
}

// The request body is the offered file, and version is required. The signature query value picks
// Valid (also when absent), Wrong or Missing, and any other text is refused. A new offer replaces
// any earlier one.
void offerUpdate(State& state, const Request& request, httplib::Response& res)
{
    const Form& q = request.query;
    const QString version = q.utf8("version");
    if (version.isEmpty() || request.body.isEmpty())
        return refuse(res, 400, u"version and a file body are required"_s);
    const QString sig = q.has("signature") ? q.utf8("signature") : u"valid"_s;
    UpdateOffer offer{version, request.body, UpdateSignature::Valid};
    if (sig == "wrong"_L1)
        offer.signature = UpdateSignature::Wrong;
    else if (sig == "missing"_L1)
        offer.signature = UpdateSignature::Missing;
    else if (sig != "valid"_L1)
        return refuse(res, 400, u"signature is valid, wrong or missing"_s);
    state.update = offer;
    ok(res);
}

void withdrawUpdate(State& state, const Request&, httplib::Response& res)
{
    state.update.reset();
    ok(res);
}

// Creates an account and its shop together. The nick defaults to the login, the edition must be
// exactly basic or professional, and offer counts only when it is exactly "1". Both the login and
// the nick are looked up among existing accounts, and a clash with either answers 409.
void addShop(State& state, const Request& request, httplib::Response& res)
{
    const Form& q = request.query;
    const QString login = q.utf8("login");
    const QString edition = q.utf8("edition");
    if (login.isEmpty() || (edition != "basic"_L1 && edition != "professional"_L1))
        return refuse(res, 400, u"login and edition=basic|professional are required"_s);
    Account a{login, q.has("nick") ? q.utf8("nick") : login, q.utf8("password"), 0};
    if (state.model.account(a.login) || state.model.account(a.nick))
        return refuse(res, 409, u"account exists"_s);
    const int id = state.model.addShop(a, edition == "basic"_L1 ? Edition::Basic : Edition::Professional,
                                       q.bytes("offer") == "1", q.utf8("title"));
    ok(res, {{u"shopId"_s, id}});
}

void shops(State& state, const Request&, httplib::Response& res)
{
    QJsonArray list;
    for (const Shop& s : state.model.shops)
        list.append(shopJson(state, s));
    sendJson(res, QJsonDocument(list));
}

void shop(State& state, const Request& request, httplib::Response& res)
{
    const Shop* s = shopOf(state, request);
    if (!s)
        return refuse(res, 404, u"no such shop"_s);
    sendJson(res, QJsonDocument(shopJson(state, *s)));
}

// Adds an account without a shop, with the same nick default and clash check as addShop; the
// account's last field is 0.
void addAccount(State& state, const Request& request, httplib::Response& res)
{
    const Form& q = request.query;
    Account a{q.utf8("login"), q.has("nick") ? q.utf8("nick") : q.utf8("login"), q.utf8("password"), 0};
    if (a.login.isEmpty())
        return refuse(res, 400, u"login is required"_s);
    if (state.model.account(a.login) || state.model.account(a.nick))
        return refuse(res, 409, u"account exists"_s);
    state.model.accounts.append(a);
    ok(res);
}

void setPublishable(State& state, const Request& request, httplib::Response& res)
{
    Shop* s = shopOf(state, request);
    if (!s)
        return refuse(res, 404, u"no such shop"_s);
    // Only the exact value "0" makes the shop unpublishable; any other value, or none, makes it
    // publishable.
    s->publishable = request.query.bytes("value") != "0";
    ok(res);
}

// resetLocked is called directly, and then every waiter on state.wake is woken, as clearFaults
// does.
void reset(State& state, const Request&, httplib::Response& res)
{
    state.resetLocked();
    state.wake.notify_all();
    ok(res);
}

// An unknown path that is not a POST would be a change asked for the wrong way.
void unknown(State&, const Request& request, httplib::Response& res)
{
    if (request.method != "POST")
        return refuse(res, 405, u"use POST"_s);
    refuse(res, 404, u"unknown control path"_s);
}

// Given to the peer alongside unknown; all it does is answer 405 asking for POST.
void wantsPost(State&, const Request&, httplib::Response& res)
{
    refuse(res, 405, u"use POST"_s);
}

} // namespace

// The table is built once, on the first call, and a nullptr method accepts any method.
// /__sandbox/faults and /__sandbox/shops each appear twice, with a POST entry before an any-method
// entry; matched in this order, a POST changes and other methods read. Every route uses
// need::Nothing.
const Peer& controlPeer()
{
    static const Route routes[] = {
        {nullptr, "/__sandbox/", need::Nothing, overview},
        {nullptr, "/__sandbox/log", need::Nothing, log},
        {"POST", "/__sandbox/log/clear", need::Nothing, clearLog},
        {"POST", "/__sandbox/faults", need::Nothing, addFault},
        {nullptr, "/__sandbox/faults", need::Nothing, faults},
        {"POST", "/__sandbox/faults/clear", need::Nothing, clearFaults},
        {"POST", "/__sandbox/faults/remove", need::Nothing, removeFault},
        {"POST", "/__sandbox/update", need::Nothing, offerUpdate},
        {"POST", "/__sandbox/update/withdraw", need::Nothing, withdrawUpdate},
        {"POST", "/__sandbox/shops", need::Nothing, addShop},
        {nullptr, "/__sandbox/shops", need::Nothing, shops},
        {nullptr, "/__sandbox/shop", need::Nothing, shop},
        {"POST", "/__sandbox/accounts", need::Nothing, addAccount},
        {"POST", "/__sandbox/shop/publishable", need::Nothing, setPublishable},
        {"POST", "/__sandbox/reset", need::Nothing, reset},
    };
    static const Peer peer{routes, unknown, wantsPost};
    return peer;
}

} // namespace sandbox
