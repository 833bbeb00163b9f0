// The floor of the start-up benchmark: what the main window costs to be drawn at all. It builds
// the main window's layout (every control, the fonts and colours of its style sheet, the
// banner) with the application's fonts and icon, shows it and closes itself once it has been
// painted, but wires no handler, reads no settings and starts no service client. The dialogs'
// layouts are linked in as in pelorin and, as there, built only when opened (never, here).
#include "desktop/firstpaint.h"
#include "desktop/fonts.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>

using namespace pelorin;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    QApplication::setFont(ApplicationDefaultFont());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pelorin.png")));
    QWidget window;
    Ui::MainWindow ui;
    ui.setupUi(&window);
    window.setFixedSize(619, 556);
    CloseAfterFirstPaint closer;
    window.installEventFilter(&closer);
    window.show();
    return app.exec();
}
