/*
 * Turns each incoming httplib request into a Request, logs it and lets a matching fault reshape
 * the answer before the service's peer serves it. The fault is chosen under State::mutex, but the
 * lock is released before applyFault, so latency and hangs never block other requests; serve then
 * takes the lock again itself. Serving finds the route, merges peer and route needs, fills in the
 * session, account and shop, and runs the checks split around the method test before the handler
 * answers.
 */
#include "sandbox/dispatch.h"

#include "sandbox/httpserver.h"
#include "sandbox/pages.h"
#include "sandbox/peers.h"
#include "sandbox/reply.h"
#include "sandbox/state.h"

using namespace Qt::StringLiterals;

namespace sandbox {

namespace {

// The log never holds more than this many entries: the append that makes it 20001 drops the
// oldest.
constexpr qsizetype kLogLimit = 20000;

Request makeRequest(Service service, const httplib::Request& req)
{
    Request r;
    r.service = service;
    r.method = bytes(req.method);
    const Connection* connection = currentConnection();
    // The connection's raw target keeps any spaces the client sent unescaped. Example: "/a b?x=1"
    // gives path "/a b" and a query parsed from "x=1".
    r.target = connection && !connection->rawTarget.isEmpty() ? connection->rawTarget : bytes(req.target);
    const qsizetype q = r.target.indexOf('?');
    r.path = q < 0 ? r.target : r.target.left(q);
    r.query = q < 0 ? Form() : Form::parse(r.target.mid(q + 1));
    r.body = bytes(req.body);
    // Only a POST body is parsed into fields; other methods keep an empty form even with a body.
    if (r.method == "POST")
        r.form = Form::parse(r.body);
    r.cookies = bytes(req.get_header_value("Cookie"));
    r.contentType = bytes(req.get_header_value("Content-Type"));
    return r;
}

void record(State& state, const Request& request, const httplib::Request& req)
{
    LoggedRequest entry;
    entry.service = request.service;
    entry.method = request.method;
    entry.target = request.target;
    entry.body = request.body;
    // The raw head keeps the headers in the order sent, duplicates included; the first line is the
    // request line and is skipped.
    if (const Connection* c = currentConnection()) {
        const QList<QByteArray> lines = c->head.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Trimming drops the '\r' left by splitting on '\n'; the closing blank lines have no
            // colon and are skipped, as is a line that begins with one.
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                entry.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
    } else {
        for (const auto& [n, v] : req.headers)
            entry.headers.append({bytes(n), bytes(v)});
    }
    // The sequence number is taken and the entry appended under one lock, so log order always
    // matches seq order.
    std::lock_guard lock(state.mutex);
    entry.seq = state.nextSeq++;
    state.log.append(entry);
    if (state.log.size() > kLogLimit)
        state.log.removeFirst();
}

// The open API names its shop by the seller's nick, in the query or the form.
QByteArray requestNick(const Request& request)
{
    return request.query.has("nick") ? request.query.bytes("nick") : request.form.bytes("nick");
}

const Peer& peerOf(Service service)
{
    switch (service) {
    case Service::TemplateWeb:
        return templateWebPeer();
    case Service::TemplateApi:
        return templateApiPeer();
    case Service::UpdateFeed:
        return updateFeedPeer();
    case Service::ShopAdmin:
        return shopAdminPeer();
    case Service::OpenApi:
        return openApiPeer();
    case Service::Login:
        return loginPeer();
    case Service::Store:
        return storePeer();
    case Service::Front:
        return frontPeer();
    }
    // Reached only for a value the switch does not name.
    return frontPeer();
}

bool pathMatches(const char* pattern, const QByteArray& path)
{
    const QByteArrayView p(pattern);
    if (p.endsWith('*'))
        return path.startsWith(p.chopped(1));
    return path == p;
}

struct Lookup
{
    const Route* route = nullptr; // the route that serves, or the one with the path
    bool methodMatches = false;
};

// The routes of the first path that matches; among them, the first with the method.
Lookup lookUp(const Peer& peer, const Request& request)
{
    Lookup found;
    for (const Route& r : peer.routes) {
        if (found.route && qstrcmp(r.path, found.route->path) != 0)
            break;
        if (!pathMatches(r.path, request.path))
            continue;
        if (!r.method || request.method == r.method)
            return {&r, true};
        if (!found.route)
            found.route = &r;
    }
    return found;
}

QByteArray tokenOrSid(const Request& request, unsigned needs, const char* name)
{
    return (needs & need::InBody) ? request.form.bytes(name) : request.query.bytes(name);
}

// The needs checked before the method, in their order; false when one is unmet (and has
// answered). The rest follow in checkAfterMethod.
bool checkBeforeMethod(State& state, Request& request, unsigned needs, httplib::Response& res)
{
    // Shop, Token and Sid all stand on a session: they imply Session.
    if ((needs & (need::Session | need::Shop | need::Token | need::Sid)) && !request.account) {
        res.set_redirect(
            str(state.at.loginUrl(state.at.baseUrl(request.service) + QString::fromLatin1(request.target))
                    .toUtf8()));
        return false;
    }
    // Sid needs the shop as well, since checkAfterMethod reads request.shop->sid.
    if (needs & (need::Shop | need::Sid)) {
        const auto shop = state.model.shops.find(request.account->shopId);
        if (shop == state.model.shops.end()) {
            sendGbk(res, noShopPage(request.account->nick));
            return false;
        }
        request.shop = &*shop;
    }
    return true;
}

bool checkAfterMethod(State& state, const Request& request, unsigned needs, httplib::Response& res)
{
    if (needs & need::Token) {
        // The form token proves the request comes from a page the site gave out.
        const QByteArray token = tokenOrSid(request, needs, "_tb_token_");
        if (token.isEmpty() || token != request.session->token) {
            sendGbk(res,
                    loginPage(state.at.loginUrl(state.at.baseUrl(Service::Store) + u"/shop/view_shop.htm"_s),
                              u"安全校验失败，请重新登录"_s, {}, {}));
            return false;
        }
    }
    if ((needs & need::Sid) && number(tokenOrSid(request, needs, "sid")) != request.shop->sid) {
        sendGbk(res, jsonAnswer(false, u"站点不存在或已更换(sid)"_s), "application/json");
        return false;
    }
    if ((needs & need::Signature) && !openApiCallValid(state, request, res))
        return false;
    return true;
}

void serve(State& state, const Peer& peer, Request request, httplib::Response& res)
{
    const Lookup found = lookUp(peer, request);
    // With no route only the peer's needs apply, so an unknown path on a peer that needs a session
    // still redirects to login before notFound.
    const unsigned needs = peer.needs | (found.route ? found.route->needs : 0u);
    // Such a handler runs before the lock and the session lookup, so it gets no session, account
    // or shop, and no other need is checked.
    if (found.methodMatches && (needs & need::OwnLocking)) {
        found.route->handler(state, request, res);
        return;
    }
    std::lock_guard lock(state.mutex);
    request.sessionCookie = cookieValue(request.cookies, kSessionCookie);
    if (!request.sessionCookie.isEmpty()) {
        const auto session = state.model.sessions.constFind(request.sessionCookie);
        if (session != state.model.sessions.constEnd()) {
            request.session = &*session;
            request.account = state.model.account(session->login);
        }
    }
    if (!checkBeforeMethod(state, request, needs, res))
        return;
    if (!found.route)
        return peer.notFound(state, request, res);
    if (!found.methodMatches)
        return (peer.wrongMethod ? peer.wrongMethod : peer.notFound)(state, request, res);
    if (!checkAfterMethod(state, request, needs, res))
        return;
    found.route->handler(state, request, res);
}

} // namespace

void dispatch(State& state, Service service, const httplib::Request& req, httplib::Response& res)
{
    const Request request = makeRequest(service, req);
    res.set_header("Cache-Control", "no-store");

    // Control paths, when enabled, skip both the log and the faults.
    if (state.options.control && request.path.startsWith("/__sandbox/")) {
        serve(state, controlPeer(), request, res);
        return;
    }
    record(state, request, req);

    std::optional<std::pair<int, Fault>> fault;
    {
        std::lock_guard lock(state.mutex);
        const int shopId = state.model.shopOf(cookieValue(request.cookies, kSessionCookie),
                                              QString::fromUtf8(requestNick(request)), request.path);
        // take uses up one of the fault's times, under the same lock that guards the list.
        fault = state.faults.take(service, request.path, shopId);
    }
    const Peer& peer = peerOf(service);
    if (!fault) {
        serve(state, peer, request, res);
        return;
    }
    const QByteArray loginAddress =
        state.at.loginUrl(state.at.baseUrl(service) + QString::fromLatin1(request.target)).toUtf8();
    // The lambda serves a copy of the request, so a fault that calls it later still gets the full
    // request.
    applyFault(
        state, fault->first, fault->second, res, [&] { serve(state, peer, request, res); }, loginAddress);
}

} // namespace sandbox
