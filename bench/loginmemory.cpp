// Memory before and after the login window, in the program's own set-up: the main window
// loaded and shown against the in-process sandbox, then "登录淘宝" clicked, the login page
// loaded in the helper's window, the window closed again. The browser engine lives in the
// helper program (its tests' entry: the shipped core, which there also answers a grab of its
// window): this process never loads it. Also checks that the page really drew, and counts the
// browser processes left.
//
//   ordalo-bench-login
//
// Prints "key value" lines.
#include "benchkit.h"
#include "login/logincontroller.h"
#include "login/loginhelper.h"
#include "login/loginhelperprotocol.h"
#include "sandbox/sandbox.h"
#include "shell/formmain.h"
#include "support/overrides.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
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

// Processes below this one, at any depth, that belong to the browser: the helper and the
// engine's own processes (named QtWebEngineProcess; the kernel cuts names to 15 characters).
int browserProcesses()
{
    QHash<QByteArray, QByteArray> parentOf;
    QHash<QByteArray, QByteArray> nameOf;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString& pid : entries) {
        QFile stat(u"/proc/"_s + pid + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = stat.readAll();
        const qsizetype open = all.indexOf('('), close = all.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        const QList<QByteArray> rest = all.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest[0] == "Z")
            continue;
        nameOf.insert(pid.toLatin1(), all.mid(open + 1, close - open - 1));
        parentOf.insert(pid.toLatin1(), rest[1]);
    }
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    int count = 0;
    for (auto it = nameOf.cbegin(); it != nameOf.cend(); ++it) {
        if (!it.value().startsWith("QtWebEngine") && !it.value().startsWith("ordalo-login"))
            continue;
        QByteArray p = parentOf.value(it.key());
        for (int depth = 0; depth < 16 && !p.isEmpty() && p != "0"; ++depth) {
            if (p == self) {
                ++count;
                break;
            }
            p = parentOf.value(p);
        }
    }
    return count;
}

void report(const char* key, double value)
{
    benchkit::report(key, value, 1);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    QTemporaryDir programFolder;
    QTemporaryDir profileFolder;
    const testsupport::ScopedProgramFolder folder(programFolder.path());
    QFile::link(QStringLiteral(ORDALO_LOGIN_HELPER), loginHelperPath());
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
    report("before.webengine_helpers", browserProcesses());

    // The click runs the helper and returns when it is gone; its messages say what happens.
    bool loaded = false, drawnPage = false, closed = false;
    double openedMs = -1, loadedMs = -1, drawnMs = -1;
    QElapsedTimer clock;
    std::function<void(const QJsonObject&)> send;
    QTimer grabLater;
    grabLater.setSingleShot(true);
    grabLater.setInterval(100);
    QObject::connect(&grabLater, &QTimer::timeout, [&] { send(loginhelper::message(u"grab"_s)); });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        if (send)
            send(loginhelper::message(u"closeWindow"_s)); // no page after half a minute
    });
    setLoginHelperProbeForTesting(
        [&](const QJsonObject& m, const std::function<void(const QJsonObject&)>& sender) {
            send = sender;
            const QString type = m.value(u"type"_s).toString();
            if (type == "shown"_L1 && openedMs < 0) {
                openedMs = double(clock.nsecsElapsed()) / 1e6;
            } else if (type == "loadFinished"_L1 && !loaded) {
                loaded = true;
                loadedMs = double(clock.nsecsElapsed()) / 1e6;
                grabLater.start();
            } else if (type == "grabbed"_L1) {
                // A page still blank is asked again, for a while: the first picture is the drawn one.
                if (m.value(u"drawn"_s).toBool()) {
                    drawnPage = true;
                    drawnMs = double(clock.nsecsElapsed()) / 1e6;
                    send(loginhelper::message(u"closeWindow"_s));
                    closed = true;
                } else if (clock.elapsed() < 30'000) {
                    grabLater.start();
                } else {
                    send(loginhelper::message(u"closeWindow"_s));
                    closed = true;
                }
            }
        });
    giveUp.start(30'000);
    clock.start();
    form.findChild<QPushButton*>(u"Command1"_s)->click();
    giveUp.stop();
    setLoginHelperProbeForTesting({});

    waitMs(2000);
    report("login.opened_ms", openedMs);
    report("login.loaded_ms", loadedMs);
    report("login.drawn_ms", drawnMs);
    report("login.page_loaded", loaded ? 1 : 0);
    report("login.page_drawn", drawnPage ? 1 : 0);
    report("login.closed", closed ? 1 : 0);
    report("after.rss_kib", double(statusKib("VmRSS")));
    report("after.hwm_kib", double(statusKib("VmHWM")));
    report("after.webengine_helpers", browserProcesses());
    std::fflush(stdout);
    // Not quit(): that asks the main window to close, which asks the user.
    std::_Exit(0);
}
