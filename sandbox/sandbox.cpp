#include "sandbox/sandbox.h"

#include "sandbox/httpserver.h"
#include "sandbox/pages.h"
#include "sandbox/signing.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>

#include <condition_variable>
#include <mutex>
#include <random>
#include <sys/socket.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace sandbox {

const std::array<Service, kServiceCount>& allServices()
{
    static const std::array<Service, kServiceCount> all = {
        Service::TemplateWeb, Service::TemplateApi, Service::UpdateFeed, Service::ShopAdmin,
        Service::OpenApi,     Service::Login,       Service::Store,      Service::Front};
    return all;
}

QString serviceName(Service service)
{
    switch (service) {
    case Service::TemplateWeb:
        return u"template-web"_s;
    case Service::TemplateApi:
        return u"template-api"_s;
    case Service::UpdateFeed:
        return u"update"_s;
    case Service::ShopAdmin:
        return u"shop-admin"_s;
    case Service::OpenApi:
        return u"open-api"_s;
    case Service::Login:
        return u"login"_s;
    case Service::Store:
        return u"store"_s;
    case Service::Front:
        return u"front"_s;
    }
    return {};
}

std::optional<Service> serviceFromName(const QString& name)
{
    for (const Service s : allServices())
        if (serviceName(s) == name)
            return s;
    return std::nullopt;
}

std::array<int, kServiceCount> Options::defaultPorts()
{
    // Same order as Service.
    return {18080, 18090, 18081, 18082, 18083, 18084, 18085, 18086};
}

Options Options::anyPorts()
{
    Options o;
    o.ports.fill(0);
    return o;
}

QByteArray LoggedRequest::header(const QByteArray& name) const
{
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

QByteArray LoggedRequest::path() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

Form LoggedRequest::query() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? Form() : Form::parse(target.mid(q + 1));
}

QString Fault::kindName(Kind kind)
{
    switch (kind) {
    case Kind::None:
        return u"latency"_s;
    case Kind::Status:
        return u"status"_s;
    case Kind::Truncate:
        return u"truncate"_s;
    case Kind::Drop:
        return u"drop"_s;
    case Kind::Garbage:
        return u"garbage"_s;
    case Kind::Huge:
        return u"huge"_s;
    case Kind::Hang:
        return u"hang"_s;
    }
    return {};
}

std::optional<Fault::Kind> Fault::kindFromName(const QString& name)
{
    for (const Kind k :
         {Kind::None, Kind::Status, Kind::Truncate, Kind::Drop, Kind::Garbage, Kind::Huge, Kind::Hang})
        if (kindName(k) == name)
            return k;
    return std::nullopt;
}

namespace {

constexpr auto kSessionCookie = "cookie2";
constexpr auto kOpenApiMethod = "taobao.sellercats.list.get"_L1;
constexpr qsizetype kLogLimit = 20000;

// The layouts the program sends, with the header and footer ids put in; used to show a
// template the way a decorated shop would look.
QString pageJsonFor(Edition edition, qint64 header, qint64 footer)
{
    if (edition == Edition::Basic)
        return u"{hd:[{id:%1,pid:23,main:[{id:0,pid:5001},{id:0,pid:5002}]}],bd:[{id:0,pid:1,main:[{id:0,pid:5003},{id:0,pid:4004}],sub:[{id:0,pid:4031},{id:0,pid:4010}]}],ft:[{id:%2,pid:33,main:[]}]}"_s
            .arg(header)
            .arg(footer);
    return u"{hd:[{id:%1,pid:23,main:[{id:0,pid:5001},{id:0,pid:5002}]}],bd:[{id:0,pid:231,main:[{id:0,pid:5003},{id:0,pid:5003}]},{id:0,pid:1,main:[{id:0,pid:4004}],sub:[{id:0,pid:4010}]}],ft:[{id:%2,pid:33,main:[]}]}"_s
        .arg(header)
        .arg(footer);
}

std::string str(const QByteArray& b)
{
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

void sendGbk(httplib::Response& res, const QString& text, const char* type = "text/html", int status = 200)
{
    res.status = status;
    res.set_content(str(toGbk(text)), std::string(type) + "; charset=GBK");
}

void sendJson(httplib::Response& res, const QJsonDocument& doc, int status = 200)
{
    res.status = status;
    res.set_content(str(doc.toJson(QJsonDocument::Indented)), "application/json; charset=utf-8");
}

QString jsonAnswer(bool success, const QString& message)
{
    return u"{\"success\":%1,\"message\":\"%2\"}"_s.arg(success ? u"true"_s : u"false"_s, message);
}

QString xmlDocument(const QString& root, const QString& inner)
{
    return u"<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<%1>\r\n%2</%1>\r\n"_s.arg(root, inner);
}

QString element(const QString& name, const QString& value)
{
    return u"<%1>%2</%1>"_s.arg(name, value);
}

std::optional<qint64> number(const QByteArray& text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || text.isEmpty() || text.startsWith('+') || text.contains(' '))
        return std::nullopt;
    return v;
}

struct Call
{
    Service service = Service::TemplateWeb;
    QByteArray method;
    QByteArray target; // raw
    QByteArray path;
    Form query;
    QByteArray body;
    QByteArray cookies;
    QByteArray contentType;
};

struct SessionData
{
    QString login;
    QByteArray token;
};

struct UpdateOffer
{
    QString version;
    QByteArray file;
    UpdateSignature signature = UpdateSignature::Valid;
};

} // namespace

struct Sandbox::Impl
{
    Options options;
    QString error;
    std::atomic_bool stopping{false};
    bool running = false;
    std::array<std::unique_ptr<HttpServer>, kServiceCount> servers;
    std::array<std::thread, kServiceCount> threads;
    std::array<std::atomic_bool, kServiceCount> listenEnded{};
    std::array<int, kServiceCount> ports{};
    QString appSecret;
    SigningKey key;

    mutable std::mutex mutex;
    std::condition_variable wake;

    QMap<int, Shop> shops;
    QList<Account> accounts;
    QHash<QByteArray, SessionData> sessions;
    qint64 nextWidgetId = 2000001;
    qint64 nextSid = 38000001;
    qint64 nextCid = 1001;
    int nextShopId = kBasicShopId;
    QList<TemplateSpec> catalogue;
    QHash<int, int> useCounts;
    int recommendCursor = 0;
    QList<LoggedRequest> log;
    qint64 nextSeq = 1;
    QList<std::pair<int, Fault>> faults;
    int nextFaultId = 1;
    std::optional<UpdateOffer> update;

    std::mutex pictureMutex;
    QHash<QString, QByteArray> pictures;

    // ---- addresses ----
    QString hostAndPort(Service s) const { return u"127.0.0.1:%1"_s.arg(ports[static_cast<int>(s)]); }
    QString baseUrl(Service s) const { return u"http://"_s + hostAndPort(s); }
    QString shopAddress(int shopId) const { return baseUrl(Service::Front) + u"/shop%1.htm"_s.arg(shopId); }
    QString loginUrl(const QString& redirect) const
    {
        return baseUrl(Service::Login) + u"/member/login.jhtml?style=mini&TPL_redirect_url="_s +
               urlEncodeUtf8(redirect);
    }
    QString pictureUrl(const QString& name) const
    {
        return baseUrl(Service::TemplateWeb) + u"/pic/"_s + name;
    }

    // ---- model (mutex held) ----
    void seed();
    int addShopLocked(const Account& owner, Edition edition, bool offer, const QString& title,
                      int shopId = 0);
    const Account* accountLocked(const QString& loginOrNick) const
    {
        for (const Account& a : accounts)
            if (!loginOrNick.isEmpty() && (a.login == loginOrNick || a.nick == loginOrNick))
                return &a;
        return nullptr;
    }
    Shop* shopOfNick(const QString& nick)
    {
        for (Shop& s : shops)
            if (s.nick == nick && s.shopId != kDemoShopId)
                return &s;
        return nullptr;
    }
    const TemplateSpec* templateById(qint64 id) const
    {
        for (const TemplateSpec& t : catalogue)
            if (t.id == id)
                return &t;
        return nullptr;
    }
    Site templateSite(const TemplateSpec& t);
    ShopView viewOf(const Shop& shop) const;

