// Where the program's start goes: the steps of Main() one by one, timed in-process, with the
// same steps of an empty window beside them. One start per process (the first start of a
// process is what a user sees); scripts/bench runs it repeatedly and takes medians.
//
//   ordalo-bench-startphases ordalo|empty|filled
//
// "filled" goes on after the first paint until the catalogue's start-up reads (the
// recommended list and the custom-template page) have filled their parts, and marks that.
// Run it from a program folder that holds an ordalo.ini pointing at a running sandbox.
// Prints "phase milliseconds" lines; times are from process start (the kernel's start time
// of the process), so the dynamic loader's share is in the first line.
#include "shell/formmain.h"
#include "shell/global.h"
#include "shell/startup.h"
#include "toolkit/programfolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds since the process started, from the kernel's start time and the boot clock.
double sinceProcessStart()
{
    std::ifstream in("/proc/self/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) {
    }
    const double startTicks = std::strtod(field.c_str(), nullptr); // field 22: starttime
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double g_base = 0; // process age when the timer started
QElapsedTimer g_timer;

void mark(const char* phase)
{
    std::printf("%s %.2f\n", phase, g_base + double(g_timer.nsecsElapsed()) / 1e6);
    std::fflush(stdout);
}

// Marks the first paint of a window, and the moment the event loop is idle after it.
class FirstPaint : public QObject
{
public:
    bool exitWhenIdle = true;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, [this] {
                mark("painted");
                QTimer::singleShot(0, [this] {
                    mark("idle");
                    // Not quit(): that asks the main window to close, which asks the user.
                    if (exitWhenIdle)
                        std::_Exit(0);
                });
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char* argv[])
{
    g_timer.start();
    g_base = sinceProcessStart();
    mark("main");
    const bool empty = argc > 1 && std::string(argv[1]) == "empty";
    const bool filled = argc > 1 && std::string(argv[1]) == "filled";
    QApplication app(argc, argv);
    mark("application");
    FirstPaint firstPaint;

    if (empty) {
        QWidget window;
        window.setWindowTitle(u"Ordalo淘宝一键装修系统"_s);
        window.resize(764, 636);
        mark("window");
        window.installEventFilter(&firstPaint);
        window.show();
        mark("shown");
        return QApplication::exec();
    }

    // Main(), step by step.
    shell::initResources();
    QApplication::setWindowIcon(FormMain::windowIconSet());
    mark("resources");
    if (!shell::unpackSkinFiles(toolkit::programFolder()).isEmpty())
        return 1;
    mark("unpack");
    FormMain form;
    mark("window");
    // FormMain::Load(), less its two cursor changes.
    shell::attachSkin(toolkit::programFolder());
    mark("skin");
    form.catalogue().load();
    mark("catalogue");
    form.installEventFilter(&firstPaint);
    form.show();
    mark("shown");
    StartUpdateCheck(form);
    mark("update-check");
    QTimer watch;
    if (filled) {
        firstPaint.exitWhenIdle = false;
        QObject::connect(&watch, &QTimer::timeout, [&form] {
            if (form.catalogue().reading())
                return;
            mark("filled");
            std::_Exit(0);
        });
        watch.start(1);
    }
    return QApplication::exec();
}
