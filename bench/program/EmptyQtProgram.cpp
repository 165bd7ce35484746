// The baseline: an empty Qt Widgets program that shows one small window and waits.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("EmptyQtProgram");
    window.resize(200, 100);
    window.show();
    return QApplication::exec();
}
