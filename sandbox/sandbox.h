#pragma once

#include "sandbox/catalogue.h"
#include "sandbox/model.h"
#include "sandbox/wire.h"
#include "toolkit/settings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <utility>

// ordalo-sandbox as a library: every remote peer of the program on loopback, each remote
// party on an address of its own (127.0.0.2 and up) and each peer on its own port and thread,
// with a shop model that the peers change the way the real ones do.
// Tests start one in-process on free ports; the executable runs one on the program's
// default ports. docs/sandbox.md describes what each peer serves.
namespace sandbox {

enum class Service
{
    TemplateWeb,
    TemplateApi,
    UpdateFeed,
    ShopAdmin,
    OpenApi,
    Login,
    Store,
    Front
};
inline constexpr int kServiceCount = 8;
const std::array<Service, kServiceCount>& allServices();
// "template-web", "template-api", "update", "shop-admin", "open-api", "login", "store", "front"
QString serviceName(Service service);
std::optional<Service> serviceFromName(const QString& name);

// What the peers show over TLS. Every kind but Valid is refused by a client that trusts the
// run's authority, each for its own reason.
enum class CertificateKind
{
    Valid,
    Expired,          // issued by the run's authority, but its time is over
    OtherHost,        // issued by the run's authority for an address no peer has
    UnknownAuthority, // for the peers' addresses, issued by an authority nobody was given
};

struct Options
{
    // 0: any free port. The defaults are the program's compiled-in ones.
    std::array<int, kServiceCount> ports = defaultPorts();
    // Loopback addresses; the defaults are the program's compiled-in ones. The template web
    // site and its API share one host, as the program builds one address from the other.
    std::array<QString, kServiceCount> addresses = defaultAddresses();
    QString appKey = QStringLiteral("12345678");
    QString appSecret; // empty: a fresh secret for this run
    // How far an open-API timestamp may be from the sandbox's clock; 0 accepts any
    // well-formed one (tests that set the program's clock need that).
    int timestampWindowSeconds = 0;
    bool control = true;         // serve the /__sandbox/ control paths
    bool defaultAccounts = true; // the four accounts of docs/sandbox.md and the demo shop
    // Accounts "shop1".."shopN" (passwords "shop1123"..), each with a shop of its own: basic,
    // professional still offered the new template system, and professional switched, in turn.
    int manyShops = 0;
    // https on every peer, with a certificate authority made at start whose certificate
    // (never a key) is written to tlsFolder, or to a folder of the run's own when empty.
    bool tls = false;
    CertificateKind certificate = CertificateKind::Valid;
    QString tlsFolder;

    static std::array<int, kServiceCount> defaultPorts();
    static std::array<QString, kServiceCount> defaultAddresses();
    static Options anyPorts();                     // every port 0, the rest as above
    void useSingleAddress(const QString& address); // every peer on this one address
};

// One request as it arrived, in arrival order.
struct LoggedRequest
{
    qint64 seq = 0;
    Service service = Service::TemplateWeb;
    QByteArray method;
    QByteArray target; // raw, as sent
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // first of that name, any letter case
    QByteArray path() const;                         // target up to '?'
    Form query() const;                              // fields after '?'
};

// Something going wrong on purpose. The first fault that matches a request applies.
struct Fault
{
    enum class Kind
    {
        None,     // latency only
        Status,   // `status` with a short GBK error page
        Truncate, // the normal answer, cut after half its body (the length still says all)
        Drop,     // the connection closed without any answer
        Garbage,  // 200 with `bytes` random bytes
        Huge,     // 200 with `bytes` bytes of filler, streamed
        Hang,     // no answer until the fault is removed or the sandbox stops
        Expired,  // the session counts as expired: a redirect to the login page, coming back here
        Redirect, // a 302 to `location`, as a peer (or anyone on a plain-http path) may send
        Refuse,   // 200 with the site's JSON refusal: {"success":false,...}
        Halve,    // the normal answer's first half, whole as far as its length says
        // The open API's answer to an application over its call limit: error 7, "App Call
        // Limited", for one more second.
        Limited,
    };
    std::optional<Service> service; // none: every service
    QByteArray pathPrefix;          // empty: every path
    // Only requests of this shop: its session, the open API's nick, its front page. 0: any.
    int shopId = 0;
    int latencyMs = 0;
    Kind kind = Kind::None;
    int status = 500;
    qint64 bytes = 50LL * 1024 * 1024;
    QByteArray location; // where a Redirect leads
    int times = -1;      // requests it still hits; -1: all

