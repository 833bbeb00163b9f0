#include "service/cookies.h"

#include <QHostAddress>
#include <QNetworkCookie>

#include <algorithm>
#include <libpsl.h>
#include <memory>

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

// An IPv4 address (in any form the resolver takes, such as "127.1") or an IPv6 one, with or
// without brackets.
bool IsIpAddress(const QByteArray &host)
{
    const bool bracketed = host.startsWith('[') && host.endsWith(']');
    const QByteArray bare = bracketed ? host.mid(1, host.size() - 2) : host;
    return !bare.isEmpty() && QHostAddress().setAddress(QString::fromLatin1(bare));
}

// The path of a request target: the part before the query.
QByteArray PathOf(const QByteArray &requestTarget)
{
    const qsizetype query = requestTarget.indexOf('?');
    return query < 0 ? requestTarget : requestTarget.left(query);
}

// The path of a cookie that names none: the directory of the request's path, up to and not
// including its last "/"; "/" for a path that does not start with "/" or has no other "/".
QByteArray DefaultPath(const QByteArray &requestPath)
{
    const qsizetype last = requestPath.lastIndexOf('/');
    return requestPath.startsWith('/') && last > 0 ? requestPath.left(last) : QByteArray("/");
}

// Path-match: the request's path is the cookie's path or lies below it ("/dir" matches "/dir",
// "/dir/x" and "/dir/", not "/dirx").
bool PathMatches(const QByteArray &requestPath, const QByteArray &cookiePath)
{
    if (!requestPath.startsWith(cookiePath))
        return false;
    return requestPath.size() == cookiePath.size() || cookiePath.endsWith('/')
           || requestPath.at(cookiePath.size()) == '/';
}

// The public-suffix list: Debian's (package publicsuffix) or libpsl's built-in copy, whichever
// is newer. Loaded once.
const psl_ctx_t *SuffixList()
{
    static const std::unique_ptr<psl_ctx_t, void (*)(psl_ctx_t *)> list(psl_latest(nullptr), &psl_free);
    return list.get();
}

// A public suffix ("com", "co.uk", "github.io"): a name under which anyone may register names
// of their own. Every top-level domain is one, listed or not; without a list every name is one.
bool IsPublicSuffix(QByteArray domain)
{
    if (domain.endsWith('.'))
        domain.chop(1);  // "co.uk." is "co.uk"
    const psl_ctx_t *list = SuffixList();
    return !list || psl_is_public_suffix2(list, domain.constData(), PSL_TYPE_ANY) != 0;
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
    if (h == d)
        return true;
    return h.endsWith("." + d) && !IsIpAddress(h) && !IsIpAddress(d);
}

void CookieStore::receive(const QByteArray &headerValue, const QByteArray &host,
                          const QByteArray &requestTarget, const QDateTime &now)
{
    const QByteArray hostLower = host.toLower();
    const bool ipHost = IsIpAddress(hostLower);
    const QByteArray defaultPath = DefaultPath(PathOf(requestTarget));
    const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(headerValue);
    for (const QNetworkCookie &c : parsed) {
        if (c.name().isEmpty() || HasControlBytes(c.name()) || HasControlBytes(c.value()))
            continue;
        if (c.name().size() + c.value().size() > kMaxCookieBytes)
            continue;
        StoredCookie cookie;
        cookie.hostOnly = ipHost;
        QByteArray domain = c.domain().toUtf8().toLower();
        if (domain.isEmpty()) {
            // Without a Domain, a cookie goes back to the host that set it alone.
            domain = hostLower;
            cookie.hostOnly = true;
        } else {
            // A host may only set cookies for itself or a domain above it.
            if (!DomainMatches(hostLower, domain))
                continue;
            while (domain.startsWith('.'))
                domain.remove(0, 1);
            // A public suffix is nobody's domain: only a host that is one may name it, and the
            // cookie then stays with that host.
            if (IsPublicSuffix(domain)) {
                if (domain != hostLower)
                    continue;
                cookie.hostOnly = true;
            }
        }
        cookie.domain = domain;
        cookie.name = c.name();
        cookie.value = c.value();
        // A Path attribute that is missing or does not start with "/" gives the default path.
        cookie.path = c.path().startsWith(u'/') ? c.path().toUtf8() : defaultPath;
        cookie.secure = c.isSecure();
        if (!c.isSessionCookie())
            cookie.expires = c.expirationDate();
        store(std::move(cookie), now);
    }
}

