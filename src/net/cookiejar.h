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
    // The program uses instance(); a jar of its own is for tests of this class.
    explicit CookieJar(QObject* parent = nullptr);

    // Created on first use and kept on the application's thread: only that thread may use it.
    static CookieJar& instance();

    // The Cookie header value a browser would send to this address ("" when none).
    QByteArray cookieHeaderFor(const QUrl& url) const;
    // Stores the Set-Cookie values of an answer from this address.
    void storeFromResponse(const QUrl& url, const QList<QByteArray>& setCookieValues);

    QList<QNetworkCookie> everyCookie() const { return allCookies(); }
    void clear();

    // What a browser sends for these cookies, most specific path first: "a=1; b=2".
    static QByteArray headerFromCookies(const QList<QNetworkCookie>& cookies);
    // Every cookie of these Set-Cookie values, in order.
    static QList<QNetworkCookie> parseSetCookieValues(const QList<QByteArray>& setCookieValues);

    bool insertCookie(const QNetworkCookie& cookie) override;
    bool updateCookie(const QNetworkCookie& cookie) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;

signals:
    void cookieAdded(const QNetworkCookie& cookie);   // new or replacing one of the same identity
    void cookieRemoved(const QNetworkCookie& cookie); // deleted or expired
};
