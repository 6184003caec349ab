// Memory before and after the login window, in the program's own set-up: the main window
// loaded and shown against the in-process sandbox, then "登录淘宝" clicked, the login page
// loaded in the browser, the window closed again. The browser engine is loaded at that
// click only (this executable does not link it, like the program). Also checks that the page
// really drew: the shared OpenGL context is made at the click, not at start.
//
//   ordalo-bench-login [--share-at-start]
//
// --share-at-start sets Qt::AA_ShareOpenGLContexts before the application object, as the
// program did before, for comparison. Prints "key value" lines.
#include "benchkit.h"
#include "login/logincontroller.h"
#include "sandbox/sandbox.h"
#include "shell/formmain.h"
#include "support/overrides.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace Qt::StringLiterals;
using benchkit::waitMs;

namespace {

long statusKib(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

int webEngineHelpers()
{
    // Children of this process named QtWebEngineProcess (the zygote and the renderers below
    // it are counted through their parent chain only at the first level; one is enough).
    int count = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString& pid : entries) {
        QFile stat(u"/proc/"_s + pid + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = stat.readAll();
        const qsizetype open = all.indexOf('('), close = all.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        const QByteArray name = all.mid(open + 1, close - open - 1);
        const QList<QByteArray> rest = all.mid(close + 2).split(' ');
        if (name.startsWith("QtWebEngine") && rest.size() > 1 && rest[1] == self.toLatin1())
            ++count;
    }
    return count;
}

void report(const char* key, double value)
{
    benchkit::report(key, value, 1);
}

QWidget* loginWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "FormLogin"_L1 && w->isVisible())
            return w;
    return nullptr;
}

// Whether a picture holds more than one colour in its middle: a drawn page, not a blank one.
bool drawn(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRect middle =
        image.rect().adjusted(image.width() / 8, image.height() / 8, -image.width() / 8, -image.height() / 8);
    const QRgb first = image.pixel(middle.topLeft());
    for (int y = middle.top(); y < middle.bottom(); y += 3)
        for (int x = middle.left(); x < middle.right(); x += 3)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

// Hears the view's loadFinished(bool) through the string-based connection.
class LoadSpy : public QObject
{
    Q_OBJECT
public slots:
    void onLoadFinished(bool) { emit loadFinished(); }
signals:
    void loadFinished();
};

} // namespace

int main(int argc, char* argv[])
{
    const bool shareAtStart = argc > 1 && std::strcmp(argv[1], "--share-at-start") == 0;
    if (shareAtStart)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    QTemporaryDir programFolder;
    QTemporaryDir profileFolder;
    const QString module = QStringLiteral(ORDALO_LOGIN_MODULE);
    QFile::link(module, programFolder.filePath(QFileInfo(module).fileName()));
    const testsupport::ScopedProgramFolder folder(programFolder.path());
    LoginController::setBrowserProfileFolderForTesting(profileFolder.path());

    sandbox::Sandbox sb;
    if (!sb.start(sandbox::Options::anyPorts()))
        qFatal("sandbox: %s", qPrintable(sb.errorText()));
    const testsupport::ScopedSettings settings(sb.settings());

    FormMain form;
    form.Load();
    form.show();
    waitMs(1500);
    report("before.rss_kib", double(statusKib("VmRSS")));
    report("before.hwm_kib", double(statusKib("VmHWM")));
    report("before.webengine_helpers", webEngineHelpers());

    // The click opens the login window modally and returns when it is gone; timers watch it.
    // The view's loadFinished is found by name: this executable does not link the engine.
    bool loaded = false, drawnPage = false, closed = false;
    double openedMs = -1, loadedMs = -1;
    QElapsedTimer clock;
    LoadSpy spy;
    QTimer grabLater;
    grabLater.setSingleShot(true);
    QObject::connect(&grabLater, &QTimer::timeout, [&] {
        if (QWidget* w = loginWindow()) {
            drawnPage = drawn(w->grab().toImage());
            w->close();
            closed = true;
        }
    });
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* w = loginWindow();
        if (!w)
            return;
        if (openedMs < 0) {
            openedMs = double(clock.nsecsElapsed()) / 1e6;
            for (QObject* child : w->findChildren<QObject*>()) {
                if (child->metaObject()->indexOfSignal("loadFinished(bool)") < 0)
                    continue;
                QObject::connect(child, SIGNAL(loadFinished(bool)), &spy, SLOT(onLoadFinished(bool)));
            }
        }
        if (!loaded && !grabLater.isActive() && clock.elapsed() > 30'000) {
            w->close(); // no page after half a minute
            closed = true;
        }
    });
    // The page gets a moment to draw after it has loaded.
    grabLater.setInterval(1500);
    QObject::connect(&spy, &LoadSpy::loadFinished, [&] {
        loaded = true;
        loadedMs = double(clock.nsecsElapsed()) / 1e6;
        grabLater.start();
    });
    watch.start();
    clock.start();
    form.findChild<QPushButton*>(u"Command1"_s)->click();
    watch.stop();

    waitMs(2000);
    report("login.opened_ms", openedMs);
    report("login.loaded_ms", loadedMs);
    report("login.page_loaded", loaded ? 1 : 0);
    report("login.page_drawn", drawnPage ? 1 : 0);
    report("login.closed", closed ? 1 : 0);
    report("after.rss_kib", double(statusKib("VmRSS")));
    report("after.hwm_kib", double(statusKib("VmHWM")));
    report("after.webengine_helpers", webEngineHelpers());
    std::fflush(stdout);
    // Not quit(): that asks the main window to close, which asks the user.
    std::_Exit(0);
}

#include "loginmemory.moc"
