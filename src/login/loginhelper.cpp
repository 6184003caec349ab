#include "login/loginhelper.h"

#include "login/browsercookies.h"
#include "login/loginhelperprotocol.h"
#include "net/cookiejar.h"
#include "toolkit/log.h"
#include "toolkit/programfolder.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using namespace loginhelper;

namespace {

std::optional<LoginHelperLimits>& limitsOverride()
{
    static std::optional<LoginHelperLimits> limits;
    return limits;
}

LoginHelperProbe& probe()
{
    static LoginHelperProbe heard;
    return heard;
}

// Far more than any cookie jar holds; a larger file is not ours.
constexpr qint64 kSavedCookiesLimit = 4 << 20;

bool isLasting(const QNetworkCookie& cookie, const QDateTime& now)
{
    return !cookie.isSessionCookie() && cookie.expirationDate() > now;
}

// Keeps input away from the held window while the helper's window is open, as a modal window
// of the program's own would; a click on it brings the login window back up.
class WindowHold : public QObject
{
public:
    WindowHold(QWidget* window, std::function<void()> clicked)
        : m_window(window), m_clicked(std::move(clicked))
    {
        qApp->installEventFilter(this);
    }
    ~WindowHold() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_window || !watched->isWidgetType())
            return false;
        const QWidget* w = static_cast<QWidget*>(watched);
        if (w->window() != m_window)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_clicked();
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
            return true;
        case QEvent::Close:
            // The seller closes the login window first, as with a modal window.
            event->ignore();
            m_clicked();
            return true;
        default:
            return false;
        }
    }

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_clicked;
};

class HelperRun : public QObject
{
public:
    HelperRun(const LoginHelperSession& session, QWidget* window)
        : m_session(session), m_jar(session.jar ? *session.jar : CookieJar::instance()), m_window(window)
    {
        const LoginHelperLimits limits = limitsOverride().value_or(LoginHelperLimits{});
        m_limits = limits;
        m_silence.setSingleShot(true);
        connect(&m_silence, &QTimer::timeout, this,
                [this] { end(LoginHelperEnd::Unresponsive, u"the login helper stopped answering"_s); });
        connect(&m_process, &QProcess::readyReadStandardOutput, this, &HelperRun::readLines);
        connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            readLines();
            if (status == QProcess::NormalExit && code == 0 && m_shown)
                end(LoginHelperEnd::Closed, {});
            else
                end(LoginHelperEnd::Crashed, u"the login helper ended (%1 %2)"_s
                                                 .arg(status == QProcess::NormalExit ? u"code"_s : u"crash"_s)
                                                 .arg(code));
        });
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                end(LoginHelperEnd::Missing, m_process.errorString());
        });
        CookieJar& jar = m_jar;
        connect(&jar, &CookieJar::cookieAdded, this,
                [this](const QNetworkCookie& c) { jarChanged(c, true); });
        connect(&jar, &CookieJar::cookieRemoved, this,
                [this](const QNetworkCookie& c) { jarChanged(c, false); });
    }

    ~HelperRun() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    LoginHelperEnd run(QString* failure)
    {
        const QString program = loginHelperPath();
        if (!QFile::exists(program)) {
            *failure = program + u": not found"_s;
            return LoginHelperEnd::Missing;
        }
        QStringList arguments;
        if (m_window) {
            arguments << u"--parent"_s << QString::number(quintptr(m_window->window()->winId()));
            // Where the window of the program's own would have gone: the middle of the main
            // window's screen.
            if (const QScreen* screen = m_window->screen()) {
                QRect frame(QPoint(), QSize(329, 221));
                frame.moveCenter(screen->availableGeometry().center());
                arguments << u"--at"_s << u"%1,%2"_s.arg(frame.x()).arg(frame.y());
            }
        }
        const QList<QNetworkCookie> jarBefore = m_jar.everyCookie();
        // Its complaints go where the program's go.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        m_silence.start(m_limits.hello);
        const WindowHold hold(m_window, [this] { send(message(u"raise"_s)); });
        if (!m_ended)
            m_loop.exec();
        // Only a login that counted keeps what the browser brought: otherwise another account's
        // cookies would go out with the earlier shop's sid and token.
        if (!m_counted)
            restoreJar(jarBefore);
        *failure = m_failure;
        return m_end;
    }

