#pragma once

// The boundary between the program and its login module (the shared library "ordalo-login",
// which alone links Qt WebEngine). Only virtual calls cross it: the module must never run
// code of the program's static libraries on the program's objects, since each side holds
// its own copy of that code and of its static state.

#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <optional>

class QObject;
class QWidget;

namespace loginmodule {

// Raised whenever a virtual below changes, so that a stale module is refused, not called.
inline constexpr int kInterfaceVersion = 3;

// The name of the module's one exported entry, and its type.
inline constexpr char kEntryName[] = "ordaloLoginModule";

enum class PageKind
{
    Ignore,
    ShopView,
    NoShop,
};

// The program's cookie jar, as the module sees it.
class CookieJarHost
{
public:
    virtual QList<QNetworkCookie> jarCookies() const = 0;
    virtual void jarStore(const QNetworkCookie& cookie) = 0; // insert or replace
    virtual void jarRemove(const QNetworkCookie& cookie) = 0;

protected:
    ~CookieJarHost() = default;
};

// One click of "登录淘宝", as the module sees it.
class LoginSession
{
public:
    virtual QString startAddress() const = 0;
    virtual PageKind classify(const QString& address) const = 0;
    // token: the value of the page's token field, or nothing when it could not be read.
    // False when the page was no shop page after all (no sid): nothing was taken from it, and
    // the window stays open as at any other page.
    virtual bool capture(const QString& pageText, const std::optional<QString>& token) = 0;
    virtual void noShop() = 0;
    // A PEM file of authorities whose certificates the browser accepts besides the system's
    // (the settings' CaFile, made absolute); empty: the system's alone.
    virtual QString trustedCaFile() const = 0;

protected:
    ~LoginSession() = default;
};

class LoginModule
{
public:
    // Creates the persistent browser profile in profileFolder on the first call and from then
    // on keeps its cookie store and the jar in step; later calls change nothing.
    virtual void startBrowser(CookieJarHost* jar, const QString& profileFolder) = 0;
    // The jar changed: the module passes it on to the browser.
    virtual void jarCookieAdded(const QNetworkCookie& cookie) = 0;
    virtual void jarCookieRemoved(const QNetworkCookie& cookie) = 0;
    // Shows a fresh login window modally; returns when it is gone.
    virtual void runLogin(LoginSession* session, QWidget* parent) = 0;
    // The QWebEngineProfile, for tests that browse with it; null before startBrowser.
    virtual QObject* browserProfile() = 0;

protected:
    ~LoginModule() = default;
};

// The exported entry: the module's one instance, or null when it was built for another
// interface version.
using EntryFunction = LoginModule* (*)(int interfaceVersion);

} // namespace loginmodule