    // ---- serving ----
    void handle(Service service, const httplib::Request& req, httplib::Response& res);
    void record(const Call& call, const httplib::Request& req);
    std::optional<std::pair<int, Fault>> matchFault(const Call& call);
    bool pause(int ms);
    void hangWhile(int faultId);
    void route(const Call& call, httplib::Response& res);
    void control(const Call& call, httplib::Response& res);

    void templateApi(const Call& call, httplib::Response& res);
    void templateWeb(const Call& call, httplib::Response& res);
    void updateFeed(const Call& call, httplib::Response& res);
    void loginService(const Call& call, httplib::Response& res);
    void store(const Call& call, httplib::Response& res);
    void shopAdmin(const Call& call, httplib::Response& res);
    void openApi(const Call& call, httplib::Response& res);
    void front(const Call& call, httplib::Response& res);

    QByteArray picture(const QString& name, const std::function<QByteArray()>& make);
    QJsonObject shopJson(const Shop& shop) const;
};

// ---------------------------------------------------------------- model

int Sandbox::Impl::addShopLocked(const Account& owner, Edition edition, bool offer, const QString& title,
                                 int shopId)
{
    Shop shop;
    shop.shopId = shopId > 0 ? shopId : nextShopId++;
    nextShopId = std::max(nextShopId, shop.shopId + 1);
    shop.nick = owner.nick;
    shop.title = title.isEmpty() ? owner.nick + u"的小店"_s : title;
    shop.edition = edition;
    shop.newTemplateOffer = edition == Edition::Professional && offer;
    shop.sid = nextSid++;
    shop.pageId = 700000 + shop.shopId;
    shop.site.layout = defaultLayout(edition, nextWidgetId);
    shop.published = shop.site;
    // A shop has categories of its own, which a decoration replaces.
    shop.categories = {{nextCid, 0, u"新品上架"_s, 1}, {nextCid + 1, 0, u"热销宝贝"_s, 2}};
    nextCid += 2;
    shops.insert(shop.shopId, shop);
    if (!owner.login.isEmpty()) {
        Account a = owner;
        a.shopId = shop.shopId;
        accounts.append(a);
    }
    return shop.shopId;
}

void Sandbox::Impl::seed()
{
    shops.clear();
    accounts.clear();
    sessions.clear();
    nextShopId = kBasicShopId;
    catalogue = buildCatalogue();
    useCounts.clear();
    for (const TemplateSpec& t : catalogue)
        useCounts.insert(t.id, t.useCount);
    recommendCursor = 0;
    if (!options.defaultAccounts)
        return;
    // The demonstration shop that basic templates link to, shown with a template's look.
    Account demoOwner{QString(), u"Ordalo演示"_s, QString(), 0};
    addShopLocked(demoOwner, Edition::Basic, false, u"Ordalo 演示店铺"_s, kDemoShopId);
    Shop& demo = shops[kDemoShopId];
    if (const TemplateSpec* t = templateById(101)) {
        demo.site = templateSite(*t);
        demo.published = demo.site;
    }
    addShopLocked({u"basic"_s, u"小鱼儿"_s, u"basic123"_s, 0}, Edition::Basic, false, u"小鱼儿充值小铺"_s,
                  kBasicShopId);
    addShopLocked({u"pro"_s, u"云端数码"_s, u"pro123"_s, 0}, Edition::Professional, true, u"云端数码专营店"_s,
                  kProfessionalOfferedShopId);
    addShopLocked({u"switched"_s, u"星河百货"_s, u"switched123"_s, 0}, Edition::Professional, false,
                  u"星河百货旗舰店"_s, kProfessionalSwitchedShopId);
    accounts.append({u"noshop"_s, u"路人甲"_s, u"noshop123"_s, 0});
}

Site Sandbox::Impl::templateSite(const TemplateSpec& t)
{
    Site site;
    Layout empty;
    const auto requested = parsePageJson(pageJsonFor(t.edition, nextWidgetId, nextWidgetId + 1));
    nextWidgetId += 2;
    site.layout = mergeLayout(empty, *requested, nextWidgetId);
    site.style.skinValue = t.skinValue;
    site.style.headerColor = u'#' + t.skinColor;
    site.style.bodyColor = u'#' + t.skinColor;
    int custom = 0;
    for (const Module* m : site.layout.modules()) {
        Module* mm = site.layout.module(m->widgetId);
        if (mm->pid == pid::ShopSign)
            mm->picture = pictureUrl(u"%1-banner.png"_s.arg(t.id));
        else if (mm->pid == pid::CustomContent) {
            ++custom;
            if (t.edition == Edition::Basic)
                mm->content = basicContent(t, shopAddress(kDemoShopId));
            else
                mm->content = custom == 1 ? professionalContent1(t) : professionalContent2(t);
        }
    }
    return site;
}

ShopView Sandbox::Impl::viewOf(const Shop& shop) const
{
    ShopView v;
    v.shopId = shop.shopId;
    v.title = shop.title;
    v.nick = shop.nick;
    v.edition = shop.edition;
    v.site = shop.published.value_or(shop.site);
    v.categories = shop.categories;
    // The header and footer components belong to the shop, published or not.
    if (!v.site.layout.hd.isEmpty())
        v.site.layout.hd.first().widgetId = shop.site.layout.headerWidgetId();
    if (!v.site.layout.ft.isEmpty())
        v.site.layout.ft.first().widgetId = shop.site.layout.footerWidgetId();
    if (shop.releaseCount == 0 && shop.shopId != kDemoShopId)
        v.banner = u"此店铺尚未通过 Ordalo 发布过装修。"_s;
    return v;
}

// ---------------------------------------------------------------- serving

void Sandbox::Impl::record(const Call& call, const httplib::Request& req)
{
    LoggedRequest entry;
    entry.service = call.service;
    entry.method = call.method;
    entry.target = call.target;
    entry.body = call.body;
    if (const Connection* c = currentConnection()) {
        const QList<QByteArray> lines = c->head.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                entry.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
    } else {
        for (const auto& [n, v] : req.headers)
            entry.headers.append({bytes(n), bytes(v)});
    }
    std::lock_guard lock(mutex);
    entry.seq = nextSeq++;
    log.append(entry);
    if (log.size() > kLogLimit)
        log.removeFirst();
}

std::optional<std::pair<int, Fault>> Sandbox::Impl::matchFault(const Call& call)
{
    std::lock_guard lock(mutex);
    for (auto& [id, f] : faults) {
        if ((f.service && *f.service != call.service) || !call.path.startsWith(f.pathPrefix) || f.times == 0)
            continue;
        if (f.times > 0)
            --f.times;
        return std::pair{id, f};
    }
    return std::nullopt;
}

bool Sandbox::Impl::pause(int ms)
{
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
}

void Sandbox::Impl::hangWhile(int faultId)
{
    std::unique_lock lock(mutex);
    wake.wait(lock, [&] {
        if (stopping.load())
            return true;
        for (const auto& f : faults)
            if (f.first == faultId)
                return false;
        return true;
    });
}

