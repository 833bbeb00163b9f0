// The bottom row's account links: the sign-in and sign-up dialogs, whose results the window
// applies, and sign-out.
#include "window/mainwindow.h"

#include "ui_mainwindow.h"
#include "window/lookuptab.h"
#include "window/withdrawaltab.h"

#include "account/signindialog.h"
#include "account/signupdialog.h"
#include "rules/paging.h"
#include "rules/weblinks.h"
#include "rules/withdrawrules.h"

#include <QPointer>
#include <QTabBar>

namespace pelorin {

AccountContext MainWindow::accountContext()
{
    // The window's own boxes stand over the window; a dialog then makes its own, which stand
    // over the dialog. Boxes given from outside serve the dialogs as well.
    return {&m_session->client(), m_session->ownsBoxes() ? nullptr : &boxes(), m_session->serviceHost(),
            m_session->installationCode()};
}

QWidget *MainWindow::restingFocus() const
{
    // Where Enter presses nothing: the address box, or the tab bar while another tab is shown.
    if (m_ui->tabWidget->currentIndex() == 0)
        return m_lookupTab->restingFocus();
    return m_ui->tabWidget->tabBar();
}

void MainWindow::giveFocusBackAfter(QDialog *dialog)
{
    // Back where it was when the dialog opened. The link that opened it may be gone by then:
    // 登录 and 注册 hide once signed in, and Qt would hand the focus on to the next link in
    // the row, 退出登录, where one stray Enter signs the shopper out.
    const QPointer<QWidget> before = focusWidget();
    const auto giveBack = [this, before] {
        QWidget *target = before;
        if (!target || !target->isVisible() || !target->isEnabled() || target == m_ui->signOutLink)
            target = restingFocus();
        target->setFocus(Qt::OtherFocusReason);
    };
    // Also right after a result was applied, before the dialog goes and its window is
    // activated again with whatever focus it has.
    connect(dialog, &QDialog::finished, this, giveBack);
    if (auto *login = qobject_cast<SignInDialog *>(dialog))
        connect(login, &SignInDialog::signedIn, this, giveBack);
    else if (auto *reg = qobject_cast<SignUpDialog *>(dialog))
        connect(reg, &SignUpDialog::signedUp, this, giveBack);
}

void MainWindow::forgetAccountLists()
{
    // Both lists emptied themselves when the account changed (Session::accountChanged): the
    // one on screen loads again at once, with the code now in use.
    onCurrentTabChanged(m_ui->tabWidget->currentIndex());
}

void MainWindow::signIn()
{
    auto *dialog = new SignInDialog(this, accountContext());
    connect(dialog, &SignInDialog::signedIn, this, [this](const SignInResult &result) {
        guarded([&] {
            // The withdrawal tab's box shows the account's Alipay account; the account saved at close itself
            // changes only when the shopper leaves that box.
            m_withdrawalTab->showAlipayAccount(result.alipay);
            showSignedIn(result.userName, result.points);
            m_session->changeAccount(result.code);
            forgetAccountLists();
        });
    });
    giveFocusBackAfter(dialog);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->show();  // modal to the whole application
}

void MainWindow::signUp()
{
    auto *dialog = new SignUpDialog(this, accountContext());
    connect(dialog, &SignUpDialog::signedUp, this, [this](const SignUpResult &result) {
        // The account was made for this installation's code: the lists stay its own.
        guarded([&] { showSignedIn(result.userName, result.points); });
    });
    giveFocusBackAfter(dialog);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->show();  // modal to the whole application
}

void MainWindow::signOut()
{
    // The session keeps the account's code and the account box what it shows; the lists load
    // again as after a sign-in.
    showSignedOut();
    m_session->changeAccount(m_session->installationCode());
    forgetAccountLists();
}

void MainWindow::openHomePage() { urls().open(weblinks::ServicePage(m_session->serviceHost(), "/")); }

void MainWindow::openFeedbackPage() { urls().open(weblinks::ServicePage(m_session->serviceHost(), "/ly.aspx")); }

void MainWindow::openGiftsPage() { urls().open(weblinks::ServicePage(m_session->serviceHost(), "/jfgift.aspx")); }

}  // namespace pelorin
