// An empty window of the main window's size: the bare Qt Widgets reference of
// bench/startup/run (it draws no text at all; the run's firstpaint plugin closes it).
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(619, 556);
    window.setWindowTitle(QStringLiteral("Empty"));
    window.show();
    return app.exec();
}