void Sandbox::Impl::handle(Service service, const httplib::Request& req, httplib::Response& res)
{
    Call call;
    call.service = service;
    call.method = bytes(req.method);
    const Connection* connection = currentConnection();
    call.target = connection && !connection->rawTarget.isEmpty() ? connection->rawTarget : bytes(req.target);
    const qsizetype q = call.target.indexOf('?');
    call.path = q < 0 ? call.target : call.target.left(q);
    call.query = q < 0 ? Form() : Form::parse(call.target.mid(q + 1));
    call.body = bytes(req.body);
    call.cookies = bytes(req.get_header_value("Cookie"));
    call.contentType = bytes(req.get_header_value("Content-Type"));
    res.set_header("Cache-Control", "no-store");

    if (options.control && call.path.startsWith("/__sandbox/")) {
        control(call, res);
        return;
    }
    record(call, req);

    const auto fault = matchFault(call);
    if (!fault) {
        route(call, res);
        return;
    }
    const auto& [faultId, f] = *fault;
    if (f.latencyMs > 0 && !pause(f.latencyMs)) {
        if (Connection* c = currentConnection())
            c->drop = true;
        return;
    }
    auto filler = [this](qint64 total, bool random) {
        return [this, total, random, gen = std::mt19937(std::random_device{}())](
                   size_t offset, size_t, httplib::DataSink& sink) mutable {
            if (stopping.load())
                return false;
            static const std::string page = str(toGbk(u"<p>沙盒填充内容 sandbox filler ...</p>\n"_s));
            std::string chunk;
            const size_t n = std::min<size_t>(64 * 1024, static_cast<size_t>(total) - offset);
            chunk.reserve(n);
            while (chunk.size() < n) {
                if (random)
                    chunk.push_back(static_cast<char>(gen() & 0xFF));
                else
                    chunk.append(page, 0, std::min(page.size(), n - chunk.size()));
            }
            return sink.write(chunk.data(), chunk.size());
        };
    };
    switch (f.kind) {
    case Fault::Kind::None:
        route(call, res);
        return;
    case Fault::Kind::Status:
        sendGbk(res, messagePage(u"错误 %1"_s.arg(f.status), u"沙盒按要求返回了这个错误页面。"_s),
                "text/html", f.status);
        return;
    case Fault::Kind::Drop:
        if (Connection* c = currentConnection())
            c->drop = true;
        return;
    case Fault::Kind::Garbage:
    case Fault::Kind::Huge:
        res.status = 200;
        res.set_content_provider(static_cast<size_t>(std::max<qint64>(0, f.bytes)), "text/html; charset=GBK",
                                 filler(std::max<qint64>(0, f.bytes), f.kind == Fault::Kind::Garbage));
        return;
    case Fault::Kind::Hang:
        hangWhile(faultId);
        if (stopping.load()) {
            if (Connection* c = currentConnection())
                c->drop = true;
            return;
        }
        route(call, res);
        return;
    case Fault::Kind::Truncate: {
        route(call, res);
        if (res.body.empty())
            return;
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        const std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        res.set_content_provider(body->size(), type, [body](size_t offset, size_t, httplib::DataSink& sink) {
            const size_t half = body->size() / 2;
            if (offset < half)
                sink.write(body->data() + offset, half - offset);
            return false; // the rest never comes: the connection closes short
        });
        return;
    }
    }
}

void Sandbox::Impl::route(const Call& call, httplib::Response& res)
{
    switch (call.service) {
    case Service::TemplateApi:
        templateApi(call, res);
        break;
    case Service::TemplateWeb:
        templateWeb(call, res);
        break;
    case Service::UpdateFeed:
        updateFeed(call, res);
        break;
    case Service::Login:
        loginService(call, res);
        break;
    case Service::Store:
        store(call, res);
        break;
    case Service::ShopAdmin:
        shopAdmin(call, res);
        break;
    case Service::OpenApi:
        openApi(call, res);
        break;
    case Service::Front:
        front(call, res);
        break;
    }
}

QByteArray Sandbox::Impl::picture(const QString& name, const std::function<QByteArray()>& make)
{
    {
        std::lock_guard lock(pictureMutex);
        const auto it = pictures.constFind(name);
        if (it != pictures.constEnd())
            return *it;
    }
    const QByteArray png = make();
    std::lock_guard lock(pictureMutex);
    pictures.insert(name, png);
    return png;
}

// ---------------------------------------------------------------- template service

void Sandbox::Impl::templateApi(const Call& call, httplib::Response& res)
{
    auto listItem = [this](const TemplateSpec& t) {
        return u"<item>"_s + element(u"templatename"_s, t.name) +
               element(u"templateid"_s, QString::number(t.id)) +
               element(u"smallpicture"_s, pictureUrl(u"%1-small.png"_s.arg(t.id))) +
               element(u"bigpicture"_s, pictureUrl(u"%1-big.png"_s.arg(t.id))) +
               element(u"templateviewurl"_s,
                       baseUrl(Service::TemplateWeb) + u"/templateview.htm?templateid=%1"_s.arg(t.id)) +
               u"</item>\r\n"_s;
    };
    if (call.path == "/Api/User/GovermentTemplate.aspx") {
        // Two at a time, the next two on every request: "换一批" shows others.
        QString items;
        std::lock_guard lock(mutex);
        for (int i = 0; i < 2 && !catalogue.isEmpty(); ++i)
            items += listItem(catalogue[(recommendCursor++) % catalogue.size()]);
        sendGbk(res, xmlDocument(u"templates"_s, items), "text/xml");
    } else if (call.path == "/api/User/TemplateList.aspx") {
        const auto cls = number(call.query.bytes("templateclass"));
        QString items;
        std::lock_guard lock(mutex);
        for (const TemplateSpec& t : catalogue)
            if (cls && t.templateClass == *cls)
                items += u"<item>"_s + element(u"templatename"_s, t.name) +
                         element(u"templateid"_s, QString::number(t.id)) + u"</item>\r\n"_s;
        sendGbk(res, xmlDocument(u"templates"_s, items), "text/xml");
    } else if (call.path == "/api/User/Templatedetail.aspx") {
        const auto id = number(call.query.bytes("templateid"));
        std::lock_guard lock(mutex);
        const TemplateSpec* t = id ? templateById(*id) : nullptr;
        QString inner;
        if (t) {
            const bool basic = t->edition == Edition::Basic;
            inner = element(u"templatename"_s, t->name) + u"\r\n"_s +
                    element(u"templateid"_s, QString::number(t->id)) + u"\r\n"_s +
                    element(u"shopversion"_s, editionText(t->edition)) + u"\r\n"_s +
                    element(u"shopbanner"_s, pictureUrl(u"%1-banner.png"_s.arg(t->id))) + u"\r\n"_s +
                    element(u"define9501"_s, basic ? QString() : urlEncodeGbk(professionalContent1(*t))) +
                    u"\r\n"_s +
                    element(u"define9502"_s, basic ? QString() : urlEncodeGbk(professionalContent2(*t))) +
                    u"\r\n"_s +
                    element(u"define750"_s,
                            basic ? urlEncodeGbk(basicContent(*t, shopAddress(kDemoShopId))) : QString()) +
                    u"\r\n"_s + element(u"shopclassinfo"_s, categoryItems(*t)) + u"\r\n"_s +
                    element(u"backgroundcolor"_s, t->skinValue) + u"\r\n"_s +
                    element(u"skincolor"_s, t->skinColor) + u"\r\n"_s +
                    element(u"smallpicture"_s, pictureUrl(u"%1-small.png"_s.arg(t->id))) + u"\r\n"_s +
                    element(u"bigpicture"_s, pictureUrl(u"%1-big.png"_s.arg(t->id))) + u"\r\n"_s +
                    element(u"templateviewurl"_s,
                            baseUrl(Service::TemplateWeb) + u"/templateview.htm?templateid=%1"_s.arg(t->id)) +
                    u"\r\n"_s + element(u"ontime"_s, t->onTime.toString(u"yyyy-MM-dd"_s)) + u"\r\n"_s +
                    element(u"usecount"_s, QString::number(useCounts.value(t->id))) + u"\r\n"_s;
        }
        sendGbk(res, xmlDocument(u"template"_s, inner), "text/xml");
    } else if (call.path == "/Api/User/DefineTemplatePage.aspx") {
        sendGbk(res,
                xmlDocument(u"page"_s,
                            element(u"definetemplateurl"_s, pictureUrl(u"definetemplate.png"_s)) + u"\r\n"_s),
                "text/xml");
    } else if (call.path == "/Api/User/FeedBackTemplate.aspx") {
        const auto id = number(call.query.bytes("templateid"));
        std::lock_guard lock(mutex);
        const bool known = id && templateById(*id);
        if (known)
            ++useCounts[static_cast<int>(*id)];
        sendGbk(res, xmlDocument(u"result"_s, element(u"state"_s, known ? u"1"_s : u"0"_s) + u"\r\n"_s),
                "text/xml");
    } else {
        sendGbk(res, messagePage(u"404"_s, u"找不到该接口。"_s), "text/html", 404);
    }
}

