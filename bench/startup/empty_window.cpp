// An empty window of the main window's size that closes itself as soon as it has been painted:
// the bare Qt Widgets reference of bench/startup/run (it draws no text at all).
#include "desktop/firstpaint.h"

#include <QApplication>
#include <QWidget>

using namespace pelorin;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(619, 556);
    window.setWindowTitle(QStringLiteral("Empty"));
    CloseAfterFirstPaint closer;
    window.installEventFilter(&closer);
    window.show();
    return app.exec();
}
