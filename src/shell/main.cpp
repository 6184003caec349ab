#include "cli/commandline.h"
#include "shell/global.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char* argv[])
{
    // An option first is the command line: it makes no window, so it touches no window system
    // and runs where there is none (a scheduler's session, a server).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (cli::wantsCommandLine(arguments)) {
        QCoreApplication app(argc, argv);
        return cli::run(QCoreApplication::arguments().mid(1));
    }
    // No OpenGL set-up here: the browser engine, and the GL contexts it shares, live in the
    // login helper (ordalo-login), a process of its own.
    QApplication app(argc, argv);
    return Main();
}
