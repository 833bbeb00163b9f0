// The second tab: the rebate purchases the service recorded for this installation, a page at
// a time, with their paid-out state.
#include "Unit1.h"

#include "errors.h"
#include "listrows.h"
#include "paging.h"
#include "purchases.h"
#include "ui_Unit1.h"

#include "service/protocol.h"
#include "service/replies.h"

namespace purchases {

// Shows one getlist reply. The rows go up first: a bad record stops with the rows before it
// and its own partial row on screen, the panel still up and the list not counted as loaded,
// so the next opening of the tab loads again. A bad total leaves the rows shown and the panel
// gone, but the count, the page label and the page buttons as they were.
void ShowPurchasedPage(TForm1 &form, const QString &replyText)
{
    Ui::TForm1 &ui = *form.ui;
    const pelorin::ListReply list = pelorin::ParsePurchaseList(replyText);
    listrows::AppendRows(ui.ListView1, list.rows);
    if (list.missingField)
        throw AppError(listrows::IndexOutOfBounds(*list.missingField));

    ui.Panel1->hide();
    form.listloaded = true;

    const std::optional<qint32> total = pelorin::ParseListInteger(list.trailer);
    if (!total)
        throw AppError(listrows::NotAnInteger(list.trailer));
    form.reccount = *total;
    form.pagecount = paging::PageCount(form.reccount);
    ui.lblpageinfo->setText(paging::PageInfoText(form.reccount, form.curpage, form.pagecount));
    const paging::PageButtons buttons = paging::ButtonsFor(form.curpage, form.pagecount);
    ui.btnprev->setEnabled(buttons.prev);
    ui.btnnext->setEnabled(buttons.next);
}

}  // namespace purchases

void TForm1::OpenPurchasedTab()
{
    if (listloaded)
        return;
    curpage = 1;
    LoadPurchasedList();
}

void TForm1::LoadPurchasedList()
{
    ui->Panel1->show();
    ui->ListView1->clear();

    // The buttons stay usable during a load; a load started while another waits replaces it,
    // so the list always ends up showing the page asked for last.
    const quint64 load = ++m_purchasedLoad;
    IdHTTP1->ServiceGet(
        pelorin::PurchaseListRequest(m_env.serviceHost, rndcode, curpage), this,
        [this, load](const pelorin::ServiceReply &reply) {
            if (load != m_purchasedLoad)
                return;  // superseded: a newer load of this list is on its way
            Guarded([&] {
                if (!reply.ok) {
                    ShowNetworkFailure();
                    ui->Panel1->hide();
                    return;
                }
                purchases::ShowPurchasedPage(*this, reply.text);
            });
        });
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
