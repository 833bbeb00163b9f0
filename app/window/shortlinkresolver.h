#pragma once
// Resolving a marketplace short link (m.tb.cn) to the item it names: one GET of its path and
// query at the session's short-link base, through the session's client (the same event loop,
// limits and busy cursor as the service's requests), with the redirects judged by the item
// address rules. One short link at a time: a newer one, or cancel(), drops the one before,
// whose answer never comes.
#include "service/client.h"

#include <QObject>
#include <QString>
#include <functional>

namespace pelorin {

class Session;
namespace itemaddress {
struct MarketplaceLink;
}

// What a redirect of a short link leads to: a marketplace address naming an item is the answer
// (never fetched, so plain http counts too); another marketplace address is followed, over http
// only when `httpAllowed`; anything else is refused.
RedirectVerdict ShortLinkRedirectVerdict(const QString &location, bool httpAllowed);

class ShortLinkResolver final : public QObject {
public:
    // The item's own address ("https://item.taobao.com/item.htm?id=N"), or empty when the short
    // link could not be resolved: no answer, no item in it, a foreign host, too large, too slow.
    using Done = std::function<void(const QString &itemAddress)>;

    ShortLinkResolver(Session &session, QObject *parent);

    void resolve(const itemaddress::MarketplaceLink &link, Done done);
    void cancel();
    bool resolving() const { return m_request != nullptr; }

private:
    Session &m_session;
    QObject *m_request = nullptr;  // the context of the GET under way
};

}  // namespace pelorin
