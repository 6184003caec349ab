// The start-up baseline: what any Qt Widgets program of the main window's size costs, with
// nothing of ours in it. Built in the same tree, with the same compiler flags and Qt.
#include <QApplication>
#include <QWidget>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(u"Ordalo淘宝一键装修系统"_s);
    window.resize(764, 636);
    window.show();
    return QApplication::exec();
}
