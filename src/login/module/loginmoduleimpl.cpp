#include "cookiebridge.h"
#include "formlogin.h"

#include "login/loginmodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWebEngineProfile>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

class LoginModuleImpl final : public loginmodule::LoginModule
{
public:
    void startBrowser(loginmodule::CookieJarHost* jar, const QString& profileFolder) override
    {
        if (m_profile)
            return;
        QDir().mkpath(profileFolder);
        // The profile holds the seller's login: no one else on the machine may read it.
        QFile::setPermissions(profileFolder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A named profile keeps its cookies on disk, so a login survives a restart.
        m_profile = new QWebEngineProfile(u"ordalo"_s);
        m_profile->setPersistentStoragePath(profileFolder);
        m_profile->setCachePath(profileFolder + "/cache"_L1);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        // The profile outlives every page; it goes before the browser engine shuts down.
        qAddPostRoutine(&LoginModuleImpl::destroyProfile);
        m_bridge = new CookieBridge(m_profile->cookieStore(), jar, profileFolder + "/ordalo-cookies.txt"_L1,
                                    m_profile);
        m_bridge->start();
    }

    void jarCookieAdded(const QNetworkCookie& cookie) override
    {
        if (m_bridge)
            m_bridge->jarCookieAdded(cookie);
    }

    void jarCookieRemoved(const QNetworkCookie& cookie) override
    {
        if (m_bridge)
            m_bridge->jarCookieRemoved(cookie);
    }

    void runLogin(loginmodule::LoginSession* session, QWidget* parent) override
    {
        if (!m_profile)
            return;
        // A fresh window and browser for each click; deleting it ends its renderer process.
        auto window = std::make_unique<FormLogin>(m_profile, session, parent);
        window->navigate(session->startAddress());
        window->exec();
        window.reset();
        // A login is kept at once, not only at a regular end of the run.
        m_bridge->save();
    }

    QObject* browserProfile() override { return m_profile; }

    static LoginModuleImpl& instance()
    {
        static LoginModuleImpl module;
        return module;
    }

private:
    static void destroyProfile()
    {
        LoginModuleImpl& self = instance();
        if (self.m_bridge)
            self.m_bridge->save();
        self.m_bridge = nullptr;
        delete self.m_profile;
        self.m_profile = nullptr;
    }

    QWebEngineProfile* m_profile = nullptr;
    CookieBridge* m_bridge = nullptr;
};

} // namespace

extern "C" Q_DECL_EXPORT loginmodule::LoginModule* ordaloLoginModule(int interfaceVersion)
{
    if (interfaceVersion != loginmodule::kInterfaceVersion)
        return nullptr;
    return &LoginModuleImpl::instance();
}