private:
    void send(const QJsonObject& m)
    {
        if (m_process.state() == QProcess::Running)
            m_process.write(encode(m));
    }

    void end(LoginHelperEnd how, const QString& failure)
    {
        if (m_ended)
            return;
        m_ended = true;
        m_end = how;
        m_failure = failure;
        m_silence.stop();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        m_loop.quit();
    }

    void readLines()
    {
        // The bytes are taken as they come and only the new ones are searched for a line's end,
        // so that a long line costs its length once, not once per piece of it.
        while (!m_ended) {
            const QByteArray piece = m_process.readAllStandardOutput();
            if (piece.isEmpty())
                return;
            qsizetype from = 0;
            for (qsizetype newline; !m_ended && (newline = piece.indexOf('\n', from)) >= 0;
                 from = newline + 1) {
                m_partLine.append(piece.constData() + from, newline - from);
                if (lineTooLong())
                    return;
                handle(std::exchange(m_partLine, {}));
            }
            if (m_ended)
                return;
            m_partLine.append(piece.constData() + from, piece.size() - from);
            if (lineTooLong())
                return;
        }
    }

    // A line longer than any message is the helper's fault, whether or not its end ever comes.
    bool lineTooLong()
    {
        if (m_partLine.size() <= m_limits.lineBytes)
            return false;
        m_partLine.clear();
        end(LoginHelperEnd::Unresponsive,
            u"the login helper sent a line longer than %1 bytes"_s.arg(m_limits.lineBytes));
        return true;
    }

    void handle(const QByteArray& line)
    {
        const std::optional<QJsonObject> m = decode(line);
        if (!m)
            return;
        if (probe())
            probe()(*m, [this](const QJsonObject& own) { send(own); });
        if (m_ended || !isHelperMessage(*m))
            return;
        // Only a message of the protocol is a sign of life: a helper stuck writing anything
        // else is as hung as a silent one.
        m_silence.start(m_limits.silence);
        const QString type = m->value(u"type"_s).toString();
        if (!m_greeted) {
            if (type != "hello"_L1 || m->value(u"version"_s).toInt() != kProtocolVersion) {
                end(LoginHelperEnd::OtherVersion,
                    u"the login helper speaks version %1, not %2"_s.arg(m->value(u"version"_s).toInt())
                        .arg(kProtocolVersion));
                return;
            }
            m_greeted = true;
            QJsonArray cookies;
            for (const QNetworkCookie& c : m_jar.everyCookie())
                cookies.append(cookieText(c));
            send(message(u"start"_s, {{u"version"_s, kProtocolVersion},
                                      {u"address"_s, m_session.startAddress},
                                      {u"caFile"_s, m_session.trustedCaFile},
                                      {u"profile"_s, m_session.profileFolder},
                                      {u"cookies"_s, cookies}}));
            return;
        }
        if (type == "shown"_L1) {
            m_shown = true;
        } else if (type == "cookie"_L1) {
            if (const std::optional<QNetworkCookie> c = cookieFromText(m->value(u"cookie"_s).toString()))
                browserChanged(*c, m->value(u"set"_s).toBool());
        } else if (type == "loaded"_L1) {
            switch (m_session.classify(m->value(u"address"_s).toString())) {
            case LoginPageKind::ShopView:
                send(message(u"read"_s));
                break;
            case LoginPageKind::NoShop:
                m_session.noShop();
                m_counted = true;
                send(message(u"close"_s));
                break;
            case LoginPageKind::Ignore:
                break;
            }
        } else if (type == "page"_L1) {
            const QJsonValue token = m->value(u"token"_s);
            const std::optional<QString> tokenValue =
                token.isString() ? std::optional<QString>(token.toString()) : std::nullopt;
            // The page's address is judged again: only a shop view page is captured.
            const bool captured =
                m_session.classify(m->value(u"address"_s).toString()) == LoginPageKind::ShopView &&
                m_session.capture(m->value(u"text"_s).toString(), tokenValue);
            m_counted = m_counted || captured;
            send(message(captured ? u"close"_s : u"resume"_s));
        }
    }

    // The jar as it was: what came since goes, what went since comes back.
    void restoreJar(const QList<QNetworkCookie>& before)
    {
        CookieJar& jar = m_jar;
        QScopedValueRollback guard(m_fromBrowser, true);
        for (const QNetworkCookie& c : jar.everyCookie()) {
            if (std::none_of(before.begin(), before.end(),
                             [&](const QNetworkCookie& b) { return b.hasSameIdentifier(c); }))
                jar.deleteCookie(c);
        }
        for (const QNetworkCookie& c : before)
            jar.insertCookie(c);
    }

    void jarChanged(const QNetworkCookie& cookie, bool set)
    {
        if (m_fromBrowser || !m_greeted)
            return;
        send(message(u"cookie"_s, {{u"set"_s, set}, {u"cookie"_s, cookieText(cookie)}}));
    }

    void browserChanged(const QNetworkCookie& cookie, bool set)
    {
        CookieJar& jar = m_jar;
        const QList<QNetworkCookie> held = jar.everyCookie();
        QScopedValueRollback guard(m_fromBrowser, true);
        if (set) {
            if (std::none_of(held.begin(), held.end(),
                             [&](const QNetworkCookie& h) { return loginmodule::sameCookie(h, cookie); }))
                jar.insertCookie(cookie);
            return;
        }
        // The store reports an overwrite as the old cookie removed, then the new one added; when
        // the jar made that change it holds the new value already, and keeps it.
        for (const QNetworkCookie& h : held) {
            if (h.hasSameIdentifier(cookie) && h.value() == cookie.value()) {
                jar.deleteCookie(h);
                return;
            }
        }
    }

    const LoginHelperSession& m_session;
    CookieJar& m_jar; // the shop's: what the browser brings goes there, and nowhere else
    QPointer<QWidget> m_window;
    LoginHelperLimits m_limits;
    QProcess m_process;
    QTimer m_silence;
    QByteArray m_partLine; // the helper's line so far, until its end arrives
    QEventLoop m_loop;
    bool m_greeted = false;
    bool m_shown = false;
    bool m_counted = false; // a capture, or the no-shop page: the login replaced the earlier one
    bool m_ended = false;
    bool m_fromBrowser = false; // the jar's echo of a browser change is not sent back
    LoginHelperEnd m_end = LoginHelperEnd::Closed;
    QString m_failure;
};

} // namespace

