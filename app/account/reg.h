#pragma once
// Tfrmreg, the sign-up dialog: creates an account at the rebate service for this installation's
// code, which the installation keeps (frame, keys and deferred close: AccountDialog).
#include "account/accountdialog.h"

namespace Ui {
class Tfrmreg;
}

// What a successful sign-up learnt.
struct SignUpResult {
    QString userName;  // as typed when the request went out
    QString points;    // a new account's points
};

class Tfrmreg : public AccountDialog {
    Q_OBJECT
public:
    Tfrmreg(QWidget *parent, AccountContext context);
    ~Tfrmreg() override;

    void Button1Click();  // sign up
    void Button2Click();  // close

signals:
    // After the "注册成功！" box, before the dialog closes.
    void signedUp(const SignUpResult &result);

private:
    void applyReply(const QString &userName, const pelorin::ServiceReply &reply);

    Ui::Tfrmreg *ui;
};
