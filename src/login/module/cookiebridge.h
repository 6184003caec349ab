#pragma once

#include "login/loginmodule.h"

#include <QObject>
#include <QString>

class QWebEngineCookieStore;

// Keeps the browser's cookie store and the program's jar in step, both ways. The store
// answers later and reports every change it makes, our own included, so each side checks
// whether the other already holds a change before passing it on: no change goes round twice.
class CookieBridge : public QObject
{
    Q_OBJECT
public:
    // savedCookiesFile: where the lasting cookies are kept between runs.
    CookieBridge(QWebEngineCookieStore* store, loginmodule::CookieJarHost* jar,
                 const QString& savedCookiesFile, QObject* parent);

    // Takes the lasting cookies of the last run into the jar, hands the jar's cookies to the
    // browser, then asks the browser to report what it holds.
    void start();
    // Keeps the jar's lasting cookies for the next run. The browser keeps its own on disk but
    // does not report them when it reads them back, so the jar keeps a copy of its own.
    bool save() const;

    void jarCookieAdded(const QNetworkCookie& cookie);
    void jarCookieRemoved(const QNetworkCookie& cookie);

private:
    void browserCookieAdded(const QNetworkCookie& cookie);
    void browserCookieRemoved(const QNetworkCookie& cookie);

    QWebEngineCookieStore* m_store;
    loginmodule::CookieJarHost* m_jar;
    QString m_savedCookiesFile;
    bool m_fromBrowser = false; // the jar's echo of a browser change is not sent back
};
