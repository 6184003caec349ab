#include "shell/global.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // No OpenGL set-up here: Qt::AA_ShareOpenGLContexts would make the application object
    // create a context at once, loading the GL driver (with a software driver, a whole
    // compiler) into a program that may never open the browser. The login module's loader
    // creates the shared context right before the browser engine needs it.
    QApplication app(argc, argv);
    return Main();
}
