#pragma once
// Tfrmlogin, the sign-in dialog (frame, keys and deferred close: AccountDialog).
#include "account/accountdialog.h"

namespace Ui {
class Tfrmlogin;
}

// What a successful sign-in learnt.
struct SignInResult {
    QString userName;  // as typed when the request went out
    QString points;
    QString alipay;    // the account's Alipay account
    QString code;      // the account's code, which replaces the installation's
};

class Tfrmlogin : public AccountDialog {
    Q_OBJECT
public:
    Tfrmlogin(QWidget *parent, AccountContext context);
    ~Tfrmlogin() override;

    void Button1Click();  // sign in
    void Button2Click();  // close

signals:
    // After the "登录成功！" box, before the dialog closes.
    void signedIn(const SignInResult &result);

private:
    void applyReply(const QString &userName, const pelorin::ServiceReply &reply);

    Ui::Tfrmlogin *ui;
};
