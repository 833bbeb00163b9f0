#include "window/purchasestab.h"

#include "ui_purchasestab.h"

#include "desktop/errors.h"
#include "rules/paging.h"
#include "service/protocol.h"
#include "service/replies.h"
#include "window/accessiblefocus.h"
#include "window/listrows.h"
#include "window/session.h"

namespace pelorin {

PurchasesTab::PurchasesTab(Session &session, QWidget *parent)
    : QWidget(parent), m_ui(new Ui::PurchasesTab), m_session(session)
{
    m_ui->setupUi(this);
    // A Designer file cannot hold the widths of a list's columns.
    const int widths[] = {340, 80, 80, 60};
    for (int i = 0; i < 4; ++i)
        m_ui->purchasesList->setColumnWidth(i, widths[i]);
    KeepCurrentCellWithFocus(m_ui->purchasesList);  // announced as focused only with the focus
    connect(m_ui->previousPageButton, &QPushButton::clicked, this, m_session.guardedSlot(this, &PurchasesTab::showPreviousPage));
    connect(m_ui->nextPageButton, &QPushButton::clicked, this, m_session.guardedSlot(this, &PurchasesTab::showNextPage));
    connect(m_ui->refreshPurchasesButton, &QPushButton::clicked, this, m_session.guardedSlot(this, &PurchasesTab::reload));
    connect(&m_session, &Session::accountChanged, this, &PurchasesTab::forgetAccount);
}

PurchasesTab::~PurchasesTab() { delete m_ui; }

QList<QWidget *> PurchasesTab::tabStops() const
{
    return {m_ui->purchasesList, m_ui->previousPageButton, m_ui->nextPageButton, m_ui->refreshPurchasesButton};
}

// The rows go up first: a bad record stops with the rows before it and its own partial row on
// screen, the panel still up and the list not counted as loaded, so the next opening of the
// tab loads again. A bad total leaves the rows shown and the panel gone, but the count, the
// page label and the page buttons as they were.
void PurchasesTab::showPage(const QString &replyText)
{
    const ListReply list = ParsePurchaseList(replyText);
    listrows::AppendRows(m_ui->purchasesList, list.rows);
    if (list.missingField)
        return m_session.showTopLevelError(listrows::IndexOutOfBounds(*list.missingField));

    m_ui->purchasesLoading->hide();
    m_loaded = true;

    const std::optional<qint32> total = ParseListInteger(list.trailer);
    if (!total)
        return m_session.showTopLevelError(listrows::NotAnInteger(list.trailer));
    m_recordCount = *total;
    m_pageCount = paging::PageCount(m_recordCount);
    m_ui->pageInfoLabel->setText(paging::PageInfoText(m_recordCount, m_page, m_pageCount));
    showPageButtons(paging::ButtonsFor(m_page, m_pageCount));
}

void PurchasesTab::showPageButtons(paging::PageButtons buttons)
{
    // A page button disabled while it has the focus hands it to the other page button when
    // that one applies, not along the tab chain to 刷新列表, where the next Enter would go back
    // to page 1. The other button is enabled first, so that it can take the focus.
    QPushButton *previous = m_ui->previousPageButton;
    QPushButton *next = m_ui->nextPageButton;
    QWidget *focused = window()->focusWidget();
    if (buttons.prev)
        previous->setEnabled(true);
    if (buttons.next)
        next->setEnabled(true);
    if (focused == next && !buttons.next && buttons.prev)
        previous->setFocus(Qt::OtherFocusReason);
    else if (focused == previous && !buttons.prev && buttons.next)
        next->setFocus(Qt::OtherFocusReason);
    previous->setEnabled(buttons.prev);
    next->setEnabled(buttons.next);
}

void PurchasesTab::activate()
{
    if (m_loaded)
        return;
    m_page = 1;
    load();
}

void PurchasesTab::load()
{
    listrows::Load(m_session, this, m_ui->purchasesLoading, m_ui->purchasesList, m_newestLoad,
                   PurchaseListRequest(m_session.serviceHost(), m_session.installationCode(), m_page),
                   [this](const QString &text) { showPage(text); },
                   [this] { m_ui->pageInfoLabel->setText(errors::ListLoadFailed()); });
}

void PurchasesTab::showPreviousPage()
{
    --m_page;
    load();
}

void PurchasesTab::showNextPage()
{
    ++m_page;
    load();
}

void PurchasesTab::reload()
{
    m_page = 1;
    load();
}

void PurchasesTab::forgetAccount()
{
    ++m_newestLoad;
    m_ui->purchasesList->clear();
    listrows::ShowLoadingPanel(m_ui->purchasesLoading);
    m_loaded = false;
    m_page = 0;
    m_pageCount = 0;
    m_recordCount = 0;
    m_ui->pageInfoLabel->setText(paging::PageInfoText(0, 1, 1));
    m_ui->previousPageButton->setEnabled(false);
    m_ui->nextPageButton->setEnabled(false);
}

}  // namespace pelorin
