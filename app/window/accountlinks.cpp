// The bottom row's account links: the sign-in and sign-up dialogs, whose results the window
// applies, and sign-out.
#include "window/Unit1.h"

#include "ui_Unit1.h"

#include "account/login.h"
#include "account/reg.h"
#include "rules/paging.h"
#include "rules/withdrawrules.h"

#include <QPointer>
#include <QTabBar>

AccountContext TForm1::accountContext()
{
    // The window's own boxes stand over the window; a dialog then makes its own, which stand
    // over the dialog. Boxes given from outside serve the dialogs as well.
    return {IdHTTP1, m_ownBoxes ? nullptr : &boxes(), m_env.serviceHost, rndcode};
}

QWidget *TForm1::restingFocus() const
{
    // Where Enter presses nothing: the address box, or the tab bar while another tab is shown.
    if (ui->PageControl1->currentIndex() == 0)
        return ui->bburl;
    return ui->PageControl1->tabBar();
}

void TForm1::giveFocusBackAfter(QDialog *dialog)
{
    // Back where it was when the dialog opened. The link that opened it may be gone by then:
    // 登录 and 注册 hide once signed in, and Qt would hand the focus on to the next link in
    // the row, 退出登录, where one stray Enter signs the shopper out.
    const QPointer<QWidget> before = focusWidget();
    const auto giveBack = [this, before] {
        QWidget *target = before;
        if (!target || !target->isVisible() || !target->isEnabled() || target == ui->lblexit)
            target = restingFocus();
        target->setFocus(Qt::OtherFocusReason);
    };
    // Also right after a result was applied, before the dialog goes and its window is
    // activated again with whatever focus it has.
    connect(dialog, &QDialog::finished, this, giveBack);
    if (auto *login = qobject_cast<Tfrmlogin *>(dialog))
        connect(login, &Tfrmlogin::signedIn, this, giveBack);
    else if (auto *reg = qobject_cast<Tfrmreg *>(dialog))
        connect(reg, &Tfrmreg::signedUp, this, giveBack);
}

void TForm1::forgetAccountLists()
{
    // Both lists belong to the code they were loaded with, and show another account's
    // purchases and money once the account changed. They are emptied as at start and load
    // again with the code now in use; loads of the old code still on their way are dropped.
    ++m_accountChanges;
    ++m_purchasedLoad;
    ++m_withdrawLoad;
    ui->ListView1->clear();
    ui->Panel1->show();
    listloaded = false;
    curpage = 0;
    pagecount = 0;
    reccount = 0;
    ui->lblpageinfo->setText(paging::PageInfoText(0, 1, 1));
    ui->btnprev->setEnabled(false);
    ui->btnnext->setEnabled(false);

    ui->ListView2->clear();
    ui->Panel2->show();
    txloaded = false;
    cashable.clear();
    ui->Label2->setText(withdrawal::CashableLine(QStringLiteral("0")));
    ui->Button4->setEnabled(false);

    // The list on screen loads at once.
    PageControl1Change(ui->PageControl1->currentIndex());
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
            forgetAccountLists();
        });
    });
    giveFocusBackAfter(dialog);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->show();  // modal to the whole application
}

void TForm1::lblregClick()
{
    auto *dialog = new Tfrmreg(this, accountContext());
    connect(dialog, &Tfrmreg::signedUp, this, [this](const SignUpResult &result) {
        // The account was made for this installation's code: the lists stay its own.
        Guarded([&] { ShowSignedIn(result.userName, result.points); });
    });
    giveFocusBackAfter(dialog);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->show();  // modal to the whole application
}

void TForm1::lblexitClick()
{
    // rndcode keeps the account's code and the account box what it shows; the lists load
    // again as after a sign-in.
    ShowSignedOut();
    forgetAccountLists();
}
