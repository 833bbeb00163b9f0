// Any text, as copied, dropped or handed over, and as a short link's reply: what is taken of it
// has only the shapes the lookup and the short-link request may carry, checked here with
// patterns of their own.
#include "rules/itemaddress.h"

#include <QRegularExpression>
#include <cstdint>
#include <cstdlib>

namespace {

const QRegularExpression OwnAddress(QStringLiteral(
    "\\A[Hh][Tt][Tt][Pp][Ss]?://[A-Za-z0-9.-]+[A-Za-z0-9/._-]*\\?id=[0-9]+\\z"));
const QRegularExpression ItemOfReply(QStringLiteral("\\Ahttps://item\\.taobao\\.com/item\\.htm\\?id=[0-9]+\\z"));
const QRegularExpression ShortLinkTarget(QStringLiteral(
    "\\A/h\\.[A-Za-z0-9]+(\\?[A-Za-z0-9_.-]+=[A-Za-z0-9_.-]*(&[A-Za-z0-9_.-]+=[A-Za-z0-9_.-]*)*)?\\z"));

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A text of any UTF-16 units, lone surrogates too.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    using pelorin::itemaddress::MarketplaceLink;
    const MarketplaceLink link = pelorin::itemaddress::FirstMarketplaceLink(text);
    switch (link.kind) {
    case MarketplaceLink::Kind::None:
        Check(link.address.isEmpty() && link.shortLinkTarget.isEmpty());
        break;
    case MarketplaceLink::Kind::Item:
        Check(OwnAddress.match(link.address).hasMatch() && link.shortLinkTarget.isEmpty());
        Check(pelorin::itemaddress::ItemOwnAddress(link.address) == link.address);
        break;
    case MarketplaceLink::Kind::ShortLink:
        Check(ShortLinkTarget.match(link.shortLinkTarget).hasMatch());
        Check(link.address == QLatin1String("https://m.tb.cn") + link.shortLinkTarget ||
              link.address == QLatin1String("http://m.tb.cn") + link.shortLinkTarget);
        break;
    }
    const QString item = pelorin::itemaddress::ItemAddressInReply(text);
    Check(item.isEmpty() || ItemOfReply.match(item).hasMatch());
    return 0;
}
