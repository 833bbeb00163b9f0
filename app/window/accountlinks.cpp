// The bottom row's account links: the sign-in and sign-up dialogs, whose results the window
// applies, and sign-out.
#include "window/Unit1.h"

#include "ui_Unit1.h"

#include "account/login.h"
#include "account/reg.h"

AccountContext TForm1::accountContext()
{
    // The window's own boxes stand over the window; a dialog then makes its own, which stand
    // over the dialog. Boxes given from outside serve the dialogs as well.
    return {IdHTTP1, m_ownBoxes ? nullptr : &boxes(), m_env.serviceHost, rndcode};
}

void TForm1::lblloginClick()
{
    auto *dialog = new Tfrmlogin(this, accountContext());
    connect(dialog, &Tfrmlogin::signedIn, this, [this](const SignInResult &result) {
        Guarded([&] {
            // The withdrawal tab's box shows the account's Alipay account; `alipay` itself
            // changes only when the shopper leaves that box.
            ui->Edit2->setText(result.alipay);
            ShowSignedIn(result.userName, result.points);
            rndcode = result.code;
        });
    });
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->show();  // modal to the whole application
}

void TForm1::lblregClick()
{
    auto *dialog = new Tfrmreg(this, accountContext());
    connect(dialog, &Tfrmreg::signedUp, this, [this](const SignUpResult &result) {
        Guarded([&] { ShowSignedIn(result.userName, result.points); });
    });
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->show();  // modal to the whole application
}

void TForm1::lblexitClick()
{
    // Only the indicator changes: rndcode keeps the account's code, the lists and the account
    // box keep what they show.
    ShowSignedOut();
}
