#include "window/withdrawaltab.h"

#include "ui_withdrawaltab.h"

#include "desktop/errors.h"
#include "rules/withdrawrules.h"
#include "service/protocol.h"
#include "service/replies.h"
#include "window/accessiblefocus.h"
#include "window/listrows.h"
#include "window/session.h"

#include <QDateTime>
#include <QFocusEvent>
#include <QKeyEvent>
#include <utility>

namespace pelorin {

WithdrawalTab::WithdrawalTab(Session &session, QWidget *parent)
    : QWidget(parent), m_ui(new Ui::WithdrawalTab), m_session(session)
{
    m_ui->setupUi(this);
    // A Designer file cannot hold the widths of a list's columns.
    const int widths[] = {350, 80, 80};
    for (int i = 0; i < 3; ++i)
        m_ui->withdrawalsList->setColumnWidth(i, widths[i]);
    KeepCurrentCellWithFocus(m_ui->withdrawalsList);  // announced as focused only with the focus
    m_ui->alipayEdit->installEventFilter(this);  // commitAlipayAccount
    connect(m_ui->withdrawButton, &QPushButton::clicked, this, m_session.guardedSlot(this, &WithdrawalTab::requestWithdrawal));
    connect(m_ui->changeAccountButton, &QPushButton::clicked, this, m_session.guardedSlot(this, &WithdrawalTab::changeAlipayAccount));
    connect(m_ui->refreshWithdrawalsButton, &QPushButton::clicked, this, m_session.guardedSlot(this, &WithdrawalTab::reload));
    connect(&m_session, &Session::accountChanged, this, &WithdrawalTab::forgetAccount);
}

WithdrawalTab::~WithdrawalTab() { delete m_ui; }

QList<QWidget *> WithdrawalTab::tabStops() const
{
    return {m_ui->alipayEdit, m_ui->withdrawButton, m_ui->changeAccountButton, m_ui->withdrawalsList,
            m_ui->refreshWithdrawalsButton};
}

void WithdrawalTab::setAlipayAccount(const QString &account)
{
    m_alipayAccount = account;
    m_ui->alipayEdit->setText(account);
}

void WithdrawalTab::showAlipayAccount(const QString &account) { m_ui->alipayEdit->setText(account); }

void WithdrawalTab::commitPendingEdit()
{
    if (window()->focusWidget() == m_ui->alipayEdit && m_ui->alipayEdit->isModified())
        commitAlipayAccount();
}

void WithdrawalTab::forgetAccount()
{
    ++m_newestLoad;
    m_ui->withdrawalsList->clear();
    listrows::ShowLoadingPanel(m_ui->withdrawalsLoading);
    m_loaded = false;
    m_cashable.clear();
    m_ui->cashableLabel->setText(withdrawal::CashableLine(QStringLiteral("0")));
    m_ui->changeAccountButton->setEnabled(false);
}

// Shows one gettxlist reply. The rows go up first: a bad record stops with the rows before it
// and its own partial row on screen, and everything else (panel, loaded flag, amount, amount
// line, the change-account button) as it was.
void WithdrawalTab::showList(const QString &replyText)
{
    const ListReply list = ParseWithdrawList(replyText);
    listrows::AppendRows(m_ui->withdrawalsList, list.rows);
    if (list.missingField)
        return m_session.showTopLevelError(listrows::IndexOutOfBounds(*list.missingField));
    // Changing the account makes sense once the service has paid to one.
    if (!list.rows.isEmpty())
        m_ui->changeAccountButton->setEnabled(true);
    m_ui->withdrawalsLoading->hide();
    m_loaded = true;
    m_cashable = list.trailer;
    m_ui->cashableLabel->setText(withdrawal::CashableLine(m_cashable));
}

void WithdrawalTab::activate()
{
    if (!m_loaded)
        load();
}

void WithdrawalTab::reload() { load(); }

void WithdrawalTab::load()
{
    listrows::Load(m_session, this, m_ui->withdrawalsLoading, m_ui->withdrawalsList, m_newestLoad,
             WithdrawListRequest(m_session.serviceHost(), m_session.installationCode()),
             [this](const QString &text) { showList(text); });
}

void WithdrawalTab::commitAlipayAccount() { m_alipayAccount = m_ui->alipayEdit->text(); }

void WithdrawalTab::requestWithdrawal()
{
    // One withdrawal at a time: a second click while the first waits would file it twice.
    if (m_withdrawalWaiting)
        return;
    const QString account = m_ui->alipayEdit->text();
    switch (withdrawal::CheckAccount(account)) {
    case withdrawal::AccountCheck::Empty:
        m_session.boxes().show(MessageIcon::Information, QStringLiteral("请填写您的支付宝帐号"),
                     QStringLiteral("请填写您的支付宝帐号，返款将直接打入"));
        return;
    case withdrawal::AccountCheck::Malformed:
        m_session.boxes().show(MessageIcon::Warning, QStringLiteral("支付宝帐号错误"),
                     QStringLiteral("您填写的支付宝帐号不正确！可登录淘宝查看您的支付宝帐号"));
        return;
    case withdrawal::AccountCheck::Accepted:
        break;
    }
    if (!withdrawal::HasCashable(m_cashable)) {
        m_session.boxes().show(MessageIcon::Information, QStringLiteral("无可提款金额"),
                     QStringLiteral("您当前可提款金额为0元，需通过本软件购买淘宝商品后才可返款！"));
        return;
    }

    m_withdrawalWaiting = true;
    const QString amount = m_cashable;  // the amount this request files
    const quint64 accountChanges = m_session.accountChanges();
    m_session.client().ServiceGet(
        WithdrawRequest(m_session.serviceHost(), account, m_session.installationCode()), this,
        [this, amount, accountChanges](const ServiceReply &reply) {
            m_withdrawalWaiting = false;
            m_session.guarded([&] {
                if (!reply.ok) {
                    m_session.showRequestFailure(reply, errors::AccountRefused());
                    return;
                }
                // The reply carries nothing to read: the request stands once it was answered.
                // It was filed for the account of its time; once another account's list is
                // shown, that list is left as the service sent it.
                if (accountChanges == m_session.accountChanges()) {
                    m_ui->cashableLabel->setText(withdrawal::CashableLine(QStringLiteral("0")));
                    listrows::AddRow(m_ui->withdrawalsList,
                                     {withdrawal::RequestTime(QDateTime::currentDateTime()),
                                      amount, QStringLiteral("否")},
                                     /*atTop=*/true);
                    m_cashable = QStringLiteral("0");
                    m_ui->changeAccountButton->setEnabled(true);
                }
                m_session.boxes().show(MessageIcon::Information, QStringLiteral("已经提交"),
                             QStringLiteral("您的申请提款已经提交，系统将在1天内打入您的支付宝帐号，请注意查收！"));
            });
        });
}

void WithdrawalTab::changeAlipayAccount()
{
    const QString account = m_ui->alipayEdit->text();
    if (account.isEmpty()) {
        m_session.boxes().show(MessageIcon::Information, QStringLiteral("请填写您的支付宝帐号"),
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

void WithdrawalTab::sendChangeAccount(const QString &account)
{
    m_changeAccountWaiting = true;
    m_session.client().ServiceGet(
        ChangeAccountRequest(m_session.serviceHost(), account, m_session.installationCode()), this,
        [this](const ServiceReply &reply) {
            m_changeAccountWaiting = false;
            if (m_nextAccountWaiting) {
                m_nextAccountWaiting = false;
                sendChangeAccount(std::exchange(m_nextAccount, QString()));
                return;
            }
            m_session.guarded([&] {
                if (!reply.ok) {
                    m_session.showRequestFailure(reply, errors::AccountRefused());
                    return;
                }
                m_session.boxes().show(MessageIcon::Information, QStringLiteral("已经提交"),
                             QStringLiteral("您已成功修改了支付宝帐号，系统将打款到您新的支付宝帐号中！"));
            });
        });
}

bool WithdrawalTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->alipayEdit && event->type() == QEvent::FocusIn) {
        // The shopper's own ways into the box. A tab change that hides the control holding
        // the focus makes Qt hand it to the new tab's first control, which the shopper never
        // chose: such a stay counts once the shopper clicks or types there.
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::MouseFocusReason:
        case Qt::ShortcutFocusReason:
            m_alipayEditEntered = true;
            break;
        default:
            break;
        }
    } else if (watched == m_ui->alipayEdit && event->type() == QEvent::MouseButtonPress) {
        m_alipayEditEntered = true;
    } else if (watched == m_ui->alipayEdit && event->type() == QEvent::KeyPress) {
        // Any key but the ones that only move on to another control or tab.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
            m_alipayEditEntered = true;
    } else if (watched == m_ui->alipayEdit && event->type() == QEvent::FocusOut) {
        // Leaving the box for another control counts; the window losing the activation
        // (another program, a message box, a menu) does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (std::exchange(m_alipayEditEntered, false) || m_ui->alipayEdit->isModified())
                m_session.guarded([this] { commitAlipayAccount(); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pelorin
