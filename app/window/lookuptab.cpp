#include "window/lookuptab.h"

#include "ui_lookuptab.h"

#include "desktop/errors.h"
#include "rules/itemaddress.h"
#include "rules/weblinks.h"
#include "service/protocol.h"
#include "service/replies.h"
#include "window/session.h"
#include "window/shortlinkresolver.h"

#include <QMouseEvent>
#include <utility>

namespace pelorin {

namespace {

const QString LookupCaption = QStringLiteral("看看能省多少钱");
const QString WaitCaption = QStringLiteral("正在取宝贝详细，请稍等…");
const QString ShortLinkFailedTitle = QStringLiteral("无法打开分享链接");
const QString ShortLinkFailedText =
    QStringLiteral("无法打开这个淘宝分享链接。请在浏览器中打开它，再复制宝贝页面的地址，粘贴到这里查询。");

}  // namespace

LookupTab::LookupTab(Session &session, QWidget *parent)
    : QWidget(parent), m_ui(new Ui::LookupTab), m_session(session), m_resolver(new ShortLinkResolver(session, this))
{
    m_ui->setupUi(this);
    connect(m_ui->lookUpButton, &QPushButton::clicked, this, m_session.guardedSlot(this, &LookupTab::lookUpItem));
    connect(m_ui->buyButton, &QPushButton::clicked, this, m_session.guardedSlot(this, &LookupTab::openBuyLink));
    // A click into the address box selects all of its text.
    m_ui->addressEdit->installEventFilter(this);
}

LookupTab::~LookupTab() { delete m_ui; }

QString LookupTab::address() const { return m_ui->addressEdit->text(); }

bool LookupTab::resolving() const { return m_resolver->resolving(); }

QWidget *LookupTab::restingFocus() const { return m_ui->addressEdit; }

QList<QWidget *> LookupTab::tabStops() const
{
    return {m_ui->buyButton, m_ui->addressEdit, m_ui->lookUpButton};
}

bool LookupTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->addressEdit && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        m_session.guarded([this] { m_ui->addressEdit->selectAll(); });
    return QWidget::eventFilter(watched, event);
}

void LookupTab::showWrongAddress()
{
    m_session.boxes().show(MessageIcon::Warning, QStringLiteral("宝贝地址错误"), QStringLiteral("您粘贴的淘宝宝贝地址不正确！"));
}

void LookupTab::showWait()
{
    // A disabled button cannot keep the focus, and Qt would hand it on to the next control, the
    // link 访问网站, where the next Enter opens the web site. It waits in the address box, where
    // Enter presses nothing, until the lookup is over.
    if (window()->focusWidget() == m_ui->lookUpButton) {
        m_lookupTookFocus = true;
        m_ui->addressEdit->setFocus(Qt::OtherFocusReason);
    }
    m_lookingUp = true;
    m_ui->lookUpButton->setEnabled(false);
    m_ui->lookUpButton->setText(WaitCaption);
}

void LookupTab::restoreLookupButton()
{
    m_lookingUp = false;
    m_ui->lookUpButton->setEnabled(true);
    m_ui->lookUpButton->setText(LookupCaption);
    // The focus the lookup took off the button comes back to it, unless the shopper moved it
    // on meanwhile. Enter there only asks again; buying stays a step of its own.
    if (std::exchange(m_lookupTookFocus, false) && window()->focusWidget() == m_ui->addressEdit)
        m_ui->lookUpButton->setFocus(Qt::OtherFocusReason);
}