void Sandbox::Impl::templateWeb(const Call& call, httplib::Response& res)
{
    static const QRegularExpression pic(u"^/pic/(\\d+)-(small|big|banner)\\.png$"_s);
    const QString path = QString::fromLatin1(call.path);
    if (const auto m = pic.match(path); m.hasMatch()) {
        std::optional<TemplateSpec> t;
        {
            std::lock_guard lock(mutex);
            if (const TemplateSpec* p = templateById(m.captured(1).toLongLong()))
                t = *p;
        }
        if (!t) {
            sendGbk(res, messagePage(u"404"_s, u"没有这张图片。"_s), "text/html", 404);
            return;
        }
        const QString kind = m.captured(2);
        const QByteArray png = picture(path, [&] {
            if (kind == "banner"_L1)
                return bannerPicture(*t);
            return templatePicture(*t, kind == "small"_L1 ? QSize(160, 250) : QSize(384, 600));
        });
        res.set_content(str(png), "image/png");
    } else if (path == "/pic/definetemplate.png"_L1) {
        res.set_content(str(picture(path, customTemplatePicture)), "image/png");
    } else if (path == "/shopfit.htm"_L1) {
        sendGbk(res, helpPage());
    } else if (path == "/templateview.htm"_L1) {
        const auto id = number(call.query.bytes("templateid"));
        std::lock_guard lock(mutex);
        const TemplateSpec* t = id ? templateById(*id) : nullptr;
        if (!t) {
            sendGbk(res, messagePage(u"模板不存在"_s, u"没有这个模板。"_s), "text/html", 404);
            return;
        }
        ShopView v;
        v.shopId = kDemoShopId;
        v.title = t->name;
        v.nick = u"Ordalo演示"_s;
        v.edition = t->edition;
        v.site = templateSite(*t);
        qint64 cid = 1;
        for (const CategorySpec& c : t->categories) {
            const qint64 parent = cid++;
            v.categories.append({parent, 0, c.name, 0});
            for (const QString& child : c.children)
                v.categories.append({cid++, parent, child, 0});
        }
        v.headerWidgetId = v.site.layout.headerWidgetId();
        v.footerWidgetId = v.site.layout.footerWidgetId();
        v.banner = u"模板预览：%1 · %2 · %3"_s.arg(t->name, templateClassName(t->templateClass),
                                                   editionText(t->edition));
        sendGbk(res, frontPage(v));
    } else if (path == "/designer_detail.htm"_L1) {
        sendGbk(res, messagePage(u"设计师 %1"_s.arg(call.query.utf8("designerId")),
                                 u"Ordalo 模板设计师。本页面由 ordalo-sandbox 提供。"_s));
    } else if (path.startsWith("/catalog/thread/"_L1)) {
        sendGbk(
            res,
            messagePage(
                u"什么是旺铺？"_s,
                u"旺铺是淘宝为卖家提供的店铺装修服务，分为旺铺基础版和旺铺专业版。专业版支持更多自定义模块和新模板系统。"_s));
    } else if (path == "/"_L1) {
        QString list;
        std::lock_guard lock(mutex);
        for (const TemplateSpec& t : catalogue)
            list += u"<li>%1 · %2 · <a href=\"/templateview.htm?templateid=%3\">%4</a></li>"_s.arg(
                templateClassName(t.templateClass), editionText(t.edition), QString::number(t.id), t.name);
        sendGbk(res, messagePage(u"Ordalo 模板服务（沙盒）"_s, u"模板列表见下。"_s)
                         .replace(u"</div></body>"_s, u"<ul>"_s + list + u"</ul></div></body>"_s));
    } else {
        sendGbk(res, messagePage(u"404"_s, u"找不到该页面。"_s), "text/html", 404);
    }
}

// ---------------------------------------------------------------- update feed

void Sandbox::Impl::updateFeed(const Call& call, httplib::Response& res)
{
    std::lock_guard lock(mutex);
    if (call.path == "/api/sys/subsys.asp") {
        auto entry = [](const QString& name, const QString& version, const QString& url,
                        const QString& extra = {}) {
            return u"<update>"_s + element(u"name"_s, name) + element(u"version"_s, version) +
                   element(u"url"_s, url) + extra + u"</update>\r\n"_s;
        };
        QString items = entry(u"TBZS"_s, u"230"_s, baseUrl(Service::UpdateFeed) + u"/download/tbzs.exe"_s);
        if (update) {
            QString signature;
            if (update->signature != UpdateSignature::Missing) {
                QByteArray sig = key.sign(updateSignedText(update->version, update->file));
                if (update->signature == UpdateSignature::Wrong && !sig.isEmpty())
                    sig[0] = static_cast<char>(sig[0] ^ 0x01);
                signature = element(u"signature"_s, QString::fromLatin1(sig.toBase64()));
            }
            items += entry(u"TOLV"_s, update->version,
                           baseUrl(Service::UpdateFeed) + u"/download/ordalo-%1.bin"_s.arg(update->version),
                           signature);
        }
        items += entry(u"TBMJ"_s, u"1502"_s, baseUrl(Service::UpdateFeed) + u"/download/tbmj.exe"_s);
        sendGbk(res, xmlDocument(u"updates"_s, items), "text/xml");
    } else if (update && call.path == "/download/ordalo-" + update->version.toUtf8() + ".bin") {
        res.set_content(str(update->file), "application/octet-stream");
    } else {
        sendGbk(res, messagePage(u"404"_s, u"没有这个文件。"_s), "text/html", 404);
    }
}

// ---------------------------------------------------------------- login and store

void Sandbox::Impl::loginService(const Call& call, httplib::Response& res)
{
    const QByteArray cookie = cookieValue(call.cookies, kSessionCookie);
    if (call.path == "/member/login.jhtml" && call.method == "POST") {
        const Form form = Form::parse(call.body);
        const QString login = form.gbk("TPL_username").trimmed();
        const QString password = form.gbk("TPL_password");
        QString redirect = form.gbk("TPL_redirect_url");
        if (!redirect.startsWith("http://"_L1) && !redirect.startsWith("https://"_L1))
            redirect = baseUrl(Service::Store) + u"/shop/view_shop.htm"_s;
        std::lock_guard lock(mutex);
        const Account* a = accountLocked(login);
        if (!a || a->password != password) {
            sendGbk(res, loginPage(redirect, u"账户名或密码错误"_s, {}, {}));
            return;
        }
        const QByteArray session = randomHex(16);
        sessions.insert(session, {a->login, randomHex(7)});
        // Host-only, path "/": the browser and the program send it to every port of 127.0.0.1.
        res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + str(session) + "; Path=/; HttpOnly");
        res.set_redirect(str(redirect.toUtf8()));
        return;
    }
    if (call.path == "/member/login.jhtml") {
        const QString redirect = QString::fromUtf8(call.query.bytes("TPL_redirect_url"));
        std::lock_guard lock(mutex);
        QString nick;
        if (const auto it = sessions.constFind(cookie); it != sessions.constEnd() && !cookie.isEmpty())
            if (const Account* a = accountLocked(it->login))
                nick = a->nick;
        const bool safe = redirect.startsWith("http://"_L1) || redirect.startsWith("https://"_L1);
        sendGbk(res, loginPage(redirect, {}, nick, safe ? redirect : QString()));
        return;
    }
    if (call.path == "/member/logout.jhtml") {
        std::lock_guard lock(mutex);
        sessions.remove(cookie);
        res.set_header("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Max-Age=0");
        sendGbk(res, loginPage(baseUrl(Service::Store) + u"/shop/view_shop.htm"_s, u"您已退出"_s, {}, {}));
        return;
    }
    sendGbk(res, messagePage(u"404"_s, u"找不到该页面。"_s), "text/html", 404);
}

void Sandbox::Impl::store(const Call& call, httplib::Response& res)
{
    const QByteArray cookie = cookieValue(call.cookies, kSessionCookie);
    std::lock_guard lock(mutex);
    const auto session = sessions.constFind(cookie);
    const Account* a =
        session != sessions.constEnd() && !cookie.isEmpty() ? accountLocked(session->login) : nullptr;
    if (call.path == "/shop/view_shop.htm") {
        if (!a) {
            res.set_redirect(
                str(loginUrl(baseUrl(Service::Store) + QString::fromLatin1(call.target)).toUtf8()));
            return;
        }
        const auto shop = shops.constFind(a->shopId);
        if (a->shopId == 0 || shop == shops.constEnd()) {
            res.set_redirect("/shop/noshop.htm");
            return;
        }
        sendGbk(res, viewShopPage(*shop, a->nick, session->token, shopAddress(shop->shopId)));
    } else if (call.path == "/shop/noshop.htm") {
        sendGbk(res, noShopPage(a ? a->nick : QString()));
    } else {
        sendGbk(res, messagePage(u"404"_s, u"找不到该页面。"_s), "text/html", 404);
    }
}

