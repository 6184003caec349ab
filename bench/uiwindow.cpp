// A second start-up baseline: the main window's own controls (its .ui form, the same 34
// widgets and Chinese captions) with none of the program's logic: no skin, no requests, no
// subsystems. Between the empty window and the program, it splits the cost of showing these
// controls from the cost of what the program does at its start.
#include "ui_formmain.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    Ui::FormMain ui;
    ui.setupUi(&window);
    window.show();
    return QApplication::exec();
}
