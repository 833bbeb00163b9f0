#pragma once
// TForm1, the main window: banner, four tabs, the bottom row of links. It owns the state the
// features share, the service client, and the wiring of every control to its handler.
//
// Handlers are plain member functions named after the control and the event. Each tab
// implements its own in a file of its own beside this one; connectHandlers() is the one place
// that wires controls to them, always through Guarded(). The account dialogs report what they
// learnt and the window applies it.
#include "desktop/messageboxes.h"
#include "desktop/settingsstore.h"
#include "desktop/urlopener.h"

#include "pelorin/config.h"
#include "service/client.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QDialog;
class QTreeWidget;
struct AccountContext;

namespace Ui {
class TForm1;
}

namespace pelorin {
struct ServiceReply;
}

// What the window needs from outside. Null seams get the production implementation, owned by
// the window; tests pass fakes and a loopback service host.
struct AppEnvironment {
    MessageBoxes *boxes = nullptr;
    UrlOpener *urls = nullptr;
    SettingsStore *settings = nullptr;
    QByteArray serviceHost = PELORIN_SERVICE_HOST;   // rebate service: [http:// or https://]host[:port]
    QByteArray searchHost = PELORIN_SEARCH_HOST;     // marketplace search host
    QByteArray affiliatePid = PELORIN_AFFILIATE_PID; // mm_<number>_0_0
    pelorin::ServiceOptions serviceOptions;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(const AppEnvironment &environment = {}, QWidget *parent = nullptr);
    ~TForm1() override;

    // The state fields as they stand, to read (the benchmarks and tests look at them).
    struct State {
        QString rndcode, alipay, buyurl, cashable;
        bool listloaded, txloaded;
        int curpage, pagecount, reccount;
    };
    State state() const;
    // Service requests started and not yet answered.
    int pendingRequests() const { return IdHTTP1->pending(); }

    // Runs `fn`; an exception escaping it is shown in the top-level error box (title
    // "Pelorin", error icon, the "." rule of errors::TopLevelText) and the program goes on.
    void Guarded(const std::function<void()> &fn);

    // ---- Frame -------------------------------------------------------------------------------
    void FormCreate();  // reads the settings; run by the constructor
    bool FormClose();   // writes the settings; false (window stays open) when that failed
    void PageControl1Change(int index);  // reports the tab now active to the features
    void ShowSignedIn(const QString &name, const QString &points);
    void ShowSignedOut();

    // ---- Tab 1: item lookup and purchase (lookup.cpp) -------------------------------------
    void Button1Click();  // looks up the item in bburl at the service
    void Button3Click();  // opens buyurl in the browser
    void bburlClick();    // a click into the address box selects all of its text
    // An item address from outside (the command line, another start, a drop, the clipboard):
    // the item's own address is placed into bburl and looked up as Button1Click looks up what
    // was pasted there. Text with no item address in it is placed as it is and refused.
    void LookUpAddress(const QString &address);
    // An address the shopper handed over (the command line, another start, a drop): looked
    // up at once, or, while a dialog or message box is open or a lookup waits, as soon as
    // that is over (a newer one replaces one still waiting).
    void ReceiveAddress(const QString &address);

    // ---- Tab 2: purchased items (purchases.cpp) -------------------------------------------
    void OpenPurchasedTab();   // the tab became active: load page 1 unless already loaded
    // Shows one getlist reply for page curpage (also called directly by a benchmark).
    void ShowPurchasedPage(const QString &replyText);
    void LoadPurchasedList();  // fetches and shows page curpage
    void btnprevClick();       // curpage - 1, load
    void btnnextClick();       // curpage + 1, load
    void btnrefreshClick();    // curpage = 1, load

    // ---- Tab 3: cash withdrawal (withdrawal.cpp) ------------------------------------------
    void OpenWithdrawTab();    // the tab became active: load unless already loaded
    void LoadWithdrawList();   // fetches and shows the withdrawal records and the amount
    void Edit2Exit();          // the focus left Edit2: alipay takes its text
    void Button2Click();       // apply for a withdrawal
    void Button4Click();       // change the Alipay account at the service
    void btnrefresh2Click();   // reload the withdrawal list

    // ---- Tab 4 and the web links (search.cpp) ---------------------------------------------
    void Button5Click();  // marketplace search
    void Button6Click();  // mall search
    void lblwebClick();   // the service's home page
    void lbllyClick();    // the feedback page
    void lbljfhlClick();  // the points-for-gifts page

