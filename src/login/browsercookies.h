#pragma once

// How the program's cookies map onto the browser's store. Header-only and stateless, so the
// login module and the program's tests use the same rules without sharing compiled code.

#include <QDateTime>
#include <QNetworkCookie>
#include <QUrl>

namespace loginmodule {

// A cookie bound to one host carries that host as its domain, without a leading dot (the
// browser's store reports host cookies that way, and the jar keeps them so).
inline bool isHostOnly(const QNetworkCookie& cookie)
{
    return !cookie.domain().startsWith(u'.');
}

// The address a cookie belongs to: the store checks a cookie against it, and deletes by it.
// A secure cookie is only accepted from, and only matched by, an https address.
inline QUrl cookieOrigin(const QNetworkCookie& cookie)
{
    QString host = cookie.domain();
    if (host.startsWith(u'.'))
        host.remove(0, 1);
    QUrl url;
    url.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    url.setPath(cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path());
    return url;
}

// The store turns any domain it is given into a domain cookie; a host cookie has to go in
// without one, with its origin beside it.
inline QNetworkCookie cookieForBrowser(const QNetworkCookie& cookie)
{
    QNetworkCookie c = cookie;
    if (isHostOnly(c))
        c.setDomain(QString());
    return c;
}

// Equal as far as a request can tell: name, domain, path, value, flags, and the expiry to the
// second (the store keeps finer times than the Set-Cookie text carries).
inline bool sameCookie(const QNetworkCookie& a, const QNetworkCookie& b)
{
    if (!a.hasSameIdentifier(b) || a.value() != b.value() || a.isSecure() != b.isSecure() ||
        a.isHttpOnly() != b.isHttpOnly() || a.isSessionCookie() != b.isSessionCookie())
        return false;
    return a.isSessionCookie() ||
           a.expirationDate().toSecsSinceEpoch() == b.expirationDate().toSecsSinceEpoch();
}

} // namespace loginmodule
