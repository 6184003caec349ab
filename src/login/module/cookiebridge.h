#pragma once

#include "login/loginmodule.h"

#include <QObject>

class QWebEngineCookieStore;

// Keeps the browser's cookie store and the program's jar in step, both ways. The store
// answers later and reports every change it makes, our own included, so each side checks
// whether the other already holds a change before passing it on: no change goes round twice.
class CookieBridge : public QObject
{
    Q_OBJECT
public:
    CookieBridge(QWebEngineCookieStore* store, loginmodule::CookieJarHost* jar, QObject* parent);

    // Hands the jar's cookies to the browser, then has the browser report what it holds.
    void start();

    void jarCookieAdded(const QNetworkCookie& cookie);
    void jarCookieRemoved(const QNetworkCookie& cookie);

private:
    void browserCookieAdded(const QNetworkCookie& cookie);
    void browserCookieRemoved(const QNetworkCookie& cookie);

    QWebEngineCookieStore* m_store;
    loginmodule::CookieJarHost* m_jar;
    bool m_fromBrowser = false; // the jar's echo of a browser change is not sent back
};
