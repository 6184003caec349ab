#include "shell/global.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // No OpenGL set-up here: the browser engine, and the GL contexts it shares, live in the
    // login helper (ordalo-login), a process of its own.
    QApplication app(argc, argv);
    return Main();
}