    // ---- Account links (accountlinks.cpp) ---------------------------------------------------
    void lblloginClick();  // the sign-in dialog
    void lblregClick();    // the sign-up dialog
    void lblexitClick();   // sign-out

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // ---- Layout (resources/Unit1.ui) and the service client ------------------------------
    Ui::TForm1 *ui;
    pelorin::ServiceClient *IdHTTP1;  // owned (child object)

    // ---- State shared by the features ----------------------------------------------------
    QString rndcode;   // installation code sent with every request
    QString alipay;    // Alipay account saved at close
    QString buyurl;    // rebate purchase link of the last item shown
    QString cashable;  // withdrawable amount as the service sent it
    bool listloaded = false;  // purchased list loaded
    bool txloaded = false;    // withdrawal list loaded
    int curpage = 0;    // purchased list: page last requested, 1-based
    int pagecount = 0;  // purchased list: number of pages
    int reccount = 0;   // purchased list: number of records

    // The shopper came into Edit2 (by Tab, a click or a shortcut) or clicked or typed there
    // since the focus last left it.
    bool m_edit2Entered = false;

    // A withdrawal request still waiting: it is never filed twice (withdrawal.cpp).
    bool withdrawRequestWaiting = false;

    // ---- Seams and settings ----------------------------------------------------------------
    MessageBoxes &boxes() { return *m_env.boxes; }
    UrlOpener &urls() { return *m_env.urls; }
    SettingsStore &settings() { return *m_env.settings; }
    void ShowTopLevelError(const QString &text);
    void ShowNetworkFailure();
    // The box for a failed reply: `refusedText` when it was never sent (errors::ShowRequestFailure).
    void ShowRequestFailure(const pelorin::ServiceReply &reply, const QString &refusedText);

    // The newest load of a list wins: each load takes the next number of its list, and a
    // reply whose number is no longer the newest is dropped unseen. Shows `panel`, empties
    // `list` and fetches `request`; `show` applies a good reply, a failure hides the panel.
    void loadList(QWidget *panel, QTreeWidget *list, quint64 &newest, const pelorin::ServiceRequest &request,
                  std::function<void(const QString &)> show);
    void showWithdrawList(const QString &replyText);   // withdrawal.cpp
    void applyShopInfo(const pelorin::ServiceReply &reply);  // lookup.cpp
    void restoreLookupButton();
    void showWrongAddress();  // the 宝贝地址错误 box
    bool m_lookupTookFocus = false;  // the lookup moved the focus off Button1 for its wait

    AccountContext accountContext();  // what the account dialogs are given
    // accountlinks.cpp: the focus after a dialog, and the lists after the account changed.
    void giveFocusBackAfter(QDialog *dialog);
    QWidget *restingFocus() const;
    void forgetAccountLists();
    quint64 m_accountChanges = 0;  // sign-ins and sign-outs so far
    void connectHandlers();
    void setUpItemIntake();  // clipboard pick-up and drops (itemintake.cpp)
    class ItemIntake;
    QObject *m_intake = nullptr;  // the ItemIntake; owned, deleted first
    void setColumnWidths();
    void showBanner();
    QString readSetting(const QString &name);  // throws AppError for an unreadable value
    QString drawInstallationCode();

    AppEnvironment m_env;
    std::unique_ptr<MessageBoxes> m_ownBoxes;
    std::unique_ptr<UrlOpener> m_ownUrls;
    std::unique_ptr<SettingsStore> m_ownSettings;
    QSet<QString> m_unreadable;  // settings that could not be read at start
    bool m_settingsRefused = false;  // the store is not used in this run (refusal() at start)

    quint64 m_purchasedLoad = 0;  // the newest load of the purchased list (loadList)
    // ---- Withdrawal (withdrawal.cpp) ------------------------------------------------------
    quint64 m_withdrawLoad = 0;   // the newest load of the withdrawal list (loadList)
    bool m_changeAccountWaiting = false;  // an editmail request has not been answered yet
    QString m_nextAccount;                // asked for meanwhile: sent once that one is answered
    bool m_nextAccountWaiting = false;    // m_nextAccount holds a request to send
    void sendChangeAccount(const QString &account);
};
