/*
 * Runs each service as its own HTTP server on its own thread, with all of them dispatching into
 * one State guarded by state.mutex. start() fills State from Options, makes the signing key and
 * optional TLS authority, and binds every port before starting any listening thread. stop() sets
 * `stopping`, wakes any waiting answers, waits until each loop has begun, then stops and joins
 * them. The accessors and setters read or change State under the mutex, and notify state.wake when
 * a change may release an answer that is being held back.
 */
#include "sandbox/sandbox.h"

#include "sandbox/dispatch.h"
#include "sandbox/httpserver.h"
#include "sandbox/inifile.h"
#include "sandbox/state.h"
#include "sandbox/tls.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>
#include <sys/socket.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace sandbox {

// This order must match the enumerator values, because start() indexes ports, addresses, servers
// and threads by static_cast<int>(service).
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

// A linear search that inverts serviceName. An unknown name, or one in different letter case,
// gives nothing.
std::optional<Service> serviceFromName(const QString& name)
{
    for (const Service s : allServices())
        if (serviceName(s) == name)
            return s;
    return std::nullopt;
}

std::array<int, kServiceCount> Options::defaultPorts()
{
    // The program's compiled-in addresses, so that a sandbox on its defaults needs no ini.
    const toolkit::Settings program = toolkit::Settings::defaults();
    const auto portOf = [](const QString& hostAndPort) { return QUrl(u"http://"_s + hostAndPort).port(); };
    // Same order as Service.
    return {portOf(program.templateServiceHost), program.templateServiceApiPort,
            portOf(program.updateFeedHost),      portOf(program.shopAdminHost),
            portOf(program.openApiHost),         portOf(program.loginHost),
            portOf(program.storeHost),           QUrl(program.shopAddressPrefix).port()};
}

// The template web site and its API get the same host.
std::array<QString, kServiceCount> Options::defaultAddresses()
{
    const toolkit::Settings program = toolkit::Settings::defaults();
    const QString templateHost = toolkit::hostPart(program.templateServiceHost);
    // Same order as Service.
    return {templateHost,
            templateHost,
            toolkit::hostPart(program.updateFeedHost),
            toolkit::hostPart(program.shopAdminHost),
            toolkit::hostPart(program.openApiHost),
            toolkit::hostPart(program.loginHost),
            toolkit::hostPart(program.storeHost),
            QUrl(program.shopAddressPrefix).host()};
}

void Options::useSingleAddress(const QString& address)
{
    addresses.fill(address);
}

// With every port 0, start() binds any free port for each service and records the one it got.
Options Options::anyPorts()
{
    Options o;
    o.ports.fill(0);
    return o;
}

