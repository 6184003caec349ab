#pragma once

#include "login/logincapture.h"
#include "net/cookiejar.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QJsonObject;
class QWidget;

// The login window's process ("ordalo-login" beside the program), as the program runs it: one
// run per click on "登录淘宝". The helper shows the page; what is read from it and when the
// window closes is decided here, through the callbacks.
struct LoginHelperSession
{
    QString startAddress;
    QString trustedCaFile; // a PEM file of authorities accepted besides the system's; empty: none
    QString profileFolder; // the browser's persistent profile
    // The jar of the shop that logs in: its cookies go to the browser, the browser's come back
    // into it. Null: the program's.
    CookieJar* jar = nullptr;
    std::function<LoginPageKind(const QString& address)> classify;
    // False: the page was no shop page after all; the window stays open.
    std::function<bool(const QString& pageText, const std::optional<QString>& token)> capture;
    std::function<void()> noShop;
};

enum class LoginHelperEnd
{
    Closed,       // the window closed, by the seller or after a capture
    Missing,      // no helper beside the program, or it could not be started
    OtherVersion, // a helper of another release
    Crashed,      // it ended without its window having closed (a crash, a kill)
    Unresponsive, // it stopped answering and was ended
};

// Where the helper lies: the program folder, under the name of the platform's executables.
QString loginHelperPath();

// How long a helper may stay silent (it reports every second) before it counts as hung, and
// how long a line of it may grow. Only a message of the protocol breaks a silence: lines of
// anything else are no sign of life.
struct LoginHelperLimits
{
    std::chrono::milliseconds hello{30'000};   // from the start to its greeting
    std::chrono::milliseconds silence{30'000}; // between two messages after that
    // The largest message is a "page" line with the whole shop page: a few hundred KiB as the
    // marketplace writes it. 64 MiB is a hundred times that, and twice the most the program's
    // own client reads of any answer (32 MiB), so no real message comes near it. A line that
    // passes it is no message, and keeping it until the silence ends the helper would let a
    // broken helper take the program's memory (a pipe moves hundreds of MiB a second).
    qsizetype lineBytes = 64 * 1024 * 1024;
};
void setLoginHelperLimitsForTesting(const std::optional<LoginHelperLimits>& limits);

// Tests and benchmarks act as the seller in the helper's window (its build with test messages):
// `heard` gets every message of the helper, with a way to send it messages of their own.
using LoginHelperProbe =
    std::function<void(const QJsonObject& message, const std::function<void(const QJsonObject&)>& send)>;
void setLoginHelperProbeForTesting(LoginHelperProbe heard);

// Runs the helper with `window` held (no input reaches it, its window stays below the login
// window) and returns once the helper is gone. Cookies go both ways while it runs: the jar's to
// the browser, and each cookie the browser reports into the jar, always before the page that
// followed it is captured. The jar keeps them only when the login counted (a capture, or the
// no-shop page); otherwise it ends as it was before the run, so that no other account's login
// sits beside the earlier shop's session. failure: a line for the log when the run did not
// end Closed.
LoginHelperEnd runLoginHelper(const LoginHelperSession& session, QWidget* window, QString* failure);

// The jar's lasting cookies, kept between runs in a file of the browser's profile (the browser
// keeps its own, but does not report them when it reads them back). take: the file's cookies
// go into the jar, where the jar holds none of the same name, domain and path.
void takeSavedCookies(const QString& file, CookieJar& jar = CookieJar::instance());
bool saveLastingCookies(const QString& file, const CookieJar& jar = CookieJar::instance());
