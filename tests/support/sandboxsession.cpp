/*
 * Logs test accounts in to the sandbox and turns their sessions into cookie lists, ShopLogin
 * records and main-window captions. SandboxRun puts the sandbox's settings and authority file in
 * force once the sandbox has started, and again after each reset. It clears the program's shared
 * cookie jar at those points and at its end.
 */
#include "support/sandboxsession.h"

#include "net/cookiejar.h"
#include "support/controls.h"

#include <QLabel>
#include <QUrl>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace testsupport {

namespace {

// The attributes the sandbox's login page sets, which the browser capture copies into a jar.
void storeLogin(CookieJar& jar, sandbox::Sandbox& sb, const sandbox::Session& session)
{
    // The cookie is stored as though the login service's page had set it, with Path=/ and
    // HttpOnly, so the jar scopes it as a browser capture would.
    jar.storeFromResponse(QUrl(sb.baseUrl(sandbox::Service::Login) + u"/member/login.jhtml"_s),
                          {session.cookieName + '=' + session.cookie + "; Path=/; HttpOnly"});
}

} // namespace

QList<QNetworkCookie> sessionCookies(sandbox::Sandbox& sb, const sandbox::Session& session)
{
    // A jar of its own leaves the program's shared jar untouched and yields only this session's
    // cookie.
    CookieJar jar;
    storeLogin(jar, sb, session);
    return jar.everyCookie();
}

std::optional<sandbox::Session> logInSession(sandbox::Sandbox& sb, const QString& login,
                                             const QString& password)
{
    const std::optional<sandbox::Session> session = sb.logIn(login, password);
    if (!session)
        return std::nullopt;
    // The shared jar is the one SandboxRun clears at start, reset and destruction.
    storeLogin(CookieJar::instance(), sb, *session);
    return session;
}

ShopLogin shopLogin(sandbox::Sandbox& sb, const sandbox::Session& session, int shopId)
{
    const std::optional<sandbox::Shop> shop = sb.shop(shopId);
    // A missing shop ends the run, so callers never get a half-filled login.
    if (!shop)
        qFatal("sandbox: no shop %d", shopId);
    ShopLogin out;
    out.session = session;
    out.shopId = shopId;
    // In order: the shop's sid, the session token, the page id, then the header and footer widget
    // ids, each as a decimal string.
    out.context = {QString::number(shop->sid), QString::fromLatin1(session.token),
                   QString::number(shop->pageId), QString::number(shop->site.layout.headerWidgetId()),
                   QString::number(shop->site.layout.footerWidgetId())};
    out.nick = shop->nick;
    out.shopUrl = sb.shopAddress(shopId);
    // Every sandbox edition but Professional maps to Basic.
    out.edition = shop->edition == sandbox::Edition::Professional ? Edition::Professional : Edition::Basic;
    out.context.edition = out.edition;
    return out;
}

std::optional<ShopLogin> logInToShop(sandbox::Sandbox& sb, const QString& login, const QString& password)
{
    const std::optional<sandbox::Account> account = sb.account(login);
    // A shopId of 0 means the account has no shop, so no login is attempted.
    if (!account || account->shopId == 0)
        return std::nullopt;
    const std::optional<sandbox::Session> session = logInSession(sb, login, password);
    if (!session)
        return std::nullopt;
    return shopLogin(sb, *session, account->shopId);
}

ShopSession ShopLogin::shopSession() const
{
    ShopSession s;
    // Copies the whole ShopContext part of the session at once; the fields below are ShopSession's
    // own.
    static_cast<ShopContext&>(s) = context;
    s.nick = nick;
    s.shopId = QString::number(shopId);
    s.shopUrl = shopUrl;
    return s;
}

void writeCaptions(QWidget& mainWindow, const ShopLogin& login)
{
    control<QLabel>(mainWindow, "TbName")->setText(login.nick);
    control<QLabel>(mainWindow, "ShopUrl")->setText(login.shopUrl);
    control<QLabel>(mainWindow, "ShopType")->setText(editionCaption(login.edition));
}

SandboxRun::~SandboxRun()
{
    sb.stop();
    CookieJar::instance().clear();
}

bool SandboxRun::start()
{
    return start(sandbox::Options::anyPorts());
}

bool SandboxRun::start(const sandbox::Options& options)
{
    if (!sb.start(options))
        return false;
    // Only after a successful start, so a failed start leaves the scopes unmade.
    apply();
    return true;
}

void SandboxRun::reset()
{
    sb.reset();
    apply();
}

void SandboxRun::apply()
{
    // The scope made first is the one that ends last, so the settings it replaced return.
    if (m_settings)
        m_settings->settings() = sb.settings();
    else
        m_settings.emplace(sb.settings());
    // set() changes the path but keeps the one recorded when the scope was first made, which
    // returns at its end.
    if (m_trust)
        m_trust->set(sb.caFile());
    else
        m_trust.emplace(sb.caFile());
    // Cookies from before a start or reset would otherwise reach the new sandbox.
    CookieJar::instance().clear();
}

} // namespace testsupport
