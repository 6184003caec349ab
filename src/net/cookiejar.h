#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

// The program's one cookie store. The HTTP client reads and writes it; the embedded
// browser is kept in step with it through the change signals.
class CookieJar : public QNetworkCookieJar
{
    Q_OBJECT
public:
    static CookieJar& instance();

    // The Cookie header value a browser would send to this address ("" when none).
    QByteArray cookieHeaderFor(const QUrl& url) const;
    // Stores the Set-Cookie values of an answer from this address.
    void storeFromResponse(const QUrl& url, const QList<QByteArray>& setCookieValues);

    QList<QNetworkCookie> everyCookie() const { return allCookies(); }
    void clear();

    bool insertCookie(const QNetworkCookie& cookie) override;
    bool updateCookie(const QNetworkCookie& cookie) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;

signals:
    void cookieAdded(const QNetworkCookie& cookie);   // new or replacing one of the same identity
    void cookieRemoved(const QNetworkCookie& cookie); // deleted or expired
};
