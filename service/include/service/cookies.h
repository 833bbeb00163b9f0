#pragma once
// The in-memory cookie store of the service client. Held for the run of the program, never
// saved. One cookie per domain and name.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <map>

namespace pelorin {

struct StoredCookie {
    QByteArray domain;  // lower-case, as the cookie gave it (leading dots removed) or the host
    bool hostOnly = false;  // goes back to the host `domain` itself only, never to hosts below it
    QByteArray name, value;
    QByteArray path;  // the Path attribute, else the directory of the request that set it
    bool secure = false;
    QDateTime expires;  // invalid for a session cookie
    quint64 created = 0;  // order of arrival; a cookie replaced by name keeps its place
};

// Bounded as browsers bound theirs: a cookie whose name and value together exceed
// kMaxCookieBytes is ignored; a domain keeps at most kMaxPerDomain cookies and the store
// kMaxCookies, the oldest going first. Storing and matching look only at the domains concerned.
class CookieStore {
public:
    static constexpr qsizetype kMaxCookieBytes = 4096;
    static constexpr int kMaxPerDomain = 50;
    static constexpr int kMaxCookies = 3000;
    // The Cookie header holds the oldest matching cookies that fit in this many bytes, far
    // below what libcurl accepts for a request head.
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

    // Takes the value of one Set-Cookie or Set-Cookie2 header received from `host` (no port; an
    // IPv6 address in brackets) for `requestTarget` (the path and query as sent).
    // - Domain: a cookie without one goes back to `host` alone. A Domain must domain-match the
    //   host and be no public suffix ("com", "co.uk"), else the cookie is ignored; a public
    //   suffix that is the host itself keeps the cookie with that host alone. An IP address has
    //   no domain above it: a cookie from one goes back to that address alone.
    // - Path: a missing Path, or one not starting with "/", is the directory of the request's
    //   path (the target up to "?"): up to, not including, its last "/", or "/".
    void receive(const QByteArray &headerValue, const QByteArray &host, const QByteArray &requestTarget,
                 const QDateTime &now = QDateTime::currentDateTimeUtc());
    // Drops the expired cookies of the domains that match `host`, then returns the Cookie header
    // value for a request to it for `requestTarget` (empty when none matches): name=value pairs,
    // oldest first, joined by "; ", of the cookies whose domain matches the host, whose path is
    // the request's path or lies above it, and whose value is not empty. Cookies marked Secure go
    // only with a request over TLS (`overTls`).
    QByteArray headerFor(const QByteArray &host, const QByteArray &requestTarget,
                         const QDateTime &now = QDateTime::currentDateTimeUtc(), bool overTls = false);

    // Every stored cookie, oldest first.
    QList<StoredCookie> all() const;

private:
    void store(StoredCookie cookie, const QDateTime &now);
    using Domains = QHash<QByteArray, QList<StoredCookie>>;
    void removeAt(Domains::iterator domain, qsizetype index);
    void dropOldest();
    // By domain, each list oldest first; and every cookie's age with its domain.
    Domains m_domains;
    std::map<quint64, QByteArray> m_byAge;
    quint64 m_arrivals = 0;
};

// Domain-match of RFC 6265: the host equals the domain or ends with "." + domain. An IP
// address, as host or as domain, matches only itself.
bool DomainMatches(const QByteArray &host, const QByteArray &domain);

}  // namespace pelorin
