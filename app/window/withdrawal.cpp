// The third tab: earlier withdrawal requests, the amount that can be withdrawn now, a new
// withdrawal to an Alipay account and changing that account at the service.
#include "window/Unit1.h"

#include "ui_Unit1.h"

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
// line, Button4) as it was.
void TForm1::showWithdrawList(const QString &replyText)
{
    const pelorin::ListReply list = pelorin::ParseWithdrawList(replyText);
    listrows::AppendRows(ui->ListView2, list.rows);
    if (list.missingField)
        throw AppError(listrows::IndexOutOfBounds(*list.missingField));
    // Changing the account makes sense once the service has paid to one.
    if (!list.rows.isEmpty())
        ui->Button4->setEnabled(true);
    ui->Panel2->hide();
    txloaded = true;
    cashable = list.trailer;
    ui->Label2->setText(withdrawal::CashableLine(cashable));
}

void TForm1::OpenWithdrawTab()
{
    if (!txloaded)
        LoadWithdrawList();
}

void TForm1::btnrefresh2Click() { LoadWithdrawList(); }

void TForm1::LoadWithdrawList()
{
    loadList(ui->Panel2, ui->ListView2, m_withdrawLoad,
             pelorin::WithdrawListRequest(m_env.serviceHost, rndcode),
             [this](const QString &text) { showWithdrawList(text); });
}

void TForm1::Edit2Exit() { alipay = ui->Edit2->text(); }

void TForm1::Button2Click()
{
    // One withdrawal at a time: a second click while the first waits would file it twice.
    if (withdrawRequestWaiting)
        return;
    const QString account = ui->Edit2->text();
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
    if (!withdrawal::HasCashable(cashable)) {
        boxes().show(MessageIcon::Information, QStringLiteral("无可提款金额"),
                     QStringLiteral("您当前可提款金额为0元，需通过本软件购买淘宝商品后才可返款！"));
        return;
    }

    withdrawRequestWaiting = true;
    const QString amount = cashable;  // the amount this request files
    const quint64 accountChanges = m_accountChanges;
    IdHTTP1->ServiceGet(
        pelorin::WithdrawRequest(m_env.serviceHost, account, rndcode), this,
        [this, amount, accountChanges](const pelorin::ServiceReply &reply) {
            withdrawRequestWaiting = false;
            Guarded([&] {
                if (!reply.ok) {
                    ShowRequestFailure(reply, errors::AccountRefused());
                    return;
                }
                // The reply carries nothing to read: the request stands once it was answered.
                // It was filed for the account of its time; once another account's list is
                // shown, that list is left as the service sent it.
                if (accountChanges == m_accountChanges) {
                    ui->Label2->setText(withdrawal::CashableLine(QStringLiteral("0")));
                    listrows::AddRow(ui->ListView2,
                                     {withdrawal::RequestTime(QDateTime::currentDateTime(), QLocale::system()),
                                      amount, QStringLiteral("否")},
                                     /*atTop=*/true);
                    cashable = QStringLiteral("0");
                    ui->Button4->setEnabled(true);
                }
                boxes().show(MessageIcon::Information, QStringLiteral("已经提交"),
                             QStringLiteral("您的申请提款已经提交，系统将在1天内打入您的支付宝帐号，请注意查收！"));
            });
        });
}

void TForm1::Button4Click()
{
    const QString account = ui->Edit2->text();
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

void TForm1::sendChangeAccount(const QString &account)
{
    m_changeAccountWaiting = true;
    IdHTTP1->ServiceGet(
        pelorin::ChangeAccountRequest(m_env.serviceHost, account, rndcode), this,
        [this](const pelorin::ServiceReply &reply) {
            m_changeAccountWaiting = false;
            if (m_nextAccountWaiting) {
                m_nextAccountWaiting = false;
                sendChangeAccount(std::exchange(m_nextAccount, QString()));
                return;
            }
            Guarded([&] {
                if (!reply.ok) {
                    ShowRequestFailure(reply, errors::AccountRefused());
                    return;
                }
                boxes().show(MessageIcon::Information, QStringLiteral("已经提交"),
                             QStringLiteral("您已成功修改了支付宝帐号，系统将打款到您新的支付宝帐号中！"));
            });
        });
}
