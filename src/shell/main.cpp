#include "shell/global.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // The login module's browser shares OpenGL contexts; this must be set before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return Main();
}