void CookieStore::store(StoredCookie cookie, const QDateTime &now)
{
    // An expired cookie only deletes the one it names.
    const bool expired = cookie.expires.isValid() && cookie.expires <= now;
    auto domain = m_domains.find(cookie.domain);
    if (domain != m_domains.end()) {
        const QList<StoredCookie> &same = *domain;
        for (qsizetype i = 0; i < same.size(); ++i) {
            if (same.at(i).name != cookie.name)
                continue;
            if (expired) {
                removeAt(domain, i);
            } else {
                cookie.created = same.at(i).created;
                (*domain)[i] = std::move(cookie);
            }
            return;
        }
    }
    if (expired)
        return;
    if (domain == m_domains.end())
        domain = m_domains.insert(cookie.domain, {});
    cookie.created = m_arrivals++;
    m_byAge.emplace(cookie.created, cookie.domain);
    domain->append(std::move(cookie));
    if (domain->size() > kMaxPerDomain)
        removeAt(domain, 0);
    if (m_byAge.size() > size_t(kMaxCookies))
        dropOldest();
}

void CookieStore::removeAt(Domains::iterator domain, qsizetype index)
{
    m_byAge.erase((*domain)[index].created);
    domain->removeAt(index);
    if (domain->isEmpty())
        m_domains.erase(domain);
}

void CookieStore::dropOldest()
{
    const auto oldest = m_byAge.begin();
    const auto domain = m_domains.find(oldest->second);
    for (qsizetype i = 0; i < domain->size(); ++i) {
        if ((*domain)[i].created == oldest->first) {
            removeAt(domain, i);
            return;
        }
    }
}

QList<StoredCookie> CookieStore::all() const
{
    QList<StoredCookie> cookies;
    for (const QList<StoredCookie> &domain : m_domains)
        cookies += domain;
    std::sort(cookies.begin(), cookies.end(),
              [](const StoredCookie &a, const StoredCookie &b) { return a.created < b.created; });
    return cookies;
}

QByteArray CookieStore::headerFor(const QByteArray &host, const QByteArray &requestTarget,
                                  const QDateTime &now, bool overTls)
{
    // The domains that match the host: the host itself and every name above it; an IP address
    // has nothing above it.
    const QByteArray hostLower = host.toLower();
    QByteArrayList domains{hostLower};
    if (!IsIpAddress(hostLower)) {
        for (qsizetype dot = hostLower.indexOf('.'); dot >= 0; dot = hostLower.indexOf('.', dot + 1))
            domains << hostLower.mid(dot + 1);
    }
    for (const QByteArray &name : std::as_const(domains)) {
        auto domain = m_domains.find(name);
        for (qsizetype i = domain == m_domains.end() ? 0 : domain->size(); i-- > 0;) {
            const StoredCookie &c = (*domain)[i];
            if (c.expires.isValid() && c.expires <= now) {
                const bool last = domain->size() == 1;
                removeAt(domain, i);
                if (last)
                    break;
            }
        }
    }
    const QByteArray requestPath = PathOf(requestTarget);
    QList<const StoredCookie *> matching;
    for (const QByteArray &name : std::as_const(domains)) {
        const auto domain = m_domains.constFind(name);
        if (domain == m_domains.constEnd())
            continue;
        for (const StoredCookie &c : *domain) {
            if (c.hostOnly && name != hostLower)
                continue;
            if (!PathMatches(requestPath, c.path) || c.value.isEmpty() || (c.secure && !overTls))
                continue;
            matching << &c;
        }
    }
    std::sort(matching.begin(), matching.end(),
              [](const StoredCookie *a, const StoredCookie *b) { return a->created < b->created; });
    QByteArray header;
    for (const StoredCookie *c : std::as_const(matching)) {
        const qsizetype grown = header.size() + (header.isEmpty() ? 0 : 2) + c->name.size() + 1 + c->value.size();
        if (grown > kMaxHeaderBytes)
            break;
        if (!header.isEmpty())
            header += "; ";
        header += c->name + '=' + c->value;
    }
    return header;
}

}  // namespace pelorin
