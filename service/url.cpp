#include "service/url.h"

namespace pelorin::http {

bool SplitUrl(const QByteArray &url, Url *out)
{
    const qsizetype colon = url.indexOf("://");
    if (colon <= 0)
        return false;
    Url u;
    u.scheme = url.left(colon).toLower();
    for (const char c : u.scheme)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    const qsizetype hostStart = colon + 3;
    qsizetype hostEnd = hostStart;
    while (hostEnd < url.size() && url[hostEnd] != '/' && url[hostEnd] != '?' && url[hostEnd] != '#'
           && url[hostEnd] != '\\')
        ++hostEnd;
    u.host = url.mid(hostStart, hostEnd - hostStart);
    if (u.host.isEmpty() || u.host.contains('@'))
        return false;
    for (const char c : u.host) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F)
            return false;
    }
    // host, host:port, [v6], [v6]:port
    QByteArray portText;
    if (u.host.startsWith('[')) {
        const qsizetype close = u.host.indexOf(']');
        if (close < 0)
            return false;
        u.hostName = u.host.left(close + 1);
        const QByteArray rest = u.host.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(':'))
                return false;
            portText = rest.mid(1);
        }
    } else {
        // Cutting at the last colon leaves any earlier one in hostName: "a:b:1" gives "a:b" and is
        // refused below, so an IPv6 address needs its brackets.
        const qsizetype c = u.host.lastIndexOf(':');
        u.hostName = c < 0 ? u.host : u.host.left(c);
        if (c >= 0)
            portText = u.host.mid(c + 1);
        if (u.hostName.contains(':'))
            return false;
    }
    if (u.hostName.isEmpty())
        return false;
    // Null means no colon at all, hence the default port. "host:" leaves an empty but non-null
    // text, which toInt refuses.
    if (!portText.isNull()) {
        bool ok = false;
        const int port = portText.toInt(&ok);
        if (!ok || port < 1 || port > 65535 || portText.startsWith('+') || portText.startsWith('-'))
            return false;
        u.port = port;
    } else {
        u.port = u.scheme == "https" ? 443 : 80;
    }
    u.target = url.mid(hostEnd);
    if (!u.target.startsWith('/'))
        u.target.prepend('/');
    *out = u;
    return true;
}

QByteArray RequestTarget(const QByteArray &pathAndQuery)
{
    const qsizetype hash = pathAndQuery.indexOf('#');
    const QByteArray raw = hash < 0 ? pathAndQuery : pathAndQuery.left(hash);
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        const auto b = static_cast<unsigned char>(c);
        // A GBK character of two bytes goes as it is: its second byte may be 0x5C, which is no
        // "\\" there (U+2010 is A9 5C). Second bytes are 0x40..0xFE without 0x7F, so a "#", a space
        // or a control byte never hides in one.
        if (b >= 0x81 && b <= 0xFE && i + 1 < raw.size()) {
            const auto trail = static_cast<unsigned char>(raw[i + 1]);
            if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
                out += c;
                out += raw[++i];
                continue;
            }
        }
        // A space, a control byte or DEL would end or break the request line: Qt's "%XX" for them.
        if (b <= 0x20 || b == 0x7F)
            out += QByteArray(1, c).toPercentEncoding();
        else
            out += c == '\\' ? '/' : c;
    }
    return out;
}

QByteArray ResolveLocation(const QByteArray &base, const QByteArray &location)
{
    // Absolute: a scheme before any "/", "?" or "#".
    const qsizetype colon = location.indexOf(':');
    if (colon > 0) {
        bool scheme = true;
        for (qsizetype i = 0; i < colon; ++i) {
            const char c = location[i];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
            if (!(letter || (i > 0 && other))) {
                scheme = false;
                break;
            }
        }
        if (scheme)
            return location;
    }
    Url b;
    if (!SplitUrl(base, &b))
        return location;
    const QByteArray origin = b.scheme + "://" + b.host;
    // Tested before the single "/", which would match too and append another host to this origin
    // as a path.
    if (location.startsWith("//"))
        return b.scheme + ":" + location;
    if (location.startsWith('/'))
        return origin + location;
    QByteArray path = b.target;
    const qsizetype cut = path.indexOf('?');
    if (location.startsWith('?'))
        return origin + (cut >= 0 ? path.left(cut) : path) + location;
    if (location.isEmpty())
        return base;
    if (cut >= 0)
        path.truncate(cut);
    // The query is gone by now, since a "/" inside it would be taken for the last folder.
    path.truncate(path.lastIndexOf('/') + 1);
    return origin + path + location;
}

}  // namespace pelorin::http