void LookupTab::applyShopInfo(const ServiceReply &reply)
{
    if (!reply.ok) {
        m_session.showRequestFailure(reply, errors::LookupRefused());
        restoreLookupButton();
        return;
    }
    const ShopInfoReply info = ParseShopInfo(reply.text);
    switch (info.kind) {
    case ShopInfoReply::Kind::Item:
        m_ui->nameValue->setText(info.item.name);
        m_buyUrl = info.item.buyUrl;
        m_ui->priceValue->setText(info.item.price + QStringLiteral("元"));
        m_ui->rateValue->setText(info.item.rate + QStringLiteral("%"));
        m_ui->savingValue->setText(info.item.saving + QStringLiteral("元"));
        m_ui->buyButton->setEnabled(true);
        restoreLookupButton();
        return;
    case ShopInfoReply::Kind::NoRebate:
        m_session.boxes().show(MessageIcon::Information, QStringLiteral("该宝贝不支持返款"),
                     QStringLiteral("该宝贝不支持返款，您可选择其它带消保的宝贝或淘宝商城宝贝"));
        restoreLookupButton();
        return;
    case ShopInfoReply::Kind::Malformed:
        // Nothing of a partial reply is shown: a name, price and saving on display always
        // belong to the link that the buy button opens.
        m_session.showNetworkFailure();
        restoreLookupButton();
        return;
    }
}

void LookupTab::lookUpItem()
{
    // An address with the id in its path is looked up, and stands in the box, as the item's own.
    if (const QString own = itemaddress::ItemAddressOfIdInPath(m_ui->addressEdit->text()); !own.isEmpty())
        m_ui->addressEdit->setText(own);
    const QString address = m_ui->addressEdit->text();
    const itemaddress::MarketplaceLink link = itemaddress::FirstMarketplaceLink(address);
    if (link.kind == itemaddress::MarketplaceLink::Kind::ShortLink)
        return resolveShortLink(link);
    // Nothing of the address may read as a parameter of the request; an address whose host or
    // path could does not go at all.
    const QString sent = itemaddress::LookupAddress(address);
    if (!address.contains(QLatin1String("id=")) || sent.isEmpty())
        return showWrongAddress();
    showWait();
    try {
        // The request carries the shopper's own code and no other.
        const ServiceRequest request = ShopInfoRequest(m_session.serviceHost(), sent, m_session.installationCode());
        m_session.client().ServiceGet(request, this, [this](const ServiceReply &reply) {
            m_session.guarded([&] {
                errors::UndoOnThrow([&] { applyShopInfo(reply); }, [this] { restoreLookupButton(); });
            });
        });
    } catch (const std::exception &) {
        m_session.showNetworkFailure();
        restoreLookupButton();
    }
}

void LookupTab::openBuyLink()
{
    // The link comes from the service; only a web address is handed to the desktop, never a
    // local file or another program's scheme. Spaces and line breaks around it are not part
    // of it.
    const QString link = m_buyUrl.trimmed();
    if (weblinks::IsWebAddress(link))
        m_session.openUrl(link.toUtf8());
}

void LookupTab::lookUpAddress(const QString &text)
{
    // Share and tracking parameters, and whatever else a copied or handed-over text adds to
    // the item's address, stay with the shopper.
    const itemaddress::MarketplaceLink link = itemaddress::FirstMarketplaceLink(text);
    emit showRequested();
    dropResolution();
    if (link.kind == itemaddress::MarketplaceLink::Kind::ShortLink)
        return resolveShortLink(link);
    const bool item = link.kind == itemaddress::MarketplaceLink::Kind::Item;
    m_ui->addressEdit->setText(item ? link.address : text);
    if (!item)
        return showWrongAddress();
    lookUpItem();
}

void LookupTab::resolveShortLink(const itemaddress::MarketplaceLink &link)
{
    m_ui->addressEdit->setText(link.address);
    showWait();
    m_resolver->resolve(link, [this](const QString &itemAddress) {
        m_session.guarded([&] {
            errors::UndoOnThrow([&] { applyResolvedItem(itemAddress); }, [this] { restoreLookupButton(); });
        });
    });
}

void LookupTab::applyResolvedItem(const QString &itemAddress)
{
    restoreLookupButton();
    if (itemAddress.isEmpty()) {
        m_session.boxes().show(MessageIcon::Warning, ShortLinkFailedTitle, ShortLinkFailedText);
        return;
    }
    // The item's address, built from its id alone, is looked up as a typed one is.
    m_ui->addressEdit->setText(itemAddress);
    lookUpItem();
}

void LookupTab::dropResolution()
{
    if (!m_resolver->resolving())
        return;
    m_resolver->cancel();
    restoreLookupButton();
}

}  // namespace pelorin
