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
QString failureMessage(LoginHelperEnd end, const QString& name, const QString& failure, const QString& again)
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

namespace {

// One login window for the shop whose login lives at `place`, with its cookies in `jar` (null:
// the program's). `counted` says whether the login counted: a shop page `capture` took, or the
// no-shop page. The lasting cookies are kept at once, not only at a regular end of the run; a
// helper that never ran changed nothing.
LoginHelperEnd
runLoginWindow(const LoginController::Place& place, CookieJar* jar, QWidget* window,
               const std::function<bool(const QString&, const std::optional<QString>&)>& capture,
               const std::function<void()>& noShop, bool* counted, QString* failure)
{
    LoginHelperSession session;
    session.startAddress = loginAddress();
    session.trustedCaFile = toolkit::settings().caFilePath();
    session.profileFolder = place.profileFolder;
    session.jar = jar;
    session.classify = [](const QString& address) { return classifyLoginPage(address); };
    *counted = false;
    session.capture = [&capture, counted](const QString& pageText, const std::optional<QString>& token) {
        const bool captured = capture(pageText, token);
        *counted = *counted || captured;
        return captured;
    };
    session.noShop = [&noShop, counted] {
        noShop();
        *counted = true;
    };
    const LoginHelperEnd end = runLoginHelper(session, window, failure);
    if (end != LoginHelperEnd::Missing && end != LoginHelperEnd::OtherVersion)
        saveLastingCookies(place.cookieFile, jar ? *jar : CookieJar::instance());
    return end;
}

// A login window that did not come to its end is told to the seller.
void tellFailure(QWidget* window, LoginHelperEnd end, const QString& failure,
                 const QString& again = u"请再点“登录淘宝”。"_s)
{
    if (end == LoginHelperEnd::Closed)
        return;
    qCWarning(lcLogin).noquote() << "login window failed:" << failure;
    toolkit::MessageBox::show(window, failureMessage(end, LoginController::loginHelperName(), failure, again),
                              u"提示"_s, toolkit::MessageBox::Warning);
}

} // namespace

void LoginController::Command1Click()
{
    const toolkit::Reentry::Entry login(m_logins);
    if (login.nested())
        return;
    const Place place = this->place();
    // The lasting cookies of the last run come back once, before the first login window.
    static QString takenFrom;
    if (takenFrom != place.cookieFile) {
        takeSavedCookies(place.cookieFile);
        takenFrom = place.cookieFile;
    }
    bool counted = false;
    QString failure;
    const LoginHelperEnd end = runLoginWindow(
        place, nullptr, m_window,
        [this](const QString& pageText, const std::optional<QString>& token) {
            return applyShopCapture(pageText, token, m_context, m_controls);
        },
        [this] { applyNoShop(m_context, m_controls); }, &counted, &failure);
    if (counted)
        emit loggedIn();
    tellFailure(m_window, end, failure);
}

bool LoginController::logInShop(const Place& place, CookieJar& jar, ShopSession& shop, QWidget* window)
{
    takeSavedCookies(place.cookieFile, jar);
    bool counted = false;
    QString failure;
    const LoginHelperEnd end = runLoginWindow(
        place, &jar, window,
        [&shop](const QString& pageText, const std::optional<QString>& token) {
            return captureLogin(pageText, token, shop);
        },
        [&shop] { captureNoShop(shop); }, &counted, &failure);
    tellFailure(window, end, failure, u"请重试。"_s);
    return counted;
}

void LoginController::ShopTypeClick()
{
    const toolkit::Reentry::Entry probe(m_probes);
    if (probe.nested())
        return;
    probeShopEdition(m_context, m_controls.ShopType);
}
