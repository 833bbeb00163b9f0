#include "window/shortlinkresolver.h"

#include "rules/itemaddress.h"
#include "window/session.h"

namespace pelorin {

RedirectVerdict ShortLinkRedirectVerdict(const QString &location, bool httpAllowed)
{
    if (itemaddress::MayFollowShortLinkRedirect(location, true) && !itemaddress::ItemAddressInReply(location).isEmpty())
        return RedirectVerdict::Answer;
    return itemaddress::MayFollowShortLinkRedirect(location, httpAllowed) ? RedirectVerdict::Follow
                                                                           : RedirectVerdict::Refuse;
}

ShortLinkResolver::ShortLinkResolver(Session &session, QObject *parent) : QObject(parent), m_session(session) {}

void ShortLinkResolver::resolve(const itemaddress::MarketplaceLink &link, Done done)
{
    cancel();
    m_request = new QObject(this);
    const QByteArray base = m_session.shortLinkBase();
    // Only a base on plain http (a stand-in on this machine) lets redirects go over plain http.
    const bool httpAllowed = base.toLower().startsWith("http://");
    QObject *request = m_request;
    m_session.client().ShortLinkGet(
        base + link.shortLinkTarget.toLatin1(),
        [httpAllowed](const QString &location) { return ShortLinkRedirectVerdict(location, httpAllowed); }, request,
        [this, request, done = std::move(done)](const ShortLinkReply &reply) {
            if (request != m_request)
                return;
            m_request = nullptr;
            request->deleteLater();
            done(reply.ok ? itemaddress::ItemAddressInReply(reply.location.isEmpty() ? reply.text : reply.location)
                          : QString());
        });
}

void ShortLinkResolver::cancel()
{
    // The GET goes with its context, and its answer with it.
    delete std::exchange(m_request, nullptr);
}

}  // namespace pelorin
