#pragma once
// The third tab: earlier withdrawal requests, the amount that can be withdrawn now, a new
// withdrawal to an Alipay account and changing that account at the service.
#include <QList>
#include <QString>
#include <QWidget>

namespace Ui {
class WithdrawalTab;
}

namespace pelorin {

class Session;

class WithdrawalTab final : public QWidget {
    Q_OBJECT
public:
    WithdrawalTab(Session &session, QWidget *parent = nullptr);
    ~WithdrawalTab() override;

    // The tab became the current one: loads the list unless it is loaded.
    void activate();
    // Fetches and shows the withdrawal records and the amount.
    void load();
    void reload();  // the refresh button: load again
    // The focus left the account box: the account saved at close takes its text.
    void commitAlipayAccount();
    // As leaving the box would, when the focus is still in it and the shopper edited it.
    void commitPendingEdit();
    void requestWithdrawal();    // apply for a withdrawal
    void changeAlipayAccount();  // change the Alipay account at the service

    // The account saved at close, shown in the box (as read from the settings).
    const QString &alipayAccount() const { return m_alipayAccount; }
    void setAlipayAccount(const QString &account);
    // Shows `account` in the box; the account saved at close takes it once the shopper leaves
    // the box (a sign-in's account).
    void showAlipayAccount(const QString &account);

    // The withdrawable amount as the service sent it.
    const QString &cashable() const { return m_cashable; }
    bool loaded() const { return m_loaded; }
    // The controls in the order Tab visits them.
    QList<QWidget *> tabStops() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showList(const QString &replyText);
    void sendChangeAccount(const QString &account);
    // The list and the amount belong to the code they were loaded with: emptied as at start
    // once the account changed, and loads of the old code still on their way are dropped.
    void forgetAccount();

    Ui::WithdrawalTab *m_ui;
    Session &m_session;
    QString m_alipayAccount;
    QString m_cashable;
    bool m_loaded = false;
    quint64 m_newestLoad = 0;  // the newest load of the list (listrows::Load)
    // The shopper came into the account box (by Tab, a click or a shortcut) or clicked or
    // typed there since the focus last left it.
    bool m_alipayEditEntered = false;
    bool m_withdrawalWaiting = false;     // a withdrawal request waits: it is never filed twice
    bool m_changeAccountWaiting = false;  // an editmail request has not been answered yet
    QString m_nextAccount;                // asked for meanwhile: sent once that one is answered
    bool m_nextAccountWaiting = false;    // m_nextAccount holds a request to send
};

}  // namespace pelorin
