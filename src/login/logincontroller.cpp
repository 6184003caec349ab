#include "login/logincontroller.h"

#include "login/editionprobe.h"
#include "login/loginhelper.h"
#include "toolkit/log.h"
#include "toolkit/messagebox.h"
#include "toolkit/programfolder.h"
#include "toolkit/settings.h"

#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

QString& profileFolderOverride()
{
    static QString folder;
    return folder;
}

// The seller's message for a login window that did not come to its end; `again` says what to
// click to try again.
QString failureMessage(LoginHelperEnd end, const QString& name, const QString& failure,
                       const QString& again = u"请再点“登录淘宝”。"_s)
{
    switch (end) {
    case LoginHelperEnd::Missing:
        return u"找不到登录组件（%1），无法打开淘宝登录窗口。请重新安装本程序。\n%2"_s.arg(name, failure);
    case LoginHelperEnd::OtherVersion:
        return u"登录组件（%1）与本程序的版本不符，无法打开淘宝登录窗口。请重新安装本程序。"_s.arg(name);
    case LoginHelperEnd::Crashed:
        return u"淘宝登录窗口意外关闭，本次登录没有完成，之前的登录不变。"_s + again;
    case LoginHelperEnd::Unresponsive:
        return u"淘宝登录窗口停止响应，已被关闭；本次登录没有完成，之前的登录不变。"_s + again;
    case LoginHelperEnd::Closed:
        break;
    }
    return {};
}

} // namespace

LoginController::LoginController(const LoginControls& controls, ShopSession& context, QWidget* window,
                                 QObject* parent)
    : QObject(parent), m_controls(controls), m_context(context), m_window(window)
{}

LoginController::~LoginController() = default;

QString LoginController::browserProfileFolder()
{
    if (!profileFolderOverride().isEmpty())
        return profileFolderOverride();
    return toolkit::userDataFolder() + "/browser"_L1;
}

void LoginController::setBrowserProfileFolderForTesting(const QString& folder)
{
    profileFolderOverride() = folder;
}

QString LoginController::loginHelperName()
{
    return u"ordalo-login"_s;
}

LoginController::Place LoginController::place() const
{
    // Tests keep the browser's data where they chose.
    if (m_place.profileFolder.isEmpty() || !profileFolderOverride().isEmpty()) {
        const QString profile = browserProfileFolder();
        return {profile, profile + "/ordalo-cookies.txt"_L1};
    }
    return m_place;
}

void LoginController::Command1Click()
{
    const toolkit::Reentry::Entry login(m_logins);
    if (login.nested())
        return;
    const Place place = this->place();
    const QString profile = place.profileFolder;
    const QString savedCookies = place.cookieFile;
    // The lasting cookies of the last run come back once, before the first login window.
    static QString takenFrom;
    if (takenFrom != savedCookies) {
        takeSavedCookies(savedCookies);
        takenFrom = savedCookies;
    }

    LoginHelperSession session;
    session.startAddress = loginAddress();
    session.trustedCaFile = toolkit::settings().caFilePath();
    session.profileFolder = profile;
    session.classify = [](const QString& address) { return classifyLoginPage(address); };
    bool counted = false;
    session.capture = [this, &counted](const QString& pageText, const std::optional<QString>& token) {
        const bool captured = applyShopCapture(pageText, token, m_context, m_controls);
        counted = counted || captured;
        return captured;
    };
    session.noShop = [this, &counted] {
        applyNoShop(m_context, m_controls);
        counted = true;
    };
    QString failure;
    const LoginHelperEnd end = runLoginHelper(session, m_window, &failure);
    // A login is kept at once, not only at a regular end of the run; a helper that never ran
    // changed nothing.
    if (end != LoginHelperEnd::Missing && end != LoginHelperEnd::OtherVersion)
        saveLastingCookies(savedCookies);
    if (counted)
        emit loggedIn();
    if (end == LoginHelperEnd::Closed)
        return;
    qCWarning(lcLogin).noquote() << "login window failed:" << failure;
    toolkit::MessageBox::show(m_window, failureMessage(end, loginHelperName(), failure), u"提示"_s,
                              toolkit::MessageBox::Warning);
}

bool LoginController::logInShop(const Place& place, CookieJar& jar, ShopSession& shop, QWidget* window)
{
    takeSavedCookies(place.cookieFile, jar);
    LoginHelperSession session;
    session.startAddress = loginAddress();
    session.trustedCaFile = toolkit::settings().caFilePath();
    session.profileFolder = place.profileFolder;
    session.jar = &jar;
    session.classify = [](const QString& address) { return classifyLoginPage(address); };
    bool counted = false;
    session.capture = [&shop, &counted](const QString& pageText, const std::optional<QString>& token) {
        if (readShopPage(pageText).sid.isEmpty())
            return false;
        appendTrace(pageText, token.value_or(QString()));
        counted = captureShopPage(pageText, token, shop) || counted;
        return true;
    };
    session.noShop = [&shop, &counted] {
        shop.nick.clear();
        shop.shopId.clear();
        shop.shopUrl.clear();
        shop.edition = Edition::NoShop;
        counted = true;
    };
    QString failure;
    const LoginHelperEnd end = runLoginHelper(session, window, &failure);
    if (end != LoginHelperEnd::Missing && end != LoginHelperEnd::OtherVersion)
        saveLastingCookies(place.cookieFile, jar);
    if (end != LoginHelperEnd::Closed) {
        qCWarning(lcLogin).noquote() << "login window failed:" << failure;
        toolkit::MessageBox::show(window, failureMessage(end, loginHelperName(), failure, u"请重试。"_s),
                                  u"提示"_s, toolkit::MessageBox::Warning);
    }
    return counted;
}

void LoginController::ShopTypeClick()
{
    const toolkit::Reentry::Entry probe(m_probes);
    if (probe.nested())
        return;
    probeShopEdition(m_context, m_controls.ShopType);
}
