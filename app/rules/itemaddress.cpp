#include "rules/itemaddress.h"

#include "service/request.h"

#include <QList>
#include <utility>

namespace pelorin::itemaddress {

namespace {

// Whether code point `c` ends an address in running text: white space of any width, and the
// punctuation and symbols of Chinese text (【】「」，。！？：；（）“”…、￥ and the like) and emoji,
// which lie above U+2000; ASCII punctuation belongs to the address.
bool EndsAddress(char32_t c)
{
    if (QChar::isSpace(c))
        return true;
    return c >= 0x2000 && (QChar::isPunct(c) || QChar::isSymbol(c));
}

// In a short link's reply an address also ends where its quotes or its element end, and at a
// "\" of a script's escape ("\/" is read as "/" before).
bool EndsAddressInReply(char32_t c)
{
    return EndsAddress(c) || c == u'\'' || c == u'"' || c == u'<' || c == u'>' || c == u'\\';
}

// The code point at `i` of `text` and how many units it takes (a lone surrogate is one).
std::pair<char32_t, qsizetype> CodePointAt(QStringView text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    return {c.unicode(), 1};
}

qsizetype SchemeLength(QStringView text)
{
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return 7;
    if (text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return 8;
    return 0;
}

// Whether `host` is one of `domains` or a subdomain of one, in any case.
bool IsHostIn(QStringView host, std::initializer_list<QLatin1String> domains)
{
    for (const QLatin1String domain : domains) {
        if (host.compare(domain, Qt::CaseInsensitive) == 0)
            return true;
        if (host.size() > domain.size() + 1 && host.endsWith(domain, Qt::CaseInsensitive) &&
            host.at(host.size() - domain.size() - 1) == u'.')
            return true;
    }
    return false;
}

bool IsMarketplaceHost(QStringView host)
{
    return IsHostIn(host, {QLatin1String("taobao.com"), QLatin1String("tmall.com")});
}

// Where the authority ends: where the path, query or fragment begins; browsers read "\" as "/".
qsizetype AuthorityEnd(QStringView url, qsizetype scheme)
{
    qsizetype end = scheme;
    while (end < url.size() && !QStringLiteral("/?#\\").contains(url.at(end)))
        ++end;
    return end;
}

// The host of the authority between `scheme` and `authorityEnd`.
QStringView Host(QStringView url, qsizetype scheme, qsizetype authorityEnd)
{
    QStringView host = url.mid(scheme, authorityEnd - scheme);
    if (const qsizetype at = host.lastIndexOf(u'@'); at >= 0)
        host = host.mid(at + 1);  // user information is not the host
    if (const qsizetype colon = host.indexOf(u':'); colon >= 0)
        host = host.left(colon);
    return host;
}

bool IsAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Whether every character of `text` is an ASCII letter or digit or one of `others`.
bool MadeOf(QStringView text, QLatin1String others)
{
    for (const QChar c : text) {
        if (!IsAsciiLetterOrDigit(c) && !others.contains(c))
            return false;
    }
    return true;
}

bool IsDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// An address split where the lookup reads it: the host without user information and port,
// the path up to the first "?" or "#", and the query between a "?" and the first "#" after it
// (null when a "#" comes first or there is no "?").
struct Parts {
    qsizetype scheme = 0;  // length of "http://" or "https://"
    QStringView host;
    QStringView path;
    QStringView query;
};

Parts Split(QStringView url, qsizetype scheme)
{
    Parts parts;
    parts.scheme = scheme;
    const qsizetype authorityEnd = AuthorityEnd(url, scheme);
    parts.host = Host(url, scheme, authorityEnd);
    qsizetype pathEnd = authorityEnd;
    while (pathEnd < url.size() && url.at(pathEnd) != u'?' && url.at(pathEnd) != u'#')
        ++pathEnd;
    parts.path = url.mid(authorityEnd, pathEnd - authorityEnd);
    if (pathEnd < url.size() && url.at(pathEnd) == u'?') {
        const qsizetype hash = url.indexOf(u'#', pathEnd);
        parts.query = url.mid(pathEnd + 1, hash < 0 ? -1 : hash - pathEnd - 1);
        if (parts.query.isNull())
            parts.query = QStringView(u"");  // a "?" at the end: an empty query
    }
    return parts;
}

// The id of an address that carries it in its path, or an empty view: "/i<digits>.htm" at
// a.m.taobao.com, "/item/<digits>.htm" at item.taobao.com and world.taobao.com.
QStringView PathItemId(const Parts &parts)
{
    const auto is = [&parts](const char16_t *host) { return parts.host.compare(host, Qt::CaseInsensitive) == 0; };
    const QLatin1String ending(".htm");
    QLatin1String start;
    if (is(u"a.m.taobao.com"))
        start = QLatin1String("/i");
    else if (is(u"item.taobao.com") || is(u"world.taobao.com"))
        start = QLatin1String("/item/");
    else
        return {};
    const QStringView path = parts.path;
    if (path.size() <= start.size() + ending.size() || !path.startsWith(start) || !path.endsWith(ending))
        return {};
    const QStringView id = path.mid(start.size(), path.size() - start.size() - ending.size());
    return IsDigits(id) ? id : QStringView();
}

QString ItemAddressOfId(QStringView id)
{
    return QLatin1String("https://item.taobao.com/item.htm?id=") + id.toString();
}

// What the item's own address is built of: the id, and unless it came from the path, the
// scheme, host and path as they stand.
struct OwnParts {
    QStringView id;
    bool idInPath = false;
    Parts address;
};

// The checked parts of item address `url`, or false.
bool CheckedParts(QStringView url, OwnParts *out)
{
    const qsizetype scheme = SchemeLength(url);
    if (scheme == 0 || url.size() > MaxAddressLength)
        return false;
    const Parts parts = Split(url, scheme);
    if (const QStringView id = PathItemId(parts); !id.isEmpty()) {
        *out = {id, true, parts};
        return true;
    }
    if (!IsMarketplaceHost(parts.host) || !parts.query.contains(QLatin1String("id=")))
        return false;
    if (!MadeOf(parts.host, QLatin1String(".-")) || !MadeOf(parts.path, QLatin1String("/._-")))
        return false;
    for (const QStringView piece : parts.query.split(u'&')) {
        if (!piece.startsWith(QLatin1String("id=")))
            continue;
        // The first "id" counts; a value other than digits makes no item address.
        const QStringView id = piece.mid(3);
        if (!IsDigits(id))
            return false;
        *out = {id, false, parts};
        return true;
    }
    return false;
}

// Calls `take` with each address in `text` in turn (from "http://" or "https://" up to the first
// code point that `ends` it) until `take` returns true. `cut`: the text was cut short, and an
// address running up to its end may be incomplete, so it is not offered.
template <class Ends, class Take>
void EachAddress(QStringView text, bool cut, Ends ends, Take take)
{
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype start = text.indexOf(QLatin1String("http"), from, Qt::CaseInsensitive);
        if (start < 0)
            return;
        if (SchemeLength(text.mid(start)) == 0) {
            from = start + 4;
            continue;
        }
        qsizetype end = start;
        while (end < text.size()) {
            const auto [c, units] = CodePointAt(text, end);
            if (ends(c))
                break;
            end += units;
        }
        if ((end < text.size() || !cut) && take(text.mid(start, end - start)))
            return;
        from = end;
    }
}

// Whether `c` may stand in the host or path of a typed address: a character that shows, and
// neither "&" nor "=", which the service would read as the start of a parameter of its own. Letters,
// digits, punctuation and symbols show; controls, format characters (zero-width spaces, joiners,
// direction marks, the byte-order mark, the soft hyphen), separators, marks (variation selectors)
// and unassigned code points do not, nor do the Hangul fillers, letters that show nothing.
bool ShowsInAddress(QChar c)
{
    if (c == u'&' || c == u'=')
        return false;
    if (c.unicode() > 0x20 && c.unicode() < 0x7F)
        return true;
    switch (c.unicode()) {
    case 0x115F: case 0x1160: case 0x3164: case 0xFFA0:
        return false;
    default:
        break;
    }
    return c.isLetterOrNumber() || c.isPunct() || c.isSymbol();
}

// Whether the "&"-piece `piece` ("name=value" or "name") of a typed address goes on: its name is
// plain ASCII (letters, digits, "_", "." and "-") and none that the service's requests set.
bool GoesOn(QStringView piece)
{
    const qsizetype equals = piece.indexOf(u'=');
    const QStringView name = equals < 0 ? piece : piece.left(equals);
    if (name.isEmpty() || !MadeOf(name, QLatin1String("_.-")))
        return false;
    for (const QByteArray &own : pelorin::ServiceParameterNames()) {
        if (name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

// The short link `candidate` rebuilt from its checked parts, or false: the scheme in lower case,
// exactly the host m.tb.cn (no user information, no port), "/h." and ASCII letters and digits,
// and a query of name=value pieces of ASCII letters, digits, "_", "." and "-".
bool ReadShortLink(QStringView candidate, MarketplaceLink *out)
{
    const qsizetype scheme = SchemeLength(candidate);
    if (scheme == 0 || candidate.size() > MaxAddressLength)
        return false;
    const QLatin1String host("m.tb.cn");
    if (!candidate.mid(scheme).startsWith(host, Qt::CaseInsensitive))
        return false;
    const QStringView target = candidate.mid(scheme + host.size());
    const qsizetype question = target.indexOf(u'?');
    const QStringView path = target.left(question < 0 ? target.size() : question);
    if (!path.startsWith(QLatin1String("/h.")) || path.size() == 3 || !MadeOf(path.mid(3), QLatin1String("")))
        return false;
    if (question >= 0) {
        for (const QStringView piece : target.mid(question + 1).split(u'&')) {
            const qsizetype equals = piece.indexOf(u'=');
            if (equals <= 0 || !MadeOf(piece.left(equals), QLatin1String("_.-")) ||
                !MadeOf(piece.mid(equals + 1), QLatin1String("_.-")))
                return false;
        }
    }
    out->kind = MarketplaceLink::Kind::ShortLink;
    out->shortLinkTarget = target.toString();
    out->address = QString(scheme == 8 ? QLatin1String("https://") : QLatin1String("http://")) + host +
                   out->shortLinkTarget;
    return true;
}

}  // namespace

bool IsItemAddress(const QString &url)
{
    const qsizetype scheme = SchemeLength(url);
    if (scheme == 0 || url.size() > MaxAddressLength)
        return false;
    const Parts parts = Split(url, scheme);
    if (!PathItemId(parts).isEmpty())
        return true;
    return IsMarketplaceHost(parts.host) && parts.query.contains(QLatin1String("id="));
}

QString FindItemAddress(const QString &text)
{
    QString found;
    EachAddress(QStringView(text).left(MaxExaminedLength), text.size() > MaxExaminedLength, EndsAddress,
                [&found](QStringView candidate) {
                    if (!IsItemAddress(candidate.toString()))
                        return false;
                    found = candidate.toString();
                    return true;
                });
    return found;
}

QString ItemAddressOfIdInPath(const QString &url)
{
    const qsizetype scheme = SchemeLength(url);
    if (scheme == 0 || url.size() > MaxAddressLength)
        return {};
    const QStringView id = PathItemId(Split(url, scheme));
    return id.isEmpty() ? QString() : ItemAddressOfId(id);
}

QString LookupAddress(const QString &typed)
{
    if (const QString own = ItemAddressOfIdInPath(typed); !own.isEmpty())
        return own;
    const qsizetype hash = typed.indexOf(u'#');
    const QStringView address = hash < 0 ? QStringView(typed) : QStringView(typed).left(hash);
    const qsizetype question = address.indexOf(u'?');
    const QStringView hostAndPath = question < 0 ? address : address.left(question);
    for (const QChar c : hostAndPath) {
        if (!ShowsInAddress(c))
            return {};
    }
    QString sent = hostAndPath.toString();
    if (question < 0)
        return sent;
    sent += u'?';
    bool first = true;
    for (const QStringView piece : address.mid(question + 1).split(u'&')) {
        if (!GoesOn(piece))
            continue;
        if (!std::exchange(first, false))
            sent += u'&';
        sent += piece;
    }
    return sent;
}

QString ItemOwnAddress(const QString &address)
{
    OwnParts own;
    if (!CheckedParts(address, &own))
        return {};
    if (own.idInPath)
        return ItemAddressOfId(own.id);
    QString built;
    built += QStringView(address).left(own.address.scheme);
    built += own.address.host;
    built += own.address.path;
    built += QLatin1String("?id=");
    built += own.id;
    return built;
}

MarketplaceLink FirstMarketplaceLink(const QString &text)
{
    MarketplaceLink link;
    EachAddress(QStringView(text).left(MaxExaminedLength), text.size() > MaxExaminedLength, EndsAddress,
                [&link](QStringView candidate) {
                    if (ReadShortLink(candidate, &link))
                        return true;
                    const QString own = ItemOwnAddress(candidate.toString());
                    if (own.isEmpty())
                        return false;
                    link.kind = MarketplaceLink::Kind::Item;
                    link.address = own;
                    return true;
                });
    return link;
}

QString ItemAddressInReply(const QString &text)
{
    QString read = text.left(MaxReplyExaminedLength);
    read.replace(QLatin1String("\\/"), QLatin1String("/"));
    read.replace(QLatin1String("&amp;"), QLatin1String("&"));
    QString found;
    EachAddress(read, text.size() > MaxReplyExaminedLength, EndsAddressInReply, [&found](QStringView candidate) {
        OwnParts own;
        if (!CheckedParts(candidate, &own))
            return false;
        found = ItemAddressOfId(own.id);
        return true;
    });
    return found;
}

bool MayFollowShortLinkRedirect(const QString &url, bool httpAllowed)
{
    if (url.size() > MaxAddressLength)
        return false;
    for (const QChar c : url) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == u'\\')
            return false;
    }
    qsizetype scheme = 0;
    if (url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        scheme = 8;
    else if (httpAllowed && url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        scheme = 7;
    else
        return false;
    const QStringView authority = QStringView(url).mid(scheme, AuthorityEnd(url, scheme) - scheme);
    if (authority.contains(u'@'))
        return false;
    QStringView host = authority;
    if (const qsizetype colon = authority.indexOf(u':'); colon >= 0) {
        const QStringView port = authority.mid(colon + 1);
        if (!IsDigits(port) || port.size() > 5 || port.toInt() < 1 || port.toInt() > 65535)
            return false;
        host = authority.left(colon);
    }
    if (host.isEmpty() || !MadeOf(host, QLatin1String(".-")) || host.startsWith(u'.') || host.endsWith(u'.') ||
        host.contains(QLatin1String("..")))
        return false;
    return IsHostIn(host, {QLatin1String("taobao.com"), QLatin1String("tmall.com"), QLatin1String("tb.cn")});
}

}  // namespace pelorin::itemaddress
