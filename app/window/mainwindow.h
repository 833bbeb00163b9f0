#pragma once
// MainWindow, the main window: banner, four tabs, the bottom row of links. It owns the state the
// features share, the service client, and the wiring of every control to its handler.
//
// Handlers are plain member functions named after the control and the event. Each tab
// implements its own in a file of its own beside this one; connectHandlers() is the one place
// that wires controls to them, always through guarded(). The account dialogs report what they
// learnt and the window applies it.
#include "window/session.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QDialog;
class QTreeWidget;

namespace Ui {
class MainWindow;
}

namespace pelorin {

struct AccountContext;
class LookupTab;
class PurchasesTab;
class SearchTab;
class WithdrawalTab;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(const AppEnvironment &environment = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The state fields as they stand, to read (the benchmarks and tests look at them).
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

    // ---- Frame -------------------------------------------------------------------------------
    void readSettings();  // reads the settings; run by the constructor
    bool writeSettings();   // writes the settings; false (window stays open) when that failed
    void onCurrentTabChanged(int index);  // reports the tab now active to the features
    void showSignedIn(const QString &name, const QString &points);
    void showSignedOut();

    // An item address from outside, looked up on the first tab (LookupTab::lookUpAddress).
    void lookUpAddress(const QString &address);
    // An address the shopper handed over (the command line, another start, a drop): looked
    // up at once, or, while a dialog or message box is open or a lookup waits, as soon as
    // that is over (a newer one replaces one still waiting).
    void receiveAddress(const QString &address);

    // ---- The web links (accountlinks.cpp) ---------------------------------------------
    void openHomePage();   // the service's home page
    void openFeedbackPage();    // the feedback page
    void openGiftsPage();  // the points-for-gifts page

    // ---- Account links (accountlinks.cpp) ---------------------------------------------------
    void signIn();  // the sign-in dialog
    void signUp();    // the sign-up dialog
    void signOut();   // sign-out

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // ---- Layout (mainwindow.ui) and the service client -----------------------------------
    Ui::MainWindow *m_ui;
    Session *m_session;  // owned (child object)
    LookupTab *m_lookupTab;
    PurchasesTab *m_purchasesTab;
    WithdrawalTab *m_withdrawalTab;
    SearchTab *m_searchTab;

    // ---- State shared by the features ----------------------------------------------------


    // ---- Seams and settings ----------------------------------------------------------------
    MessageBoxes &boxes() { return m_session->boxes(); }
    UrlOpener &urls() { return m_session->urls(); }
    SettingsStore &settings() { return m_session->settings(); }
    void showTopLevelError(const QString &text) { m_session->showTopLevelError(text); }
    void showNetworkFailure() { m_session->showNetworkFailure(); }


    AccountContext accountContext();  // what the account dialogs are given
    // accountlinks.cpp: the focus after a dialog, and the lists after the account changed.
    void giveFocusBackAfter(QDialog *dialog);
    QWidget *restingFocus() const;
    void forgetAccountLists();
    void connectHandlers();
    void setTabOrder();
    void setUpItemIntake();  // clipboard pick-up and drops (itemintake.cpp)
    class ItemIntake;
    QObject *m_intake = nullptr;  // the ItemIntake; owned, deleted first
    void setColumnWidths();
    void showBanner();
    QString readSetting(const QString &name);  // throws AppError for an unreadable value
    QString drawInstallationCode();

    QSet<QString> m_unreadable;  // settings that could not be read at start
    bool m_settingsRefused = false;  // the store is not used in this run (refusal() at start)

};

}  // namespace pelorin