    static QString kindName(Kind kind);
    static std::optional<Kind> kindFromName(const QString& name);
};

struct Session
{
    QByteArray cookieName; // "cookie2"
    QByteArray cookie;     // its value
    QByteArray token;      // the page's _tb_token_
};

enum class UpdateSignature
{
    Valid,
    Wrong,
    Missing
};

class Sandbox
{
public:
    // Logins of the default accounts (passwords in docs/sandbox.md).
    static constexpr int kDemoShopId = 10000;
    static constexpr int kBasicShopId = 10001;
    static constexpr int kProfessionalOfferedShopId = 10002;
    static constexpr int kProfessionalSwitchedShopId = 10003;
    // The i-th (from 1) of Options::manyShops.
    static QString manyShopsLogin(int i);
    static QString manyShopsPassword(int i);

    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Binds every service and starts serving; false with errorText() when a port is taken.
    bool start(const Options& options = Options());
    QString errorText() const;
    // Ends every answer in progress and joins the server threads. Safe to call twice.
    void stop();
    bool isRunning() const;

    int port(Service service) const;
    QString address(Service service) const;     // "127.0.0.4"
    QString hostAndPort(Service service) const; // "127.0.0.4:18082"
    QString baseUrl(Service service) const;     // "http://127.0.0.4:18082"
    QString appKey() const;
    QString appSecret() const;
    // The PEM file of the run's certificate authority, with TLS on; empty without.
    QString caFile() const;
    QString updatePublicKey() const; // base64 of the raw 32-byte Ed25519 key
    QString demoShopAddress() const; // percent-encoded, as the settings hold it
    QString shopAddress(int shopId) const;

    // What a program folder needs to reach this sandbox.
    toolkit::Settings settings() const;
    QByteArray iniText() const;
    bool writeIni(const QString& path, QString* error = nullptr) const; // owner-only file

    QList<LoggedRequest> requests() const;
    QList<LoggedRequest> requests(Service service) const;
    void clearRequests();

    int addFault(const Fault& fault); // returns its id
    void removeFault(int id);
    void clearFaults();

    // Model. A shop gets the next free shop id, which is returned.
    int addShop(const Account& owner, Edition edition, bool newTemplateOffer, const QString& title = {});
    void addAccount(const Account& account); // an account without a shop when shopId is 0
    std::optional<Shop> shop(int shopId) const;
    std::optional<Account> account(const QString& loginOrNick) const;
    void setPublishable(int shopId, bool publishable);
    // What the login form does; nothing when the password does not match.
    std::optional<Session> logIn(const QString& loginOrNick, const QString& password);

    QList<TemplateSpec> templates() const;
    int useCount(int templateId) const;

    // A "TOLV" entry in the update feed, its file served by the feed's port.
    void offerUpdate(const QString& version, const QByteArray& file,
                     UpdateSignature signature = UpdateSignature::Valid);
    // A "TOLV" entry that lists every file of a release (name in the program folder, bytes),
    // each served by the feed's port under /download/ordalo-<version>/<name>.
    void offerRelease(const QString& version, const QList<std::pair<QString, QByteArray>>& files,
                      UpdateSignature signature = UpdateSignature::Valid);
    void withdrawUpdate();

    // Model, log, faults and update back to how start() left them.
    void reset();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace sandbox
