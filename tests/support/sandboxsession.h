#pragma once

// A seller logged in through the in-process sandbox, as the login window leaves the program:
// the session cookie in the program's cookie jar, the shop's values in a ShopContext, and
// the three captions of the main window. Tests and benchmarks that need a logged-in shop
// start here.
#include "login/edition.h"
#include "login/shopsession.h"
#include "sandbox/sandbox.h"
#include "support/netlimits.h"
#include "support/overrides.h"

#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <optional>

class QWidget;

namespace testsupport {

// What the login capture gathers for one shop.
struct ShopLogin
{
    sandbox::Session session;
    int shopId = 0;
    ShopContext context;
    // The captions it writes: TbName, ShopUrl and ShopType.
    QString nick;
    QString shopUrl;
    Edition edition = Edition::None; // also in context.edition

    // The session a capture of this login makes.
    ShopSession shopSession() const;
};

// The sandbox's login form sent for an account; its session cookie lands in the program's
// jar as the browser capture hands it over. Nothing for a wrong password.
std::optional<sandbox::Session> logInSession(sandbox::Sandbox& sb, const QString& login,
                                             const QString& password);
// The cookies the sandbox's login leaves for a session, as a jar of the shop's own would hold
// them (the program's jar is not touched): for runs over several shops, one login each.
QList<QNetworkCookie> sessionCookies(sandbox::Sandbox& sb, const sandbox::Session& session);
// The values of the account's shop that the capture reads, for a session already made.
ShopLogin shopLogin(sandbox::Sandbox& sb, const sandbox::Session& session, int shopId);
// Both: the session of the account and its shop. Nothing for a wrong password or an account
// without a shop.
std::optional<ShopLogin> logInToShop(sandbox::Sandbox& sb, const QString& login, const QString& password);

// Writes the captions into the main window's labels, found by their names.
void writeCaptions(QWidget& mainWindow, const ShopLogin& login);
// The main window as the login capture leaves it: its ShopContext and captions.
template <typename MainWindow> void showLogin(MainWindow& form, const ShopLogin& login)
{
    form.session() = login.shopSession();
    writeCaptions(form, login);
}

// The sandbox in-process on free ports, its settings in force and the cookie jar empty.
// When it ends the sandbox stops, the jar is emptied and the settings it replaced return.
class SandboxRun
{
public:
    sandbox::Sandbox sb;

    SandboxRun() = default;
    SandboxRun(const SandboxRun&) = delete;
    SandboxRun& operator=(const SandboxRun&) = delete;
    ~SandboxRun();

    // False with sb.errorText() when a port is taken. Free ports unless the options say more
    // (TLS, say); with TLS the program trusts the run's authority.
    bool start();
    bool start(const sandbox::Options& options);
    // The sandbox back to how start() left it, its settings in force again, the jar empty.
    void reset();
    // The settings in force; valid after start().
    toolkit::Settings& settings() { return m_settings->settings(); }

    std::optional<sandbox::Session> logInSession(const QString& login, const QString& password)
    {
        return testsupport::logInSession(sb, login, password);
    }
    std::optional<ShopLogin> logInToShop(const QString& login, const QString& password)
    {
        return testsupport::logInToShop(sb, login, password);
    }

private:
    void apply();
    std::optional<ScopedSettings> m_settings;
    std::optional<ScopedTrustedCaFile> m_trust;
};

} // namespace testsupport
