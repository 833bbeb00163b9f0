// The third tab: earlier withdrawal requests, the amount that can be withdrawn now, a new
// withdrawal to an Alipay account and changing that account at the service.
#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "desktop/errors.h"
#include "rules/withdrawrules.h"
#include "service/protocol.h"
#include "service/replies.h"
#include "window/listrows.h"

#include <QDateTime>
#include <QLocale>
#include <utility>

// Shows one gettxlist reply. The rows go up first: a bad record stops with the rows before it
// and its own partial row on screen, and everything else (panel, loaded flag, amount, amount
// line, changeAccountButton) as it was.

namespace pelorin {

void MainWindow::showWithdrawals(const QString &replyText)
{
    const pelorin::ListReply list = pelorin::ParseWithdrawList(replyText);
    listrows::AppendRows(m_ui->withdrawalsList, list.rows);
    if (list.missingField)
        throw AppError(listrows::IndexOutOfBounds(*list.missingField));
    // Changing the account makes sense once the service has paid to one.
    if (!list.rows.isEmpty())
        m_ui->changeAccountButton->setEnabled(true);
    m_ui->withdrawalsLoading->hide();
    m_withdrawalsLoaded = true;
    m_cashable = list.trailer;
    m_ui->cashableLabel->setText(withdrawal::CashableLine(m_cashable));
}

void MainWindow::activateWithdrawal()
{
    if (!m_withdrawalsLoaded)
        loadWithdrawals();
}

void MainWindow::reloadWithdrawals() { loadWithdrawals(); }

void MainWindow::loadWithdrawals()
{
    listrows::Load(*m_session, this, m_ui->withdrawalsLoading, m_ui->withdrawalsList, m_withdrawalsLoad,
             pelorin::WithdrawListRequest(m_session->serviceHost(), m_session->installationCode()),
             [this](const QString &text) { showWithdrawals(text); });
}

void MainWindow::commitAlipayAccount() { m_alipayAccount = m_ui->alipayEdit->text(); }

void MainWindow::requestWithdrawal()
{
    // One withdrawal at a time: a second click while the first waits would file it twice.
    if (m_withdrawalWaiting)
        return;
    const QString account = m_ui->alipayEdit->text();
    switch (withdrawal::CheckAccount(account)) {
    case withdrawal::AccountCheck::Empty:
        boxes().show(MessageIcon::Information, QStringLiteral("请填写您的支付宝帐号"),
                     QStringLiteral("请填写您的支付宝帐号，返款将直接打入"));
        return;
    case withdrawal::AccountCheck::Malformed:
        boxes().show(MessageIcon::Warning, QStringLiteral("支付宝帐号错误"),
                     QStringLiteral("您填写的支付宝帐号不正确！可登录淘宝查看您的支付宝帐号"));
        return;
    case withdrawal::AccountCheck::Accepted:
        break;
    }
    if (!withdrawal::HasCashable(m_cashable)) {
        boxes().show(MessageIcon::Information, QStringLiteral("无可提款金额"),
                     QStringLiteral("您当前可提款金额为0元，需通过本软件购买淘宝商品后才可返款！"));
        return;
    }

    m_withdrawalWaiting = true;
    const QString amount = m_cashable;  // the amount this request files
    const quint64 accountChanges = m_session->accountChanges();
    m_session->client().ServiceGet(
        pelorin::WithdrawRequest(m_session->serviceHost(), account, m_session->installationCode()), this,
        [this, amount, accountChanges](const pelorin::ServiceReply &reply) {
            m_withdrawalWaiting = false;
            guarded([&] {
                if (!reply.ok) {
                    showNetworkFailure();
                    return;
                }
                // The reply carries nothing to read: the request stands once it was answered.
                // It was filed for the account of its time; once another account's list is
                // shown, that list is left as the service sent it.
                if (accountChanges == m_session->accountChanges()) {
                    m_ui->cashableLabel->setText(withdrawal::CashableLine(QStringLiteral("0")));
                    listrows::AddRow(m_ui->withdrawalsList,
                                     {withdrawal::RequestTime(QDateTime::currentDateTime(), QLocale::system()),
                                      amount, QStringLiteral("否")},
                                     /*atTop=*/true);
                    m_cashable = QStringLiteral("0");
                    m_ui->changeAccountButton->setEnabled(true);
                }
                boxes().show(MessageIcon::Information, QStringLiteral("已经提交"),
                             QStringLiteral("您的申请提款已经提交，系统将在1天内打入您的支付宝帐号，请注意查收！"));
            });
        });
}

void MainWindow::changeAlipayAccount()
{
    const QString account = m_ui->alipayEdit->text();
    if (account.isEmpty()) {
        boxes().show(MessageIcon::Information, QStringLiteral("请填写您的支付宝帐号"),
                     QStringLiteral("请填写您要修改的支付宝帐号"));
        return;
    }
    if (m_changeAccountWaiting) {
        // Sent when the one on its way is answered, so the service ends with the account
        // asked for last; the reply of the earlier one is not reported.
        m_nextAccount = account;
        m_nextAccountWaiting = true;
        return;
    }
    sendChangeAccount(account);
}

void MainWindow::sendChangeAccount(const QString &account)
{
    m_changeAccountWaiting = true;
    m_session->client().ServiceGet(
        pelorin::ChangeAccountRequest(m_session->serviceHost(), account, m_session->installationCode()), this,
        [this](const pelorin::ServiceReply &reply) {
            m_changeAccountWaiting = false;
            if (m_nextAccountWaiting) {
                m_nextAccountWaiting = false;
                sendChangeAccount(std::exchange(m_nextAccount, QString()));
                return;
            }
            guarded([&] {
                if (!reply.ok) {
                    showNetworkFailure();
                    return;
                }
                boxes().show(MessageIcon::Information, QStringLiteral("已经提交"),
                             QStringLiteral("您已成功修改了支付宝帐号，系统将打款到您新的支付宝帐号中！"));
            });
        });
}

}  // namespace pelorin
