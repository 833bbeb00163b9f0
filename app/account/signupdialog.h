#pragma once
// SignUpDialog, the sign-up dialog: creates an account at the rebate service for this installation's
// code, which the installation keeps (frame, keys and deferred close: AccountDialog).
#include "account/accountdialog.h"

namespace Ui {
class SignUpDialog;
}

namespace pelorin {

// What a successful sign-up learnt.
struct SignUpResult {
    QString userName;  // as typed when the request went out
    QString points;    // a new account's points
};

class SignUpDialog : public AccountDialog {
    Q_OBJECT
public:
    SignUpDialog(QWidget *parent, AccountContext context);
    ~SignUpDialog() override;

    void submit();  // sign up with the name and password typed

signals:
    // After the "注册成功！" box, before the dialog closes.
    void signedUp(const SignUpResult &result);

private:
    void applyReply(const QString &userName, const pelorin::ServiceReply &reply);

    Ui::SignUpDialog *m_ui;
};

}  // namespace pelorin
