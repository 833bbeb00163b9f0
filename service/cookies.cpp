#include "cookies.h"

#include <QNetworkCookie>

namespace pelorin {

namespace {
// Control bytes in a cookie would end up inside our own Cookie header line.
bool HasControlBytes(const QByteArray &bytes)
{
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            return true;
    }
    return false;
}
}  // namespace

bool DomainMatches(const QByteArray &host, const QByteArray &domain)
{
    QByteArray d = domain.toLower();
    while (d.startsWith('.'))
        d.remove(0, 1);
    const QByteArray h = host.toLower();
    if (d.isEmpty())
        return false;
    return h == d || h.endsWith("." + d);
}

void CookieStore::receive(const QByteArray &headerValue, const QByteArray &host, const QDateTime &now)
{
    const QByteArray hostLower = host.toLower();
    const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(headerValue);
    for (const QNetworkCookie &c : parsed) {
        if (c.name().isEmpty() || HasControlBytes(c.name()) || HasControlBytes(c.value()))
            continue;
        StoredCookie cookie;
        QByteArray domain = c.domain().toUtf8().toLower();
        if (domain.isEmpty()) {
            domain = hostLower;
        } else {
            // A host may only set cookies for itself or a domain above it.
            if (!DomainMatches(hostLower, domain))
                continue;
            while (domain.startsWith('.'))
                domain.remove(0, 1);
        }
        cookie.domain = domain;
        cookie.name = c.name();
        cookie.value = c.value();
        cookie.path = c.path().toUtf8();
        cookie.hasPath = !c.path().isEmpty();
        cookie.secure = c.isSecure();
        if (!c.isSessionCookie())
            cookie.expires = c.expirationDate();
        bool replaced = false;
        for (StoredCookie &old : m_cookies) {
            if (old.domain == cookie.domain && old.name == cookie.name) {
                old = cookie;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            m_cookies.append(cookie);
    }
    dropExpired(now);
}

void CookieStore::dropExpired(const QDateTime &now)
{
    m_cookies.removeIf([&](const StoredCookie &c) { return c.expires.isValid() && c.expires <= now; });
}

QByteArray CookieStore::headerFor(const QByteArray &host, const QDateTime &now)
{
    dropExpired(now);
    const QByteArray hostLower = host.toLower();
    QByteArray header;
    for (const StoredCookie &c : m_cookies) {
        if (!c.hasPath || c.path != "/" || c.value.isEmpty() || c.secure)
            continue;
        if (!hostLower.contains(c.domain))
            continue;
        if (!header.isEmpty())
            header += "; ";
        header += c.name + '=' + c.value;
    }
    return header;
}

}  // namespace pelorin
