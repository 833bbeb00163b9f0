#pragma once
// The in-memory cookie store of the service client. Held for the run of the program, never
// saved. One cookie per domain and name.
#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace pelorin {

struct StoredCookie {
    QByteArray domain;  // lower-case, as the cookie gave it (a leading "." kept) or the host
    QByteArray name, value, path;
    bool hasPath = false;
    bool secure = false;
    QDateTime expires;  // invalid for a session cookie
};

class CookieStore {
public:
    // Takes the value of one Set-Cookie or Set-Cookie2 header received from `host` (no port).
    // A cookie whose Domain does not domain-match the host is ignored.
    void receive(const QByteArray &headerValue, const QByteArray &host,
                 const QDateTime &now = QDateTime::currentDateTimeUtc());
    // Drops expired cookies, then returns the Cookie header value for a request to `host`
    // (empty when none matches): name=value pairs joined by "; ".
    QByteArray headerFor(const QByteArray &host, const QDateTime &now = QDateTime::currentDateTimeUtc());

    const QList<StoredCookie> &all() const { return m_cookies; }
    void clear() { m_cookies.clear(); }

private:
    void dropExpired(const QDateTime &now);
    QList<StoredCookie> m_cookies;
};

// Domain-match of RFC 6265: the host equals the domain or ends with "." + domain.
bool DomainMatches(const QByteArray &host, const QByteArray &domain);

}  // namespace pelorin