// ---------------------------------------------------------------- shop administration

void Sandbox::Impl::shopAdmin(const Call& call, httplib::Response& res)
{
    const QByteArray cookie = cookieValue(call.cookies, kSessionCookie);
    const Form body = call.method == "POST" ? Form::parse(call.body) : Form();
    auto expect = [&](const char* method) {
        if (call.method == method)
            return true;
        sendGbk(res, messagePage(u"405"_s, u"请求方式不对。"_s), "text/html", 405);
        return false;
    };
    auto fail = [&](const QString& message) { sendGbk(res, jsonAnswer(false, message), "application/json"); };

    std::lock_guard lock(mutex);
    // Like the real site: no login, no answer but the login page.
    const auto session = sessions.constFind(cookie);
    const Account* account =
        session != sessions.constEnd() && !cookie.isEmpty() ? accountLocked(session->login) : nullptr;
    if (!account) {
        res.set_redirect(
            str(loginUrl(baseUrl(Service::ShopAdmin) + QString::fromLatin1(call.target)).toUtf8()));
        return;
    }
    if (!shops.contains(account->shopId)) {
        sendGbk(res, noShopPage(account->nick));
        return;
    }
    Shop& shop = shops[account->shopId];
    // The form token proves the request comes from a page the site gave out.
    auto tokenOk = [&](const QByteArray& token) {
        if (!token.isEmpty() && token == session->token)
            return true;
        sendGbk(res, loginPage(loginUrl(baseUrl(Service::Store) + u"/shop/view_shop.htm"_s),
                               u"安全校验失败，请重新登录"_s, {}, {}));
        return false;
    };
    auto sidOk = [&](const QByteArray& sid) {
        if (number(sid) == shop.sid)
            return true;
        fail(u"站点不存在或已更换(sid)"_s);
        return false;
    };
    const Form& q = call.query;

    if (call.path == "/design.htm") {
        if (!expect("GET") || !tokenOk(q.bytes("_tb_token_")))
            return;
        sendGbk(res, designPage(shop));
    } else if (call.path == "/layout.htm") {
        if (!expect("GET"))
            return;
        if (number(q.bytes("sid")) != shop.sid || number(q.bytes("pageId")) != shop.pageId) {
            sendGbk(res, messagePage(u"页面不存在"_s, u"该页面不存在或站点已更换。"_s));
            return;
        }
        sendGbk(res, layoutPage(shop));
    } else if (call.path == "/jsonResult.htm") {
        if (!expect("GET") || !tokenOk(q.bytes("_tb_token_")) || !sidOk(q.bytes("sid")))
            return;
        if (q.bytes("action") != "transfer/SwitchAction" ||
            q.bytes("event_submit_do_bakAndSwitchToNew") != "true") {
            fail(u"未知操作"_s);
            return;
        }
        if (!shop.newTemplateOffer) {
            fail(u"店铺已在使用新模板系统"_s);
            return;
        }
        // The move to the new template system: a new site with new header and footer.
        shop.sid = nextSid++;
        shop.site.layout = defaultLayout(Edition::Professional, nextWidgetId);
        shop.site.style = Style();
        shop.newTemplateOffer = false;
        ++shop.switchCount;
        sendGbk(
            res,
            u"{\"success\":true,\"url\":\"%1/layout.htm?pageId=%2&sid=%3\",\"message\":\"模板切换成功，原装修已备份\"}"_s
                .arg(baseUrl(Service::ShopAdmin))
                .arg(shop.pageId)
                .arg(shop.sid),
            "application/json");
    } else if (call.path == "/releaseSite.htm") {
        if (!expect("GET") || !tokenOk(q.bytes("_tb_token_")))
            return;
        if (number(q.bytes("sid")) != shop.sid) {
            sendGbk(res, u"{\"state\":\"0\",\"message\":\"站点不存在或已更换\"}"_s, "application/json");
            return;
        }
        if (!shop.publishable || shop.newTemplateOffer) {
            sendGbk(res, u"{\"state\":\"0\",\"message\":\"站点发布失败，请稍后重试\"}"_s, "application/json");
            return;
        }
        shop.published = shop.site;
        ++shop.releaseCount;
        sendGbk(res, u"{\"state\":\"1\",\"message\":\"站点发布成功\"}"_s, "application/json");
    } else if (call.path == "/layout/layoutOpt.htm") {
        if (!expect("GET") || !tokenOk(q.bytes("_tb_token_")) || !sidOk(q.bytes("sid")))
            return;
        if (q.bytes("opt") != "layout" || number(q.bytes("pageId")) != shop.pageId) {
            fail(u"页面参数错误"_s);
            return;
        }
        const auto requested = parsePageJson(q.gbk("pagejson"));
        if (!requested || requested->hd.size() != 1 || requested->ft.size() != 1 ||
            requested->hd.first().pid != pid::Header || requested->ft.first().pid != pid::Footer) {
            fail(u"布局数据格式错误"_s);
            return;
        }
        // The header and footer are the shop's own components: stale ids are refused.
        if (requested->hd.first().widgetId != shop.site.layout.headerWidgetId() ||
            requested->ft.first().widgetId != shop.site.layout.footerWidgetId()) {
            fail(u"页头或页尾模块不存在"_s);
            return;
        }
        shop.site.layout = mergeLayout(shop.site.layout, *requested, nextWidgetId);
        sendGbk(res, jsonAnswer(true, u"布局已保存"_s), "application/json");
    } else if (call.path == "/template/templateStyle.htm") {
        if (!expect("GET") || !tokenOk(q.bytes("_tb_token_")) || !sidOk(q.bytes("sid")))
            return;
        if (q.bytes("action") != "template/CustomStyleAction" ||
            q.bytes("event_submit_do_saveTemplateStyle") != "true") {
            fail(u"未知操作"_s);
            return;
        }
        static const QRegularExpression colour(u"background-color:\\s*(#[0-9A-Fa-f]{3,8})\\b"_s);
        shop.site.style.skinValue = q.gbk("skinvalue");
        shop.site.style.headerColor = colour.match(q.gbk("hdbgimg")).captured(1);
        shop.site.style.bodyColor = colour.match(q.gbk("bdbgimg")).captured(1);
        sendGbk(res, jsonAnswer(true, u"配色已保存"_s), "application/json");
    } else if (call.path == "/module/moduleForm.htm") {
        if (!expect("POST") || !tokenOk(body.bytes("_tb_token_")) || !sidOk(body.bytes("sid")))
            return;
        if (body.bytes("action") != "module/ModuleAction" ||
            body.bytes("event_submit_do_SaveParam") != "true") {
            fail(u"未知操作"_s);
            return;
        }
        const auto widget = number(body.bytes("widgetId"));
        Module* m = widget ? shop.site.layout.module(*widget) : nullptr;
        if (!m || m->pid != pid::ShopSign) {
            fail(u"店招模块不存在"_s);
            return;
        }
        m->picture = body.gbk("picture");
        m->contentHeight = number(body.bytes("contentHight")).value_or(120);
        m->navHeight = number(body.bytes("navHight")).value_or(30);
        sendGbk(res, jsonAnswer(true, u"店招已保存"_s), "application/json");
    } else if (call.path == "/module/moduleSave.htm") {
        if (!expect("POST") || !tokenOk(q.bytes("_tb_token_")) || !sidOk(q.bytes("sid")))
            return;
        const auto widget = number(q.bytes("widgetId"));
        Module* m = widget ? shop.site.layout.module(*widget) : nullptr;
        if (!m || m->pid != pid::CustomContent) {
            fail(u"自定义内容区模块不存在"_s);
            return;
        }
        m->content = body.gbk("content");
        sendGbk(res, jsonAnswer(true, u"自定义内容已保存"_s), "application/json");
    } else if (call.path == "/category/index.htm") {
        if (!expect("POST") || !tokenOk(body.bytes("_tb_token_")))
            return;
        if (q.bytes("action") != "category/CategoryAction" ||
            q.bytes("event_submit_do_save_category") != "true") {
            fail(u"未知操作"_s);
            return;
        }
        const QJsonDocument data = QJsonDocument::fromJson(body.gbk("data").toUtf8());
        const QJsonValue items = data.object().value("items"_L1);
        bool valid = data.isObject() && items.isArray();
        for (const QJsonValue& item : items.toArray()) {
            valid =
                valid && item.isObject() && !item.toObject().value("name"_L1).toString().trimmed().isEmpty();
            for (const QJsonValue& child : item.toObject().value("children"_L1).toArray())
                valid = valid && !child.toObject().value("name"_L1).toString().trimmed().isEmpty();
        }
        QList<qint64> deleted;
        const QByteArray del = body.bytes("cats-del");
        for (const QByteArray& piece : del.split('&')) {
            if (piece.isEmpty())
                continue;
            const auto cid = number(piece);
            valid = valid && cid.has_value();
            if (cid)
                deleted.append(*cid);
        }
        if (!valid) {
            fail(u"分类数据格式错误"_s);
            return;
        }
        // A deleted category takes its sub-categories with it.
        QList<Category> kept;
        for (const Category& c : shop.categories)
            if (!deleted.contains(c.cid) && !deleted.contains(c.parentCid))
                kept.append(c);
        int order = 0;
        for (const Category& c : kept)
            order = std::max(order, c.parentCid == 0 ? c.sortOrder : 0);
        for (const QJsonValue& item : items.toArray()) {
            const qint64 parent = nextCid++;
            kept.append({parent, 0, item.toObject().value("name"_L1).toString().trimmed(), ++order});
            int childOrder = 0;
            for (const QJsonValue& child : item.toObject().value("children"_L1).toArray())
                kept.append({nextCid++, parent, child.toObject().value("name"_L1).toString().trimmed(),
                             ++childOrder});
        }
        shop.categories = kept;
        sendGbk(res, jsonAnswer(true, u"分类已保存"_s), "application/json");
    } else {
        sendGbk(res, messagePage(u"404"_s, u"找不到该页面。"_s), "text/html", 404);
    }
}

