// The floor of the start-up benchmark: what the main window costs to be drawn at all. It builds
// the main window's layouts (the window, each tab and the account bar: every control, the
// fonts and colours of the style sheets, the banner) with the application's fonts and icon,
// shows it (the run's firstpaint plugin closes it once it has been painted), but wires no handler, reads no settings
// and starts no service client. The dialogs' layouts are linked in as in pelorin and, as
// there, built only when opened (never, here).
#include "desktop/fonts.h"
#include "ui_accountbar.h"
#include "ui_lookuptab.h"
#include "ui_mainwindow.h"
#include "ui_purchasestab.h"
#include "ui_searchtab.h"
#include "ui_withdrawaltab.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>

using namespace pelorin;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    QApplication::setFont(ApplicationDefaultFont());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pelorin.png")));
    QMainWindow window;
    Ui::MainWindow ui;
    ui.setupUi(&window);
    // Each layout on a widget of its own, as the program builds them.
    const auto addTab = [&](auto &layout) {
        auto *page = new QWidget(ui.tabWidget);
        layout.setupUi(page);
        ui.tabWidget->addTab(page, page->windowTitle());
    };
    Ui::LookupTab lookup;
    Ui::PurchasesTab purchases;
    Ui::WithdrawalTab withdrawal;
    Ui::SearchTab search;
    addTab(lookup);
    addTab(purchases);
    addTab(withdrawal);
    addTab(search);
    auto *bar = new QWidget(ui.centralWidget);
    Ui::AccountBar account;
    account.setupUi(bar);
    bar->setGeometry(0, 528, 619, 28);
    window.setFixedSize(619, 556);
    window.show();
    return app.exec();
}
