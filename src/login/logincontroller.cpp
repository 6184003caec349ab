#include "login/logincontroller.h"

#include "login/editionprobe.h"
#include "login/loginmodule.h"
#include "net/cookiejar.h"
#include "toolkit/log.h"
#include "toolkit/messagebox.h"
#include "toolkit/programfolder.h"
#include "toolkit/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QOpenGLContext>
#include <QWidget>

using namespace Qt::StringLiterals;

// Qt's own setter of the context that Qt::AA_ShareOpenGLContexts creates (exported by QtGui,
// declared only in its private headers); Qt WebEngine looks the context up through it.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

QString& profileFolderOverride()
{
    static QString folder;
    return folder;
}

// The program's side of the cookie bridge: the module reaches the jar only through these
// virtuals, and hears of the jar's changes through the module's own virtuals.
class JarHost final : public QObject, public loginmodule::CookieJarHost
{
public:
    explicit JarHost(loginmodule::LoginModule* module) : QObject(QCoreApplication::instance())
    {
        CookieJar& jar = CookieJar::instance();
        connect(&jar, &CookieJar::cookieAdded, this,
                [module](const QNetworkCookie& c) { module->jarCookieAdded(c); });
        connect(&jar, &CookieJar::cookieRemoved, this,
                [module](const QNetworkCookie& c) { module->jarCookieRemoved(c); });
    }

    QList<QNetworkCookie> jarCookies() const override { return CookieJar::instance().everyCookie(); }
    void jarStore(const QNetworkCookie& cookie) override { CookieJar::instance().insertCookie(cookie); }
    void jarRemove(const QNetworkCookie& cookie) override { CookieJar::instance().deleteCookie(cookie); }
};

// The browser engine draws through OpenGL contexts shared with the one that
// Qt::AA_ShareOpenGLContexts would make at start; the program makes it here instead, right
// before the engine is loaded, so that a run without a login never loads a GL driver.
void ensureSharedGlContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        delete context; // the engine then draws without sharing, as it does on such systems
        return;
    }
    qt_gl_set_global_share_context(context);
}

struct LoadedModule
{
    loginmodule::LoginModule* module = nullptr;
    JarHost* jarHost = nullptr;
};

// The module stays loaded for the rest of the run: its browser profile and the cookie
// bridge live as long as the program. A failed load is tried again at the next click.
loginmodule::LoginModule* loadLoginModule(QString* failure)
{
    static LoadedModule loaded;
    if (loaded.module)
        return loaded.module;

    ensureSharedGlContext();
    QLibrary library(toolkit::programFolder() + u'/' + LoginController::loginModuleName());
    if (!library.load()) {
        *failure = library.errorString();
        return nullptr;
    }
    const auto entry = reinterpret_cast<loginmodule::EntryFunction>(library.resolve(loginmodule::kEntryName));
    loginmodule::LoginModule* module = entry ? entry(loginmodule::kInterfaceVersion) : nullptr;
    if (!module) {
        *failure = u"%1: 版本不符"_s.arg(library.fileName());
        return nullptr;
    }
    loaded.module = module;
    loaded.jarHost = new JarHost(module);
    module->startBrowser(loaded.jarHost, LoginController::browserProfileFolder());
    return module;
}

} // namespace

// One click's view of the main window, handed to the module for the life of the login window.
class LoginController::Session final : public loginmodule::LoginSession
{
public:
    explicit Session(LoginController& owner) : m_owner(owner) {}

    QString startAddress() const override { return loginAddress(); }

    loginmodule::PageKind classify(const QString& address) const override
    {
        switch (classifyLoginPage(address)) {
        case LoginPageKind::ShopView:
            return loginmodule::PageKind::ShopView;
        case LoginPageKind::NoShop:
            return loginmodule::PageKind::NoShop;
        case LoginPageKind::Ignore:
            break;
        }
        return loginmodule::PageKind::Ignore;
    }

    bool capture(const QString& pageText, const std::optional<QString>& token) override
    {
        return applyShopCapture(pageText, token, m_owner.m_context, m_owner.m_controls);
    }

    void noShop() override { applyNoShop(m_owner.m_context, m_owner.m_controls); }

    QString trustedCaFile() const override { return toolkit::settings().caFilePath(); }

private:
    LoginController& m_owner;
};

LoginController::LoginController(const LoginControls& controls, ShopContext& context, QWidget* window,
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

QString LoginController::loginModuleName()
{
    return u"ordalo-login"_s;
}

void LoginController::Command1Click()
{
    const toolkit::Reentry::Entry login(m_logins);
    if (login.nested())
        return;
    QString failure;
    loginmodule::LoginModule* module = loadLoginModule(&failure);
    if (!module) {
        qCWarning(lcLogin).noquote() << "login module not loaded:" << failure;
        toolkit::MessageBox::show(m_window,
                                  u"找不到登录组件（%1），无法打开淘宝登录窗口。请重新安装本程序。\n%2"_s.arg(
                                      loginModuleName(), failure),
                                  u"提示"_s, toolkit::MessageBox::Warning);
        return;
    }
    Session session(*this);
    module->runLogin(&session, m_window);
}

void LoginController::ShopTypeClick()
{
    const toolkit::Reentry::Entry probe(m_probes);
    if (probe.nested())
        return;
    probeShopEdition(m_context, m_controls.ShopType);
}
