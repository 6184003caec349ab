// The login window in a process of its own, so that the program never loads the browser
// engine. The program starts it at the click on "登录淘宝" and speaks with it over standard
// input and output (login/loginhelperprotocol.h); it ends when its window closes, when its
// input ends (the program is gone), or when the program says so.
//
//   ordalo-login [--parent <window id>] [--at <x>,<y>]
//
// --parent: the main window, which the login window stays above (transient-for on X11, the
// owner window on Windows); --at: the top-left corner of the login window's frame.

#include "helpercore.h"

#include "formlogin.h"

#include "login/browsercookies.h"
#include "login/loginhelperprotocol.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWindow>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;
using namespace loginhelper;

void loginhelper::sendToProgram(const QJsonObject& m)
{
    const QByteArray line = encode(m);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

namespace {

// Standard input read line by line on a thread of its own: a pipe cannot be watched by the
// event loop on every platform.
class InputReader : public QThread
{
    Q_OBJECT
public:
    using QThread::QThread;

signals:
    void lineRead(const QByteArray& line);
    void ended();

protected:
    void run() override
    {
        std::string line;
        while (std::getline(std::cin, line))
            emit lineRead(QByteArray::fromStdString(line));
        emit ended();
    }
};

// One login: the profile, the cookie traffic, the window and the program's answers.
class Helper : public QObject
{
public:
    Helper(WId parent, std::optional<QPoint> at, ExtraCommands* extra)
        : m_parent(parent), m_at(at), m_extra(extra)
    {}

    ~Helper() override
    {
        m_window.reset();
        delete m_profile; // before the browser engine shuts down
    }

    void handle(const QByteArray& line)
    {
        const std::optional<QJsonObject> m = decode(line);
        if (!m)
            return;
        const QString type = m->value(u"type"_s).toString();
        if (type == "start"_L1) {
            start(*m);
        } else if (type == "read"_L1) {
            if (m_window)
                m_window->readPage();
        } else if (type == "resume"_L1) {
            if (m_window)
                m_window->resume();
        } else if (type == "close"_L1) {
            finish();
        } else if (type == "raise"_L1) {
            if (m_window) {
                m_window->raise();
                m_window->activateWindow();
            }
        } else if (type == "cookie"_L1) {
            if (m_profile)
                changeCookie(*m);
        } else if (m_extra) {
            m_extra->handle(type, *m);
        }
    }

    void finish()
    {
        if (m_finishing)
            return;
        m_finishing = true;
        if (m_window)
            m_window->hide();
        // The store reports its last changes a moment after the page; they go out before the end.
        QTimer::singleShot(300, qApp, &QCoreApplication::quit);
    }

private:
    void changeCookie(const QJsonObject& m)
    {
        const std::optional<QNetworkCookie> c = cookieFromText(m.value(u"cookie"_s).toString());
        if (!c)
            return;
        if (m.value(u"set"_s).toBool())
            m_profile->cookieStore()->setCookie(loginmodule::cookieForBrowser(*c),
                                                loginmodule::cookieOrigin(*c));
        else
            m_profile->cookieStore()->deleteCookie(loginmodule::cookieForBrowser(*c),
                                                   loginmodule::cookieOrigin(*c));
    }

    void start(const QJsonObject& m)
    {
        if (m_profile)
            return;
        if (m.value(u"version"_s).toInt() != kProtocolVersion) {
            std::fputs("ordalo-login: the program speaks another version\n", stderr);
            QCoreApplication::exit(2);
            return;
        }
        const QString folder = m.value(u"profile"_s).toString();
        QDir().mkpath(folder);
        // The profile holds the seller's login: no one else on the machine may read it.
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A named profile keeps its cookies on disk, so a login survives a restart.
        m_profile = new QWebEngineProfile(u"ordalo"_s);
        m_profile->setPersistentStoragePath(folder);
        m_profile->setCachePath(folder + "/cache"_L1);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        QWebEngineCookieStore* store = m_profile->cookieStore();
        connect(store, &QWebEngineCookieStore::cookieAdded, this, [](const QNetworkCookie& c) {
            sendToProgram(message(u"cookie"_s, {{u"set"_s, true}, {u"cookie"_s, cookieText(c)}}));
        });
        connect(store, &QWebEngineCookieStore::cookieRemoved, this, [](const QNetworkCookie& c) {
            sendToProgram(message(u"cookie"_s, {{u"set"_s, false}, {u"cookie"_s, cookieText(c)}}));
        });
        for (const QJsonValue& v : m.value(u"cookies"_s).toArray()) {
            if (const std::optional<QNetworkCookie> c = cookieFromText(v.toString()))
                store->setCookie(loginmodule::cookieForBrowser(*c), loginmodule::cookieOrigin(*c));
        }
        store->loadAllCookies();

        m_window = std::make_unique<FormLogin>(m_profile, m.value(u"caFile"_s).toString());
        connect(m_window.get(), &FormLogin::pageLoaded, this, [](const QString& address) {
            sendToProgram(message(u"loaded"_s, {{u"address"_s, address}}));
        });
        connect(m_window.get(), &FormLogin::pageRead, this,
                [](const QString& address, const QString& text, const std::optional<QString>& token) {
                    sendToProgram(
                        message(u"page"_s, {{u"address"_s, address},
                                            {u"text"_s, text},
                                            {u"token"_s, token ? QJsonValue(*token) : QJsonValue()}}));
                });
        connect(m_window.get(), &QDialog::finished, this, [this] { finish(); });
        if (m_extra)
            m_extra->windowMade(*m_window, *m_window->page());
        place();
        m_window->navigate(m.value(u"address"_s).toString());
        m_window->installEventFilter(this);
        m_window->show();
        sendToProgram(message(u"shown"_s));
    }

    void place()
    {
        QRect frame(QPoint(), m_window->size());
        if (m_at) {
            frame.moveTopLeft(*m_at);
        } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            frame.moveCenter(screen->availableGeometry().center());
        }
        m_window->move(frame.topLeft());
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window system hears of the transient parent when the window is mapped, which
        // comes right after this event; set earlier, showing the window would replace it.
        if (event->type() == QEvent::Show && watched == m_window.get())
            holdAbove();
        return false;
    }

    // Above the program's window: its window system learns that the login window belongs to it
    // (on X11 WM_TRANSIENT_FOR, on Windows the owner window).
    void holdAbove()
    {
        if (!m_parent || !m_window->windowHandle())
            return;
        if (!m_foreignParent)
            m_foreignParent.reset(QWindow::fromWinId(m_parent));
        if (m_foreignParent)
            m_window->windowHandle()->setTransientParent(m_foreignParent.get());
    }

    WId m_parent;
    std::optional<QPoint> m_at;
    ExtraCommands* m_extra;
    QWebEngineProfile* m_profile = nullptr;
    std::unique_ptr<FormLogin> m_window;
    std::unique_ptr<QWindow> m_foreignParent;
    bool m_finishing = false;
};

int run(int argc, char** argv, ExtraCommands* extra)
{
    QApplication app(argc, argv);
    WId parent = 0;
    std::optional<QPoint> at;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--parent"_L1) {
            parent = WId(args[i + 1].toULongLong());
        } else if (args[i] == "--at"_L1) {
            const QStringList xy = args[i + 1].split(u',');
            if (xy.size() == 2)
                at = QPoint(xy[0].toInt(), xy[1].toInt());
        }
    }

    sendToProgram(message(u"hello"_s, {{u"version"_s, kProtocolVersion}}));
    auto helper = std::make_unique<Helper>(parent, at, extra);
    // Never deleted: it waits on input that may never come, and the process ends around it.
    static InputReader* const input = new InputReader;
    QObject::connect(input, &InputReader::lineRead, helper.get(),
                     [&](const QByteArray& line) { helper->handle(line); });
    // The program is gone, or has let go of this login: nothing waits for the window any more.
    QObject::connect(input, &InputReader::ended, &app, [] { QCoreApplication::exit(0); });
    input->start();
    QTimer alive;
    QObject::connect(&alive, &QTimer::timeout, [] { sendToProgram(message(u"alive"_s)); });
    alive.start(1000);

    const int code = app.exec();
    alive.stop();
    // The profile goes before the browser engine, and the engine with the application object.
    helper.reset();
    return code;
}

} // namespace

void loginhelper::helperMain(int argc, char** argv, ExtraCommands* extra)
{
    // The browser engine draws through OpenGL contexts shared from the start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const int code = run(argc, argv, extra);
    std::fflush(stdout);
    // The reading thread may still wait on the input: the process ends without unwinding the
    // standard streams under it.
    std::_Exit(code);
}

#include "helpercore.moc"
