// The second tab: the rebate purchases the service recorded for this installation, a page at
// a time, with their paid-out state.
#include "window/Unit1.h"

#include "ui_Unit1.h"

#include "desktop/errors.h"
#include "rules/paging.h"
#include "service/protocol.h"
#include "service/replies.h"
#include "window/listrows.h"

// Shows one getlist reply. The rows go up first: a bad record stops with the rows before it
// and its own partial row on screen, the panel still up and the list not counted as loaded,
// so the next opening of the tab loads again. A bad total leaves the rows shown and the panel
// gone, but the count, the page label and the page buttons as they were.
void TForm1::ShowPurchasedPage(const QString &replyText)
{
    const pelorin::ListReply list = pelorin::ParsePurchaseList(replyText);
    listrows::AppendRows(ui->ListView1, list.rows);
    if (list.missingField)
        throw AppError(listrows::IndexOutOfBounds(*list.missingField));

    ui->Panel1->hide();
    listloaded = true;

    const std::optional<qint32> total = pelorin::ParseListInteger(list.trailer);
    if (!total)
        throw AppError(listrows::NotAnInteger(list.trailer));
    reccount = *total;
    pagecount = paging::PageCount(reccount);
    ui->lblpageinfo->setText(paging::PageInfoText(reccount, curpage, pagecount));
    const paging::PageButtons buttons = paging::ButtonsFor(curpage, pagecount);
    ui->btnprev->setEnabled(buttons.prev);
    ui->btnnext->setEnabled(buttons.next);
}

void TForm1::OpenPurchasedTab()
{
    if (listloaded)
        return;
    curpage = 1;
    LoadPurchasedList();
}

void TForm1::LoadPurchasedList()
{
    loadList(ui->Panel1, ui->ListView1, m_purchasedLoad,
             pelorin::PurchaseListRequest(m_env.serviceHost, rndcode, curpage),
             [this](const QString &text) { ShowPurchasedPage(text); });
}

void TForm1::btnprevClick()
{
    --curpage;
    LoadPurchasedList();
}

void TForm1::btnnextClick()
{
    ++curpage;
    LoadPurchasedList();
}

void TForm1::btnrefreshClick()
{
    curpage = 1;
    LoadPurchasedList();
}
