#pragma once
// The URLs of the rebate service's requests as the client reads them: split into scheme, host,
// port and target; the request target made safe for the request line; a redirect's Location
// resolved against the URL that received it. Pure functions, used by ServiceClient and open to
// tests and fuzzing.
#include <QByteArray>

namespace pelorin::http {

struct Url {
    QByteArray scheme;  // lower-case
    QByteArray host;    // as written, with ":port" when given
    QByteArray hostName;  // without the port; an IPv6 address keeps its brackets
    int port = 80;
    QByteArray target;  // path and query, starting with "/"
};
// Splits an absolute URL. Returns false when it has no "scheme://host".
bool SplitUrl(const QByteArray &url, Url *out);

// The request target as sent: cut at the first "#", every "\" made "/" (not the second byte of a
// GBK character, which may be 0x5C), and bytes that cannot stand in a request line (space as %20,
// control bytes, DEL) percent-encoded.
QByteArray RequestTarget(const QByteArray &pathAndQuery);

// Resolves a Location value against the URL of the request that received it.
QByteArray ResolveLocation(const QByteArray &base, const QByteArray &location);

}  // namespace pelorin::http