// ---------------------------------------------------------------- open API

void Sandbox::Impl::openApi(const Call& call, httplib::Response& res)
{
    auto answer = [&](const QString& xml) {
        res.set_content(str(u"<?xml version=\"1.0\" encoding=\"utf-8\" ?>"_s.toUtf8() + xml.toUtf8()),
                        "text/xml;charset=UTF-8");
    };
    auto error = [&](int code, const QString& msg, const QString& subCode = {}) {
        QString xml = u"<error_response><code>%1</code><msg>%2</msg>"_s.arg(code).arg(msg);
        if (!subCode.isEmpty())
            xml += u"<sub_code>%1</sub_code>"_s.arg(subCode);
        answer(xml + u"</error_response>"_s);
    };
    if (call.path != "/router/rest") {
        sendGbk(res, messagePage(u"404"_s, u"找不到该页面。"_s), "text/html", 404);
        return;
    }
    // Parameters from the query and, for a form POST, the body; values are UTF-8.
    QList<std::pair<QString, QString>> params;
    for (const auto& [n, v] : call.query.fields())
        params.append({QString::fromUtf8(n), QString::fromUtf8(v)});
    if (call.method == "POST" && call.contentType.startsWith("application/x-www-form-urlencoded")) {
        const Form body = Form::parse(call.body);
        for (const auto& [n, v] : body.fields())
            params.append({QString::fromUtf8(n), QString::fromUtf8(v)});
    }
    auto param = [&](const char* name) -> std::optional<QString> {
        for (const auto& [n, v] : params)
            if (n == QLatin1StringView(name))
                return v;
        return std::nullopt;
    };

    const auto method = param("method");
    if (!method)
        return error(21, u"Missing Method"_s);
    if (*method != kOpenApiMethod)
        return error(22, u"Invalid Method"_s);
    const auto appKey = param("app_key");
    if (!appKey)
        return error(28, u"Missing App Key"_s);
    if (*appKey != options.appKey)
        return error(29, u"Invalid App Key"_s);
    const auto timestamp = param("timestamp");
    if (!timestamp)
        return error(30, u"Missing Timestamp"_s);
    const QDateTime when = QDateTime::fromString(*timestamp, u"yyyy-MM-dd HH:mm:ss"_s);
    if (!when.isValid() ||
        (options.timestampWindowSeconds > 0 &&
         std::abs(when.secsTo(QDateTime::currentDateTime())) > options.timestampWindowSeconds))
        return error(31, u"Invalid Timestamp"_s);
    const auto version = param("v");
    if (!version)
        return error(32, u"Missing Version"_s);
    if (*version != "2.0"_L1)
        return error(34, u"Unsupported Version"_s);
    if (param("format").value_or(u"xml"_s) != "xml"_L1)
        return error(23, u"Invalid Format"_s);
    if (param("sign_method").value_or(u"md5"_s) != "md5"_L1)
        return error(25, u"Invalid Signature"_s, u"isv.invalid-sign-method"_s);
    const auto sign = param("sign");
    if (!sign)
        return error(24, u"Missing Signature"_s);
    if (*sign != openApiSignature(params, appSecret))
        return error(25, u"Invalid Signature"_s);
    const auto nick = param("nick");
    if (!nick || nick->isEmpty())
        return error(40, u"Missing Required Arguments:nick"_s);

    std::lock_guard lock(mutex);
    const Shop* shop = shopOfNick(*nick);
    if (!shop)
        return error(15, u"Remote service error"_s, u"isv.invalid-parameter:nick"_s);
    QString cats;
    for (const Category& c : shop->categories)
        cats +=
            u"<seller_cat><cid>%1</cid><name>%2</name><parent_cid>%3</parent_cid><pic_url></pic_url><sort_order>%4</sort_order><type>manual_type</type></seller_cat>"_s
                .arg(c.cid)
                .arg(xmlEscape(c.name))
                .arg(c.parentCid)
                .arg(c.sortOrder);
    answer(
        u"<sellercats_list_get_response><seller_cats list=\"true\">%1</seller_cats></sellercats_list_get_response>"_s
            .arg(cats));
}

// ---------------------------------------------------------------- front pages

void Sandbox::Impl::front(const Call& call, httplib::Response& res)
{
    static const QRegularExpression shopPath(u"^/shop(\\d+)\\.htm$"_s);
    const auto m = shopPath.match(QString::fromLatin1(call.path));
    std::lock_guard lock(mutex);
    if (m.hasMatch() && shops.contains(m.captured(1).toInt())) {
        sendGbk(res, frontPage(viewOf(shops[m.captured(1).toInt()])));
    } else if (call.path == "/") {
        QString list;
        for (const Shop& s : shops)
            list += u"<li><a href=\"/shop%1.htm\">%2</a> · %3</li>"_s.arg(s.shopId).arg(
                s.title.toHtmlEscaped(), editionText(s.edition));
        sendGbk(res, messagePage(u"沙盒店铺"_s, u"沙盒里的店铺："_s)
                         .replace(u"</div></body>"_s, u"<ul>"_s + list + u"</ul></div></body>"_s));
    } else {
        sendGbk(res, messagePage(u"店铺不存在"_s, u"没有找到这个店铺。"_s), "text/html", 404);
    }
}

// ---------------------------------------------------------------- control path

QJsonObject Sandbox::Impl::shopJson(const Shop& shop) const
{
    auto siteJson = [](const Site& site) {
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
    };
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
                  {u"address"_s, shopAddress(shop.shopId)},
                  {u"releaseCount"_s, shop.releaseCount},
                  {u"switchCount"_s, shop.switchCount},
                  {u"site"_s, siteJson(shop.site)},
                  {u"categories"_s, categories}};
    if (shop.published)
        o.insert(u"published"_s, siteJson(*shop.published));
    return o;
}

