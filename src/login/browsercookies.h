#pragma once

// How the program's cookies map onto the browser's store. Header-only and stateless, so the
// login helper and the program (and its tests) use the same rules without sharing compiled code.

#include <QByteArray>
#include <QDateTime>
#include <QLockFile>
#include <QNetworkCookie>
#include <QSaveFile>
#include <QString>
#include <QUrl>
#include <chrono>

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

// Replaces the file of saved cookies as a whole. The text goes to a temporary file that takes
// the file's name only once complete, so a crash or a full disk never leaves it half-written,
// and a lock file beside it keeps two copies of the program from saving at the same time. On
// any failure the file keeps what it held.
inline bool writeSavedCookies(const QString& path, const QByteArray& text,
                              std::chrono::milliseconds lockWait = std::chrono::seconds(5))
{
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(lockWait))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The folder is the user's alone already; the file says so too.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace loginmodule
