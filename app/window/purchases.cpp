// The second tab: the rebate purchases the service recorded for this installation, a page at
// a time, with their paid-out state.
#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "desktop/errors.h"
#include "rules/paging.h"
#include "service/protocol.h"
#include "service/replies.h"
#include "window/listrows.h"

// Shows one getlist reply. The rows go up first: a bad record stops with the rows before it
// and its own partial row on screen, the panel still up and the list not counted as loaded,
// so the next opening of the tab loads again. A bad total leaves the rows shown and the panel
// gone, but the count, the page label and the page buttons as they were.

namespace pelorin {

void MainWindow::showPurchasesPage(const QString &replyText)
{
    const pelorin::ListReply list = pelorin::ParsePurchaseList(replyText);
    listrows::AppendRows(m_ui->purchasesList, list.rows);
    if (list.missingField)
        throw AppError(listrows::IndexOutOfBounds(*list.missingField));

    m_ui->purchasesLoading->hide();
    m_purchasesLoaded = true;

    const std::optional<qint32> total = pelorin::ParseListInteger(list.trailer);
    if (!total)
        throw AppError(listrows::NotAnInteger(list.trailer));
    m_recordCount = *total;
    m_pageCount = paging::PageCount(m_recordCount);
    m_ui->pageInfoLabel->setText(paging::PageInfoText(m_recordCount, m_page, m_pageCount));
    const paging::PageButtons buttons = paging::ButtonsFor(m_page, m_pageCount);
    m_ui->previousPageButton->setEnabled(buttons.prev);
    m_ui->nextPageButton->setEnabled(buttons.next);
}

void MainWindow::activatePurchases()
{
    if (m_purchasesLoaded)
        return;
    m_page = 1;
    loadPurchases();
}

void MainWindow::loadPurchases()
{
    loadList(m_ui->purchasesLoading, m_ui->purchasesList, m_purchasesLoad,
             pelorin::PurchaseListRequest(m_session->serviceHost(), m_session->installationCode(), m_page),
             [this](const QString &text) { showPurchasesPage(text); });
}

void MainWindow::showPreviousPage()
{
    --m_page;
    loadPurchases();
}

void MainWindow::showNextPage()
{
    ++m_page;
    loadPurchases();
}

void MainWindow::reloadPurchases()
{
    m_page = 1;
    loadPurchases();
}

}  // namespace pelorin