QString loginHelperPath()
{
#ifdef Q_OS_WIN
    return toolkit::programFolder() + "/ordalo-login.exe"_L1;
#else
    return toolkit::programFolder() + "/ordalo-login"_L1;
#endif
}

void setLoginHelperProbeForTesting(LoginHelperProbe heard)
{
    probe() = std::move(heard);
}

void setLoginHelperLimitsForTesting(const std::optional<LoginHelperLimits>& limits)
{
    limitsOverride() = limits;
}

LoginHelperEnd runLoginHelper(const LoginHelperSession& session, QWidget* window, QString* failure)
{
    HelperRun run(session, window);
    return run.run(failure);
}

void takeSavedCookies(const QString& file, CookieJar& jar)
{
    QFile saved(file);
    if (!saved.open(QIODevice::ReadOnly))
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A cookie of this run is newer than the one kept from the last.
    const QList<QNetworkCookie> held = jar.everyCookie();
    // One cookie per line, as Set-Cookie text with its domain; nothing else is trusted.
    for (const QByteArray& line : saved.read(kSavedCookiesLimit).split('\n')) {
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(line)) {
            if (!isLasting(cookie, now) || cookie.domain().isEmpty() || cookie.path().isEmpty())
                continue;
            if (std::none_of(held.begin(), held.end(),
                             [&](const QNetworkCookie& h) { return h.hasSameIdentifier(cookie); }))
                jar.insertCookie(cookie);
        }
    }
}

bool saveLastingCookies(const QString& file, const CookieJar& jar)
{
    QByteArray text;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QNetworkCookie& cookie : jar.everyCookie()) {
        if (isLasting(cookie, now))
            text += cookie.toRawForm(QNetworkCookie::Full) + '\n';
    }
    return loginmodule::writeSavedCookies(file, text);
}