// Takes the first match, or empty when there is none. An empty value looks the same as a missing
// header.
QByteArray LoggedRequest::header(const QByteArray& name) const
{
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// For example, "/a?b=1" gives "/a", and a target without '?' is returned whole.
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

// The servers around the shared state: one per service, each on a thread of its own.
struct Sandbox::Impl
{
    // The one State read and changed by every handler thread and by the public methods.
    State state;
    QString error;
    bool running = false;
    std::array<std::unique_ptr<HttpServer>, kServiceCount> servers;
    std::array<std::thread, kServiceCount> threads;
    // Set by each thread once listen_after_bind returns. This lets stop() tell a loop that has
    // ended apart from one that has not started yet.
    std::array<std::atomic_bool, kServiceCount> listenEnded{};
    std::shared_ptr<TlsMaterial> tls;
    // Destroyed along with Impl, or replaced by the next TLS start.
    std::optional<QTemporaryDir> tlsFolder; // when the options name none
    QString caFile;
};

namespace {

// Answers one peer gives at the same time. Fifty shops decorated at once, each reading up to
// six pages together before its first write, keep up to 300 requests open on the
// shop-administration site; a thread waits out each one's latency.
constexpr size_t kMaxThreadsPerPeer = 320;

// The authority's certificate where a client can be pointed at it; false with `error`.
bool writeCaFile(const QString& path, const QByteArray& pem, QString* error)
{
    // QSaveFile replaces the target only on commit, so a failed write leaves no partial
    // certificate at `path`.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size() || !file.commit()) {
        *error = u"cannot write %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- Sandbox

Sandbox::Sandbox() : d(std::make_unique<Impl>()) {}

Sandbox::~Sandbox()
{
    stop();
}

// The order matters: the key and TLS material first, then binding every service, then clearing the
// model, and only then starting threads. A failure at any step returns with `running` still false.
bool Sandbox::start(const Options& options)
{
    // A second start needs a stop() first.
    if (d->running) {
        d->error = u"already running"_s;
        return false;
    }
    d->state.options = options;
    d->state.stopping = false;
    d->error.clear();
    // An empty option gives a new random secret on every start.
    d->state.appSecret = options.appSecret.isEmpty() ? QString::fromLatin1(randomHex(16)) : options.appSecret;
    d->state.key = SigningKey::generate();
    if (!d->state.key.isValid()) {
        d->error = u"no Ed25519 key could be made"_s;
        return false;
    }
    // Clears the last run's TLS material so that a plain-http start reports an empty caFile().
    d->tls.reset();
    d->caFile.clear();
    d->state.at.scheme = options.tls ? u"https"_s : u"http"_s;
    if (options.tls) {
        // Duplicates are dropped because the template web and API hosts match, and
        // useSingleAddress makes all of them the same.
        QStringList addresses;
        for (const QString& a : options.addresses)
            if (!addresses.contains(a))
                addresses.append(a);
        d->tls = TlsMaterial::make(addresses, options.certificate, &d->error);
        if (!d->tls)
            return false;
        QString folder = options.tlsFolder;
        if (folder.isEmpty()) {
            d->tlsFolder.emplace();
            folder = d->tlsFolder->path();
        }
        d->caFile = QDir(folder).absoluteFilePath(u"ordalo-sandbox-ca.pem"_s);
        // mkpath creates a named folder that does not exist yet. The CA file name is fixed, so a
        // later run into the same folder overwrites it.
        if (!QDir().mkpath(folder) || !writeCaFile(d->caFile, d->tls->caPem(), &d->error))
            return false;
        // A client that goes away mid-answer must not end the sandbox: OpenSSL writes to the
        // socket without MSG_NOSIGNAL.
        std::signal(SIGPIPE, SIG_IGN);
    }
    for (const Service s : allServices()) {
        const int i = static_cast<int>(s);
        auto server =
            std::make_unique<HttpServer>(d->state.stopping, d->tls ? d->tls->serverContext() : nullptr);
        // Replaces httplib's default task queue with a pool of up to kMaxThreadsPerPeer threads
        // per service.
        server->new_task_queue = [] { return new GrowingThreadPool(kMaxThreadsPerPeer); };
        server->set_payload_max_length(16 * 1024 * 1024);
        // httplib would also set SO_REUSEPORT, letting a second sandbox share a taken port
        // and split the requests with the first; a taken port must fail instead.
        const auto listening = std::make_shared<socket_t>(INVALID_SOCKET);
        server->set_socket_options([listening](socket_t sock) {
            const int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            *listening = sock;
        });
        // The handler captures `this`. The destructor calls stop(), which joins every thread
        // before `d` is freed.
        auto handler = [this, s](const httplib::Request& req, httplib::Response& res) {
            dispatch(d->state, s, req, res);
        };
        // Every path, for GET and POST alike, goes to dispatch, which picks the route from this
        // service's peer.
        server->Get(".*", handler);
        server->Post(".*", handler);
        const int wanted = options.ports[i];
        const std::string address = options.addresses[i].toStdString();
        int bound = -1;
        // bind_to_any_port returns the port it got. bind_to_port only reports success, so the
        // wanted port is recorded instead.
        if (wanted == 0)
            bound = server->bind_to_any_port(address);
        else if (server->bind_to_port(address, wanted))
            bound = wanted;
        if (bound <= 0) {
            d->error = u"cannot listen on %1:%2 for %3 (port in use, or not a loopback address?)"_s
                           .arg(options.addresses[i])
                           .arg(wanted)
                           .arg(serviceName(s));
            // Drops any servers already bound. No thread has been started yet, so there is nothing
            // to join.
            d->servers = {};
            return false;
        }
        // httplib listens with a backlog of 5: connections beyond it, as when many shops are
        // decorated at once, were dropped and tried again by the client a second later.
        ::listen(*listening, SOMAXCONN);
        // Records the port actually bound, so baseUrl() and settings() name the chosen port even
        // when 0 was asked for.
        d->state.at.ports[i] = bound;
        d->state.at.hosts[i] = options.addresses[i];
        d->servers[i] = std::move(server);
    }
    {
        std::lock_guard lock(d->state.mutex);
        // Pictures are cleared only here. reset() leaves them as they are.
        d->state.pictures.clear();
        d->state.resetLocked();
    }
    // Each socket listens from its bind on; requests wait in the backlog until served.
    for (int i = 0; i < kServiceCount; ++i) {
        d->listenEnded[i] = false;
        // The thread holds a raw pointer. d->servers keeps the server alive until stop() has
        // joined the thread.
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
    // Returns at once when not running, which makes a second stop(), or the destructor after one,
    // harmless.
    if (!d->running)
        return;
    {
        std::lock_guard lock(d->state.mutex);
        // Set under the mutex so that an answer that checks `stopping` and then waits cannot miss
        // the notify_all below.
        d->state.stopping = true;
    }
    d->state.wake.notify_all();
    // httplib's stop() does nothing before its loop has begun, and the loop would then wait
    // in accept() for good: wait until each server runs (or has given up) first.
    for (int i = 0; i < kServiceCount; ++i) {
        if (!d->servers[i])
            continue;
        // Polls every millisecond. listenEnded covers a loop that returned without ever reaching
        // its running state.
        while (!d->servers[i]->is_running() && !d->listenEnded[i].load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        d->servers[i]->stop();
    }
    for (auto& thread : d->threads)
        if (thread.joinable())
            thread.join();
    // The servers are destroyed only after the joins, because the threads use raw pointers to
    // them.
    d->servers = {};
    d->running = false;
}

bool Sandbox::isRunning() const
{
    return d->running;
}

int Sandbox::port(Service service) const
{
    return d->state.at.ports[static_cast<int>(service)];
}

QString Sandbox::address(Service service) const
{
    return d->state.at.hosts[static_cast<int>(service)];
}

QString Sandbox::hostAndPort(Service service) const
{
    return d->state.at.hostAndPort(service);
}

QString Sandbox::baseUrl(Service service) const
{
    return d->state.at.baseUrl(service);
}

QString Sandbox::appKey() const
{
    return d->state.options.appKey;
}

QString Sandbox::appSecret() const
{
    return d->state.appSecret;
}

QString Sandbox::caFile() const
{
    return d->caFile;
}

QString Sandbox::updatePublicKey() const
{
    // The key is made anew on every start, so settings from an earlier run no longer match it.
    return QString::fromLatin1(d->state.key.publicKeyRaw().toBase64());
}

QString Sandbox::demoShopAddress() const
{
    // Percent-encoded in GBK, as the settings store it. shopAddress() returns the plain form.
    return urlEncodeGbk(d->state.at.shopAddress(kDemoShopId));
}

QString Sandbox::shopAddress(int shopId) const
{
    return d->state.at.shopAddress(shopId);
}

// Starts from the program defaults and replaces every peer address with the one bound in this run.
// The forum and designer directory point at the template web site. The values are meaningful only
// after a successful start().
toolkit::Settings Sandbox::settings() const
{
    toolkit::Settings s = toolkit::Settings::defaults();
    s.templateServiceHost = hostAndPort(Service::TemplateWeb);
    s.templateServiceApiPort = port(Service::TemplateApi);
    s.updateFeedHost = hostAndPort(Service::UpdateFeed);
    s.shopAdminHost = hostAndPort(Service::ShopAdmin);
    s.openApiHost = hostAndPort(Service::OpenApi);
    s.loginHost = hostAndPort(Service::Login);
    // Every peer speaks the same scheme; with TLS the program trusts this run's authority.
    const QString scheme = d->state.at.scheme;
    s.templateServiceScheme = scheme;
    s.updateFeedScheme = scheme;
    s.shopAdminScheme = scheme;
    s.openApiScheme = scheme;
    s.loginScheme = scheme;
    s.storeScheme = scheme;
    s.caFile = d->caFile;
    s.storeHost = hostAndPort(Service::Store);
    // The prefix and suffix frame each shop's address on the front peer.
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
    return sandbox::iniText(settings());
}

bool Sandbox::writeIni(const QString& path, QString* error) const
{
    return writeIniFile(path, iniText(), error);
}

// Returns a copy taken under the lock, so the caller can read it while the peers keep logging.
QList<LoggedRequest> Sandbox::requests() const
{
    std::lock_guard lock(d->state.mutex);
    return d->state.log;
}

QList<LoggedRequest> Sandbox::requests(Service service) const
{
    QList<LoggedRequest> out;
    std::lock_guard lock(d->state.mutex);
    for (const LoggedRequest& r : d->state.log)
        if (r.service == service)
            out.append(r);
    return out;
}

void Sandbox::clearRequests()
{
    std::lock_guard lock(d->state.mutex);
    d->state.log.clear();
}

int Sandbox::addFault(const Fault& fault)
{
    std::lock_guard lock(d->state.mutex);
    return d->state.faults.add(fault);
}

// The notify lets an answer held by this fault, such as a Hang, check again and finish.
void Sandbox::removeFault(int id)
{
    {
        std::lock_guard lock(d->state.mutex);
        d->state.faults.remove(id);
    }
    d->state.wake.notify_all();
}

void Sandbox::clearFaults()
{
    {
        std::lock_guard lock(d->state.mutex);
        d->state.faults.clear();
    }
    d->state.wake.notify_all();
}

// For example, i = 3 gives "shop3" with the password "shop3123".
QString Sandbox::manyShopsLogin(int i)
{
    return u"shop%1"_s.arg(i);
}

QString Sandbox::manyShopsPassword(int i)
{
    return manyShopsLogin(i) + u"123"_s;
}

int Sandbox::addShop(const Account& owner, Edition edition, bool newTemplateOffer, const QString& title)
{
    std::lock_guard lock(d->state.mutex);
    return d->state.model.addShop(owner, edition, newTemplateOffer, title);
}

void Sandbox::addAccount(const Account& account)
{
    std::lock_guard lock(d->state.mutex);
    d->state.model.accounts.append(account);
}

std::optional<Shop> Sandbox::shop(int shopId) const
{
    std::lock_guard lock(d->state.mutex);
    const auto it = d->state.model.shops.constFind(shopId);
    if (it == d->state.model.shops.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<Account> Sandbox::account(const QString& loginOrNick) const
{
    std::lock_guard lock(d->state.mutex);
    if (const Account* a = d->state.model.account(loginOrNick))
        return *a;
    return std::nullopt;
}

void Sandbox::setPublishable(int shopId, bool publishable)
{
    std::lock_guard lock(d->state.mutex);
    // The contains() check keeps operator[] from inserting a default shop for an unknown id.
    if (d->state.model.shops.contains(shopId))
        d->state.model.shops[shopId].publishable = publishable;
}

std::optional<Session> Sandbox::logIn(const QString& loginOrNick, const QString& password)
{
    std::lock_guard lock(d->state.mutex);
    const Account* a = d->state.model.account(loginOrNick);
    if (!a || a->password != password)
        return std::nullopt;
    // The session is stored under its cookie value together with the login and token, so later
    // requests that carry the cookie are recognised as this account.
    Session s{kSessionCookie, randomHex(16), randomHex(7)};
    d->state.model.sessions.insert(s.cookie, {a->login, s.token});
    return s;
}

QList<TemplateSpec> Sandbox::templates() const
{
    std::lock_guard lock(d->state.mutex);
    return d->state.model.catalogue;
}

int Sandbox::useCount(int templateId) const
{
    std::lock_guard lock(d->state.mutex);
    // value() gives 0 for a template that was never used.
    return d->state.model.useCounts.value(templateId);
}

void Sandbox::offerUpdate(const QString& version, const QByteArray& file, UpdateSignature signature)
{
    std::lock_guard lock(d->state.mutex);
    // Replaces any earlier offer, and an empty `files` makes the feed list a single .bin download.
    d->state.update = UpdateOffer{version, file, signature};
}

void Sandbox::offerRelease(const QString& version, const QList<std::pair<QString, QByteArray>>& files,
                           UpdateSignature signature)
{
    std::lock_guard lock(d->state.mutex);
    // `file` stays empty here. The non-empty `files` is what makes the feed and the download route
    // treat this offer as a release.
    d->state.update = UpdateOffer{version, {}, signature, files};
}

void Sandbox::withdrawUpdate()
{
    std::lock_guard lock(d->state.mutex);
    d->state.update.reset();
}

// The notify lets answers waiting on the old faults or state check again.
void Sandbox::reset()
{
    {
        std::lock_guard lock(d->state.mutex);
        d->state.resetLocked();
    }
    d->state.wake.notify_all();
}

} // namespace sandbox
