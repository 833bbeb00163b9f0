#pragma once
// SignInDialog, the sign-in dialog (frame, keys and deferred close: AccountDialog).
#include "account/accountdialog.h"

namespace Ui {
class SignInDialog;
}

namespace pelorin {

// What a successful sign-in learnt.
struct SignInResult {
    QString userName;  // as typed when the request went out
    QString points;
    QString alipay;    // the account's Alipay account
    QString code;      // the account's code, which replaces the installation's
};

class SignInDialog : public AccountDialog {
    Q_OBJECT
public:
    SignInDialog(QWidget *parent, AccountContext context);
    ~SignInDialog() override;

    void submit();  // sign in with the name and password typed

signals:
    // After the "登录成功！" box, before the dialog closes.
    void signedIn(const SignInResult &result);

private:
    void applyReply(const QString &userName, const pelorin::ServiceReply &reply);

    Ui::SignInDialog *m_ui;
};

}  // namespace pelorin
