#pragma once
// The bottom row: links to the service's web pages, the signed-in account with its points, and
// the account links (sign-in and sign-up dialogs, sign-out).
#include <QList>
#include <QString>
#include <QWidget>

class QDialog;

namespace Ui {
class AccountBar;
}

namespace pelorin {

class Session;
struct AccountContext;

class AccountBar final : public QWidget {
    Q_OBJECT
public:
    AccountBar(Session &session, QWidget *parent = nullptr);
    ~AccountBar() override;

    void openHomePage();      // the service's home page
    void openFeedbackPage();  // the feedback page
    void openGiftsPage();     // the points-for-gifts page
    void signIn();            // the sign-in dialog
    void signUp();            // the sign-up dialog
    void signOut();

    void showSignedIn(const QString &name, const QString &points);
    void showSignedOut();

    // 退出登录, where the focus never lands by accident.
    QWidget *signOutLink() const;
    // The controls in the order Tab visits them.
    QList<QWidget *> tabStops() const;

signals:
    // A sign-in or sign-up dialog is about to open (modal to the whole application).
    void dialogOpened(QDialog *dialog);
    // A sign-in learnt the account's Alipay account, before the account changes.
    void alipayAccountLearnt(const QString &account);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AccountContext accountContext() const;  // what the account dialogs are given
    void fitUserName();                     // the signed-in name, cut to the label's width

    Ui::AccountBar *m_ui;
    Session &m_session;
    QString m_userName;
};

}  // namespace pelorin
