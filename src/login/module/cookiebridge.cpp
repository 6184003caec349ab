#include "cookiebridge.h"

#include "login/browsercookies.h"

#include <QScopedValueRollback>
#include <QWebEngineCookieStore>

using namespace loginmodule;

CookieBridge::CookieBridge(QWebEngineCookieStore* store, CookieJarHost* jar, QObject* parent)
    : QObject(parent), m_store(store), m_jar(jar)
{
    connect(m_store, &QWebEngineCookieStore::cookieAdded, this, &CookieBridge::browserCookieAdded);
    connect(m_store, &QWebEngineCookieStore::cookieRemoved, this, &CookieBridge::browserCookieRemoved);
}

void CookieBridge::start()
{
    for (const QNetworkCookie& cookie : m_jar->jarCookies())
        jarCookieAdded(cookie);
    m_store->loadAllCookies();
}

void CookieBridge::jarCookieAdded(const QNetworkCookie& cookie)
{
    if (m_fromBrowser)
        return;
    m_store->setCookie(cookieForBrowser(cookie), cookieOrigin(cookie));
}

void CookieBridge::jarCookieRemoved(const QNetworkCookie& cookie)
{
    if (m_fromBrowser)
        return;
    m_store->deleteCookie(cookieForBrowser(cookie), cookieOrigin(cookie));
}

void CookieBridge::browserCookieAdded(const QNetworkCookie& cookie)
{
    for (const QNetworkCookie& held : m_jar->jarCookies()) {
        if (sameCookie(held, cookie))
            return;
    }
    QScopedValueRollback guard(m_fromBrowser, true);
    m_jar->jarStore(cookie);
}

void CookieBridge::browserCookieRemoved(const QNetworkCookie& cookie)
{
    // The store reports an overwrite as the old cookie removed, then the new one added; when
    // the jar made that change it holds the new value already, and keeps it.
    for (const QNetworkCookie& held : m_jar->jarCookies()) {
        if (held.hasSameIdentifier(cookie) && held.value() == cookie.value()) {
            QScopedValueRollback guard(m_fromBrowser, true);
            m_jar->jarRemove(held);
            return;
        }
    }
}
