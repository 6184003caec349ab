#include "cookiebridge.h"

#include "login/browsercookies.h"

#include <QDateTime>
#include <QFile>
#include <QScopedValueRollback>
#include <QWebEngineCookieStore>
#include <algorithm>

using namespace loginmodule;

namespace {
// Far more than any cookie jar holds; a larger file is not ours.
constexpr qint64 kSavedCookiesLimit = 4 << 20;

// A cookie worth keeping for the next run.
bool isLasting(const QNetworkCookie& cookie, const QDateTime& now)
{
    return !cookie.isSessionCookie() && cookie.expirationDate() > now;
}
} // namespace

CookieBridge::CookieBridge(QWebEngineCookieStore* store, CookieJarHost* jar, const QString& savedCookiesFile,
                           QObject* parent)
    : QObject(parent), m_store(store), m_jar(jar), m_savedCookiesFile(savedCookiesFile)
{
    connect(m_store, &QWebEngineCookieStore::cookieAdded, this, &CookieBridge::browserCookieAdded);
    connect(m_store, &QWebEngineCookieStore::cookieRemoved, this, &CookieBridge::browserCookieRemoved);
}

void CookieBridge::start()
{
    QFile saved(m_savedCookiesFile);
    if (saved.open(QIODevice::ReadOnly)) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // A cookie of this run is newer than the one kept from the last.
        const QList<QNetworkCookie> held = m_jar->jarCookies();
        // One cookie per line, as Set-Cookie text with its domain; nothing else is trusted.
        for (const QByteArray& line : saved.read(kSavedCookiesLimit).split('\n')) {
            for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(line)) {
                if (!isLasting(cookie, now) || cookie.domain().isEmpty() || cookie.path().isEmpty())
                    continue;
                if (std::none_of(held.begin(), held.end(),
                                 [&](const QNetworkCookie& h) { return h.hasSameIdentifier(cookie); }))
                    m_jar->jarStore(cookie);
            }
        }
    }
    for (const QNetworkCookie& cookie : m_jar->jarCookies())
        jarCookieAdded(cookie);
    m_store->loadAllCookies();
}

bool CookieBridge::save() const
{
    QByteArray text;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QNetworkCookie& cookie : m_jar->jarCookies()) {
        if (isLasting(cookie, now))
            text += cookie.toRawForm(QNetworkCookie::Full) + '\n';
    }
    return writeSavedCookies(m_savedCookiesFile, text);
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
