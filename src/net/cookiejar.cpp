/*
 * Keeps the program's cookies on the application's thread, turns them into a Cookie header for a
 * request and stores the Set-Cookie values of an answer. Every change goes through insertCookie,
 * updateCookie or deleteCookie. Each of these copies the whole list, edits the copy, writes it
 * back with setAllCookies and then emits cookieAdded or cookieRemoved, so a listener hears each
 * real change once. A cookie stored again unchanged emits nothing.
 */
#include "net/cookiejar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

namespace {

// True for a cookie whose expiry is already past; a session cookie has no expiry and never counts
// as a deletion.
bool isDeletion(const QNetworkCookie& cookie)
{
    return !cookie.isSessionCookie() && cookie.expirationDate() < QDateTime::currentDateTimeUtc();
}

} // namespace

CookieJar::CookieJar(QObject* parent) : QNetworkCookieJar(parent) {}

CookieJar& CookieJar::instance()
{
    // Made once under the static-local rule and never deleted, so every caller gets the same jar.
    static CookieJar* const jar = [] {
        auto* created = new CookieJar;
        // Whoever asks first, the jar belongs to the thread of the windows.
        if (QCoreApplication* app = QCoreApplication::instance(); app && created->thread() != app->thread())
            created->moveToThread(app->thread());
        return created;
    }();
    return *jar;
}

QByteArray CookieJar::headerFromCookies(const QList<QNetworkCookie>& cookies)
{
    QByteArray header;
    for (const QNetworkCookie& cookie : cookies) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return header;
}

QList<QNetworkCookie> CookieJar::parseSetCookieValues(const QList<QByteArray>& setCookieValues)
{
    QList<QNetworkCookie> cookies;
    for (const QByteArray& value : setCookieValues)
        cookies += QNetworkCookie::parseCookies(value);
    return cookies;
}

QByteArray CookieJar::cookieHeaderFor(const QUrl& url) const
{
    Q_ASSERT(thread() == QThread::currentThread());
    // cookiesForUrl matches domain, path, secure flag and expiry, longest path first.
    return headerFromCookies(cookiesForUrl(url));
}

void CookieJar::storeFromResponse(const QUrl& url, const QList<QByteArray>& setCookieValues)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // Defaults for domain and path, the domain check and the expiry rule apply per cookie;
    // insertCookie below does the storing.
    setCookiesFromUrl(parseSetCookieValues(setCookieValues), url);
}

void CookieJar::clear()
{
    // The cookies are taken before the store is emptied, so that each one can still be announced
    // as removed.
    const QList<QNetworkCookie> removed = allCookies();
    setAllCookies({});
    for (const QNetworkCookie& cookie : removed)
        emit cookieRemoved(cookie);
}

// Identity is name, domain and path (hasSameIdentifier). Returns true when the cookie is stored or
// is already held unchanged, and false for a deletion. For example, a cookie that expired
// yesterday removes a held cookie of the same identity, emits cookieRemoved and returns false.
bool CookieJar::insertCookie(const QNetworkCookie& cookie)
{
    QList<QNetworkCookie> cookies = allCookies();
    const auto it = std::find_if(cookies.begin(), cookies.end(),
                                 [&](const QNetworkCookie& c) { return c.hasSameIdentifier(cookie); });
    const bool exists = it != cookies.end();

    if (isDeletion(cookie)) {
        // An answer deletes a cookie by sending it already expired.
        if (!exists)
            return false;
        const QNetworkCookie removed = *it;
        cookies.erase(it);
        setAllCookies(cookies);
        emit cookieRemoved(removed);
        return false;
    }

    if (exists) {
        if (*it == cookie)
            return true; // nothing changes, so nobody needs to hear of it
        *it = cookie;
    } else {
        cookies.append(cookie);
    }
    setAllCookies(cookies);
    emit cookieAdded(cookie);
    return true;
}

// Replaces only a cookie the jar already holds. An expired one passed here is removed through
// insertCookie, yet true is still returned.
bool CookieJar::updateCookie(const QNetworkCookie& cookie)
{
    const QList<QNetworkCookie> cookies = allCookies();
    const bool exists = std::any_of(cookies.begin(), cookies.end(),
                                    [&](const QNetworkCookie& c) { return c.hasSameIdentifier(cookie); });
    if (!exists)
        return false;
    insertCookie(cookie);
    return true;
}

bool CookieJar::deleteCookie(const QNetworkCookie& cookie)
{
    QList<QNetworkCookie> cookies = allCookies();
    const auto it = std::find_if(cookies.begin(), cookies.end(),
                                 [&](const QNetworkCookie& c) { return c.hasSameIdentifier(cookie); });
    if (it == cookies.end())
        return false;
    const QNetworkCookie removed = *it;
    cookies.erase(it);
    setAllCookies(cookies);
    emit cookieRemoved(removed);
    return true;
}
