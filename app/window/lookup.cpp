// The first tab: looking up an item's rebate and buying through the rebate link.
#include "window/Unit1.h"

#include "ui_Unit1.h"

#include "desktop/errors.h"
#include "rules/itemaddress.h"
#include "rules/weblinks.h"
#include "service/protocol.h"
#include "service/replies.h"

#include <utility>

namespace {

const QString LookupCaption = QStringLiteral("看看能省多少钱");
const QString WaitCaption = QStringLiteral("正在取宝贝详细，请稍等…");

}  // namespace

void TForm1::showWrongAddress()
{
    boxes().show(MessageIcon::Warning, QStringLiteral("宝贝地址错误"), QStringLiteral("您粘贴的淘宝宝贝地址不正确！"));
}

void TForm1::restoreLookupButton()
{
    ui->Button1->setEnabled(true);
    ui->Button1->setText(LookupCaption);
    // The focus the lookup took off the button comes back to it, unless the shopper moved it
    // on meanwhile. Enter there only asks again; buying stays a step of its own.
    if (std::exchange(m_lookupTookFocus, false) && focusWidget() == ui->bburl)
        ui->Button1->setFocus(Qt::OtherFocusReason);
}

void TForm1::applyShopInfo(const pelorin::ServiceReply &reply)
{
    if (!reply.ok) {
        ShowRequestFailure(reply, errors::LookupRefused());
        restoreLookupButton();
        return;
    }
    const pelorin::ShopInfoReply info = pelorin::ParseShopInfo(reply.text);
    switch (info.kind) {
    case pelorin::ShopInfoReply::Kind::Item:
        ui->lblname->setText(info.item.name);
        buyurl = info.item.buyUrl;
        ui->lblprice->setText(info.item.price + QStringLiteral("元"));
        ui->lblf->setText(info.item.rate + QStringLiteral("%"));
        ui->lbls->setText(info.item.saving + QStringLiteral("元"));
        ui->Button3->setEnabled(true);
        restoreLookupButton();
        return;
    case pelorin::ShopInfoReply::Kind::NoRebate:
        boxes().show(MessageIcon::Information, QStringLiteral("该宝贝不支持返款"),
                     QStringLiteral("该宝贝不支持返款，您可选择其它带消保的宝贝或淘宝商城宝贝"));
        restoreLookupButton();
        return;
    case pelorin::ShopInfoReply::Kind::Malformed:
        // Nothing of a partial reply is shown: a name, price and saving on display always
        // belong to the link that the buy button opens.
        ShowNetworkFailure();
        restoreLookupButton();
        return;
    }
}

void TForm1::Button1Click()
{
    const QString address = ui->bburl->text();
    // Nothing of the address may read as a parameter of the request; an address whose host or
    // path could does not go at all.
    const QString sent = itemaddress::LookupAddress(address);
    if (!address.contains(QLatin1String("id=")) || sent.isEmpty())
        return showWrongAddress();
    // A disabled button cannot keep the focus, and Qt would hand it on to the next control, the
    // link 访问网站, where the next Enter opens the web site. It waits in the address box, where
    // Enter presses nothing, until the lookup is over.
    if (focusWidget() == ui->Button1) {
        m_lookupTookFocus = true;
        ui->bburl->setFocus(Qt::OtherFocusReason);
    }
    ui->Button1->setEnabled(false);
    ui->Button1->setText(WaitCaption);
    try {
        // The request carries the shopper's own code and no other.
        const pelorin::ServiceRequest request =
            pelorin::ShopInfoRequest(m_env.serviceHost, sent, rndcode);
        IdHTTP1->ServiceGet(request, this, [this](const pelorin::ServiceReply &reply) {
            Guarded([&] {
                errors::UndoOnThrow([&] { applyShopInfo(reply); }, [this] { restoreLookupButton(); });
            });
        });
    } catch (const std::exception &) {
        ShowNetworkFailure();
        restoreLookupButton();
    }
}

void TForm1::Button3Click()
{
    // The link comes from the service; only a web address is handed to the desktop, never a
    // local file or another program's scheme. Spaces and line breaks around it are not part
    // of it.
    const QString link = buyurl.trimmed();
    if (weblinks::IsWebAddress(link))
        urls().open(link.toUtf8());
}

void TForm1::bburlClick() { ui->bburl->selectAll(); }

void TForm1::LookUpAddress(const QString &address)
{
    // Share and tracking parameters, and whatever else a copied or handed-over text adds to
    // the item's address, stay with the shopper.
    const QString own = itemaddress::ItemOwnAddress(address);
    ui->PageControl1->setCurrentIndex(0);
    ui->bburl->setText(own.isEmpty() ? address : own);
    if (own.isEmpty())
        return showWrongAddress();
    Button1Click();
}