void Sandbox::Impl::control(const Call& call, httplib::Response& res)
{
    const QByteArray what = call.path.mid(static_cast<qsizetype>(strlen("/__sandbox/")));
    const Form& q = call.query;
    const bool post = call.method == "POST";
    auto refuse = [&](int status, const QString& message) {
        sendJson(res, QJsonDocument(QJsonObject{{u"error"_s, message}}), status);
    };
    auto ok = [&](QJsonObject o = {}) {
        o.insert(u"ok"_s, true);
        sendJson(res, QJsonDocument(o));
    };
    const bool changes = what != "" && what != "log" && what != "faults" && what != "shops" && what != "shop";
    if (changes && !post)
        return refuse(405, u"use POST"_s);

    if (what.isEmpty()) {
        QJsonObject ports;
        for (const Service s : allServices())
            ports.insert(serviceName(s), this->ports[static_cast<int>(s)]);
        QJsonArray list;
        std::lock_guard lock(mutex);
        for (const Account& a : accounts)
            list.append(QJsonObject{{u"login"_s, a.login}, {u"nick"_s, a.nick}, {u"shopId"_s, a.shopId}});
        return sendJson(res, QJsonDocument(QJsonObject{
                                 {u"ports"_s, ports}, {u"appKey"_s, options.appKey}, {u"accounts"_s, list}}));
    }
    if (what == "log") {
        const qint64 since = number(q.bytes("since")).value_or(0);
        QJsonArray list;
        std::lock_guard lock(mutex);
        for (const LoggedRequest& r : log) {
            if (r.seq <= since)
                continue;
            QJsonArray headers;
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
        return sendJson(res, QJsonDocument(list));
    }
    if (what == "log/clear") {
        std::lock_guard lock(mutex);
        log.clear();
        return ok();
    }
    if (what == "faults") {
        if (post) {
            Fault f;
            if (q.has("service")) {
                f.service = serviceFromName(q.utf8("service"));
                if (!f.service)
                    return refuse(400, u"unknown service"_s);
            }
            f.pathPrefix = q.bytes("path");
            const auto kind = Fault::kindFromName(q.has("kind") ? q.utf8("kind") : u"latency"_s);
            if (!kind)
                return refuse(400, u"unknown kind"_s);
            f.kind = *kind;
            f.latencyMs = static_cast<int>(number(q.bytes("latency")).value_or(0));
            f.status = static_cast<int>(number(q.bytes("status")).value_or(500));
            f.bytes = number(q.bytes("bytes")).value_or(f.kind == Fault::Kind::Garbage ? 4096 : f.bytes);
            f.times = static_cast<int>(number(q.bytes("times")).value_or(-1));
            if (f.status < 100 || f.status > 599 || f.bytes < 0 || f.latencyMs < 0)
                return refuse(400, u"bad value"_s);
            int id = 0;
            {
                std::lock_guard lock(mutex);
                id = nextFaultId++;
                faults.append({id, f});
            }
            return ok({{u"id"_s, id}});
        }
        QJsonArray list;
        std::lock_guard lock(mutex);
        for (const auto& [id, f] : faults)
            list.append(QJsonObject{{u"id"_s, id},
                                    {u"service"_s, f.service ? serviceName(*f.service) : QString()},
                                    {u"path"_s, QString::fromLatin1(f.pathPrefix)},
                                    {u"kind"_s, Fault::kindName(f.kind)},
                                    {u"latency"_s, f.latencyMs},
                                    {u"status"_s, f.status},
                                    {u"bytes"_s, f.bytes},
                                    {u"times"_s, f.times}});
        return sendJson(res, QJsonDocument(list));
    }
    if (what == "faults/clear" || what == "faults/remove") {
        {
            std::lock_guard lock(mutex);
            if (what == "faults/clear")
                faults.clear();
            else
                faults.removeIf(
                    [id = number(q.bytes("id")).value_or(-1)](const auto& f) { return f.first == id; });
        }
        wake.notify_all();
        return ok();
    }
    if (what == "update") {
        const QString version = q.utf8("version");
        if (version.isEmpty() || call.body.isEmpty())
            return refuse(400, u"version and a file body are required"_s);
        const QString sig = q.has("signature") ? q.utf8("signature") : u"valid"_s;
        UpdateOffer offer{version, call.body, UpdateSignature::Valid};
        if (sig == "wrong"_L1)
            offer.signature = UpdateSignature::Wrong;
        else if (sig == "missing"_L1)
            offer.signature = UpdateSignature::Missing;
        else if (sig != "valid"_L1)
            return refuse(400, u"signature is valid, wrong or missing"_s);
        std::lock_guard lock(mutex);
        update = offer;
        return ok();
    }
    if (what == "update/withdraw") {
        std::lock_guard lock(mutex);
        update.reset();
        return ok();
    }
    if (what == "shops" && post) {
        const QString login = q.utf8("login");
        const QString edition = q.utf8("edition");
        if (login.isEmpty() || (edition != "basic"_L1 && edition != "professional"_L1))
            return refuse(400, u"login and edition=basic|professional are required"_s);
        Account a{login, q.has("nick") ? q.utf8("nick") : login, q.utf8("password"), 0};
        std::lock_guard lock(mutex);
        if (accountLocked(a.login) || accountLocked(a.nick))
            return refuse(409, u"account exists"_s);
        const int id = addShopLocked(a, edition == "basic"_L1 ? Edition::Basic : Edition::Professional,
                                     q.bytes("offer") == "1", q.utf8("title"));
        return ok({{u"shopId"_s, id}});
    }
    if (what == "shops") {
        QJsonArray list;
        std::lock_guard lock(mutex);
        for (const Shop& s : shops)
            list.append(shopJson(s));
        return sendJson(res, QJsonDocument(list));
    }
    if (what == "shop") {
        std::lock_guard lock(mutex);
        const auto id = number(q.bytes("id"));
        if (!id || !shops.contains(static_cast<int>(*id)))
            return refuse(404, u"no such shop"_s);
        return sendJson(res, QJsonDocument(shopJson(shops[static_cast<int>(*id)])));
    }
    if (what == "accounts") {
        Account a{q.utf8("login"), q.has("nick") ? q.utf8("nick") : q.utf8("login"), q.utf8("password"), 0};
        if (a.login.isEmpty())
            return refuse(400, u"login is required"_s);
        std::lock_guard lock(mutex);
        if (accountLocked(a.login) || accountLocked(a.nick))
            return refuse(409, u"account exists"_s);
        accounts.append(a);
        return ok();
    }
    if (what == "shop/publishable") {
        std::lock_guard lock(mutex);
        const auto id = number(q.bytes("id"));
        if (!id || !shops.contains(static_cast<int>(*id)))
            return refuse(404, u"no such shop"_s);
        shops[static_cast<int>(*id)].publishable = q.bytes("value") != "0";
        return ok();
    }
    if (what == "reset") {
        {
            std::lock_guard lock(mutex);
            log.clear();
            faults.clear();
            update.reset();
            seed();
        }
        wake.notify_all();
        return ok();
    }
    refuse(404, u"unknown control path"_s);
}

// ---------------------------------------------------------------- Sandbox

Sandbox::Sandbox() : d(std::make_unique<Impl>()) {}

Sandbox::~Sandbox()
{
    stop();
}

bool Sandbox::start(const Options& options)
{
    if (d->running) {
        d->error = u"already running"_s;
        return false;
    }
    d->options = options;
    d->stopping = false;
    d->error.clear();
    d->appSecret = options.appSecret.isEmpty() ? QString::fromLatin1(randomHex(16)) : options.appSecret;
    d->key = SigningKey::generate();
    if (!d->key.isValid()) {
        d->error = u"no Ed25519 key could be made"_s;
        return false;
    }
    for (const Service s : allServices()) {
        const int i = static_cast<int>(s);
        auto server = std::make_unique<HttpServer>(d->stopping);
        server->new_task_queue = [] { return new httplib::ThreadPool(6); };
        server->set_payload_max_length(16 * 1024 * 1024);
        // httplib would also set SO_REUSEPORT, letting a second sandbox share a taken port
        // and split the requests with the first; a taken port must fail instead.
        server->set_socket_options([](socket_t sock) {
            const int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
        auto handler = [this, s](const httplib::Request& req, httplib::Response& res) {
            d->handle(s, req, res);
        };
        server->Get(".*", handler);
        server->Post(".*", handler);
        const int wanted = options.ports[i];
        int bound = -1;
        if (wanted == 0)
            bound = server->bind_to_any_port("127.0.0.1");
        else if (server->bind_to_port("127.0.0.1", wanted))
            bound = wanted;
        if (bound <= 0) {
            d->error =
                u"cannot listen on 127.0.0.1:%1 for %2 (port in use?)"_s.arg(wanted).arg(serviceName(s));
            d->servers = {};
            return false;
        }
        d->ports[i] = bound;
        d->servers[i] = std::move(server);
    }
    {
        std::lock_guard lock(d->mutex);
        d->log.clear();
        d->faults.clear();
        d->update.reset();
        d->pictures.clear();
        d->seed();
    }
    // Each socket listens from its bind on; requests wait in the backlog until served.
    for (int i = 0; i < kServiceCount; ++i) {
        d->listenEnded[i] = false;
        d->threads[i] = std::thread([server = d->servers[i].get(), &ended = d->listenEnded[i]] {
            server->listen_after_bind();
            ended = true;
        });
    }
    d->running = true;
    return true;
}

QString Sandbox::errorText() const
{
    return d->error;
}

void Sandbox::stop()
{
    if (!d->running)
        return;
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    // httplib's stop() does nothing before its loop has begun, and the loop would then wait
    // in accept() for good: wait until each server runs (or has given up) first.
    for (int i = 0; i < kServiceCount; ++i) {
        if (!d->servers[i])
            continue;
        while (!d->servers[i]->is_running() && !d->listenEnded[i].load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        d->servers[i]->stop();
    }
    for (auto& thread : d->threads)
        if (thread.joinable())
            thread.join();
    d->servers = {};
    d->running = false;
}

bool Sandbox::isRunning() const
{
    return d->running;
}

int Sandbox::port(Service service) const
{
    return d->ports[static_cast<int>(service)];
}

QString Sandbox::hostAndPort(Service service) const
{
    return d->hostAndPort(service);
}

QString Sandbox::baseUrl(Service service) const
{
    return d->baseUrl(service);
}

QString Sandbox::appKey() const
{
    return d->options.appKey;
}

QString Sandbox::appSecret() const
{
    return d->appSecret;
}

QString Sandbox::updatePublicKey() const
{
    return QString::fromLatin1(d->key.publicKeyRaw().toBase64());
}

QString Sandbox::demoShopAddress() const
{
    return urlEncodeGbk(d->shopAddress(kDemoShopId));
}

QString Sandbox::shopAddress(int shopId) const
{
    return d->shopAddress(shopId);
}

toolkit::Settings Sandbox::settings() const
{
    toolkit::Settings s = toolkit::Settings::defaults();
    s.templateServiceHost = hostAndPort(Service::TemplateWeb);
    s.templateServiceApiPort = port(Service::TemplateApi);
    s.updateFeedHost = hostAndPort(Service::UpdateFeed);
    s.shopAdminHost = hostAndPort(Service::ShopAdmin);
    s.openApiHost = hostAndPort(Service::OpenApi);
    s.loginHost = hostAndPort(Service::Login);
    s.loginScheme = u"http"_s;
    s.storeHost = hostAndPort(Service::Store);
    s.shopAddressPrefix = baseUrl(Service::Front) + u"/shop"_s;
    s.shopAddressSuffix = u".htm"_s;
    s.demoShopAddress = demoShopAddress();
    s.forumHost = hostAndPort(Service::TemplateWeb);
    s.designerDirectoryHost = hostAndPort(Service::TemplateWeb);
    s.makerDesignerNumber = u"10001"_s;
    s.appKey = appKey();
    s.appSecret = appSecret();
    s.updatePublicKey = updatePublicKey();
    return s;
}

QByteArray Sandbox::iniText() const
{
    const toolkit::Settings s = settings();
    QString text = u"; Written by ordalo-sandbox: points the program at the sandbox on this machine.\n"_s
                   u"; The secret is made for this sandbox run only.\n\n[Endpoints]\n"_s;
    const QList<std::pair<const char*, QString>> endpoints = {
        {"TemplateServiceHost", s.templateServiceHost},
        {"TemplateServiceApiPort", QString::number(s.templateServiceApiPort)},
        {"UpdateFeedHost", s.updateFeedHost},
        {"ShopAdminHost", s.shopAdminHost},
        {"OpenApiHost", s.openApiHost},
        {"LoginHost", s.loginHost},
        {"LoginScheme", s.loginScheme},
        {"StoreHost", s.storeHost},
        {"ShopAddressPrefix", s.shopAddressPrefix},
        {"ShopAddressSuffix", s.shopAddressSuffix},
        {"DemoShopAddress", s.demoShopAddress},
        {"ForumHost", s.forumHost},
        {"DesignerDirectoryHost", s.designerDirectoryHost},
        {"MakerDesignerNumber", s.makerDesignerNumber},
    };
    for (const auto& [k, v] : endpoints)
        text += QLatin1StringView(k) + u'=' + v + u'\n';
    text += u"\n[OpenApi]\nAppKey="_s + s.appKey + u"\nAppSecret="_s + s.appSecret +
            u"\n\n[Update]\nPublicKey="_s + s.updatePublicKey + u'\n';
    return text.toUtf8();
}

bool Sandbox::writeIni(const QString& path, QString* error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // It holds the open-API secret: readable by its owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(iniText());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QList<LoggedRequest> Sandbox::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->log;
}

QList<LoggedRequest> Sandbox::requests(Service service) const
{
    QList<LoggedRequest> out;
    std::lock_guard lock(d->mutex);
    for (const LoggedRequest& r : d->log)
        if (r.service == service)
            out.append(r);
    return out;
}

void Sandbox::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->log.clear();
}

int Sandbox::addFault(const Fault& fault)
{
    std::lock_guard lock(d->mutex);
    const int id = d->nextFaultId++;
    d->faults.append({id, fault});
    return id;
}

void Sandbox::removeFault(int id)
{
    {
        std::lock_guard lock(d->mutex);
        d->faults.removeIf([id](const auto& f) { return f.first == id; });
    }
    d->wake.notify_all();
}

void Sandbox::clearFaults()
{
    {
        std::lock_guard lock(d->mutex);
        d->faults.clear();
    }
    d->wake.notify_all();
}

int Sandbox::addShop(const Account& owner, Edition edition, bool newTemplateOffer, const QString& title)
{
    std::lock_guard lock(d->mutex);
    return d->addShopLocked(owner, edition, newTemplateOffer, title);
}

void Sandbox::addAccount(const Account& account)
{
    std::lock_guard lock(d->mutex);
    d->accounts.append(account);
}

std::optional<Shop> Sandbox::shop(int shopId) const
{
    std::lock_guard lock(d->mutex);
    const auto it = d->shops.constFind(shopId);
    if (it == d->shops.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<Account> Sandbox::account(const QString& loginOrNick) const
{
    std::lock_guard lock(d->mutex);
    if (const Account* a = d->accountLocked(loginOrNick))
        return *a;
    return std::nullopt;
}

void Sandbox::setPublishable(int shopId, bool publishable)
{
    std::lock_guard lock(d->mutex);
    if (d->shops.contains(shopId))
        d->shops[shopId].publishable = publishable;
}

std::optional<Session> Sandbox::logIn(const QString& loginOrNick, const QString& password)
{
    std::lock_guard lock(d->mutex);
    const Account* a = d->accountLocked(loginOrNick);
    if (!a || a->password != password)
        return std::nullopt;
    Session s{kSessionCookie, randomHex(16), randomHex(7)};
    d->sessions.insert(s.cookie, {a->login, s.token});
    return s;
}

QList<TemplateSpec> Sandbox::templates() const
{
    std::lock_guard lock(d->mutex);
    return d->catalogue;
}

int Sandbox::useCount(int templateId) const
{
    std::lock_guard lock(d->mutex);
    return d->useCounts.value(templateId);
}

void Sandbox::offerUpdate(const QString& version, const QByteArray& file, UpdateSignature signature)
{
    std::lock_guard lock(d->mutex);
    d->update = UpdateOffer{version, file, signature};
}

void Sandbox::withdrawUpdate()
{
    std::lock_guard lock(d->mutex);
    d->update.reset();
}

void Sandbox::reset()
{
    {
        std::lock_guard lock(d->mutex);
        d->log.clear();
        d->faults.clear();
        d->update.reset();
        d->seed();
    }
    d->wake.notify_all();
}

} // namespace sandbox
