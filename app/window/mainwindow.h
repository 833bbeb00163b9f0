#pragma once
// MainWindow: the banner, the four tabs and the account bar below them. It reads the settings
// at start and writes them at close, tells a tab when it became the current one, keeps the
// focus rules that span the tabs and takes the item addresses handed over from outside.
//
// Each tab is a widget of its own with its own layout, state and handlers; they share one
// Session and never reach into each other.
#include "window/session.h"

#include <QMainWindow>
#include <QMargins>
#include <QSet>
#include <QString>
#include <functional>

class QDialog;
class QScrollArea;

namespace Ui {
class MainWindow;
}

namespace pelorin {

class AccountBar;
class ItemIntake;
class LookupTab;
class PurchasesTab;
class SearchTab;
class WithdrawalTab;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const AppEnvironment &environment = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The state as it stands, to read (the benchmarks and tests look at it).
    struct State {
        QString installationCode, alipayAccount, buyUrl, cashable;
        bool purchasesLoaded, withdrawalsLoaded;
        int page, pageCount, recordCount;
    };
    State state() const;
    // Service requests started and not yet answered.
    int pendingRequests() const { return m_session->client().pending(); }

    // Runs `fn`; an exception escaping it is shown in the top-level error box (title
    // "Pelorin", error icon, the "." rule of errors::TopLevelText) and the program goes on.
    void guarded(const std::function<void()> &fn) { m_session->guarded(fn); }

    LookupTab *lookupTab() const { return m_lookupTab; }
    PurchasesTab *purchasesTab() const { return m_purchasesTab; }
    WithdrawalTab *withdrawalTab() const { return m_withdrawalTab; }
    SearchTab *searchTab() const { return m_searchTab; }
    AccountBar *accountBar() const { return m_accountBar; }

    // Reads the settings; run by the constructor. What went wrong is told in one box over the
    // window as soon as it is shown.
    void readSettings();
    // Writes the settings. When that fails and something would be lost, asks whether to quit
    // without it. True when the window may close: saved, nothing lost, or quit anyway.
    bool writeSettings();
    void setVisible(bool visible) override;

    // An address the shopper handed over (the command line, another start, a drop): looked
    // up at once, or, while a dialog or message box is open or a lookup waits, as soon as
    // that is over (a newer one replaces one still waiting).
    void receiveAddress(const QString &address);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void onCurrentTabChanged(int index);  // tells the tab now current
    void setTabOrder();
    void showBanner();
    void scrollWhereTheScreenIsSmaller();
    // The window's size: the content's, or less where the screen has less room for it.
    void fitToScreen();
    // The focus after a dialog: back where it was, or where Enter presses nothing.
    void giveFocusBackAfter(QDialog *dialog);
    QWidget *restingFocus() const;
    static QString drawInstallationCode();

    Ui::MainWindow *m_ui;
    Session *m_session;  // owned (child object)
    LookupTab *m_lookupTab;
    PurchasesTab *m_purchasesTab;
    WithdrawalTab *m_withdrawalTab;
    SearchTab *m_searchTab;
    AccountBar *m_accountBar;
    ItemIntake *m_intake;  // owned, deleted first
    QScrollArea *m_scroll;     // holds the content
    QMargins m_fittedFrame;    // the frame the window's size was fitted to

    QSet<QString> m_unreadable;      // settings that could not be read at start
    QString m_storedAlipayAccount;   // "alipay" as read at start
    QString m_storedCode;            // "rndcode" as read (or saved) at start; empty: none stored
    QString m_startNotice;           // to be told once the window is shown
    QString m_runOnlyCode;           // drawn for this run because the stored code was unreadable
    bool m_settingsRefused = false;  // the store is not used in this run (refusal() at start)
};

}  // namespace pelorin
