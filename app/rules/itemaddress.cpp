#include "rules/itemaddress.h"

#include "service/request.h"

#include <QList>
#include <utility>

namespace pelorin::itemaddress {

namespace {

// Where an address in running text ends: white space of any width, and the punctuation of
// Chinese text (【】「」，。！？：；（）“”…、 and the like), which lies above U+2000; ASCII
// punctuation belongs to the address.
bool EndsAddress(QChar c)
{
    if (c.isSpace())
        return true;
    return c.unicode() >= 0x2000 && (c.isPunct() || c.isSymbol());
}

qsizetype SchemeLength(QStringView text)
{
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return 7;
    if (text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return 8;
    return 0;
}

bool IsMarketplaceHost(QStringView host)
{
    for (const QLatin1String domain : {QLatin1String("taobao.com"), QLatin1String("tmall.com")}) {
        if (host.compare(domain, Qt::CaseInsensitive) == 0)
            return true;
        if (host.size() > domain.size() + 1 && host.endsWith(domain, Qt::CaseInsensitive) &&
            host.at(host.size() - domain.size() - 1) == u'.')
            return true;
    }
    return false;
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

}  // namespace

bool IsItemAddress(const QString &url)
{
    const qsizetype scheme = SchemeLength(url);
    if (scheme == 0 || url.size() > MaxAddressLength)
        return false;
    const qsizetype authorityEnd = AuthorityEnd(url, scheme);
    if (!IsMarketplaceHost(Host(url, scheme, authorityEnd)))
        return false;
    const qsizetype question = url.indexOf(u'?', authorityEnd);
    if (question < 0)
        return false;
    const qsizetype hash = url.indexOf(u'#', authorityEnd);
    if (hash >= 0 && hash < question)
        return false;  // the "?" belongs to the fragment
    const QStringView query = QStringView(url).mid(question + 1, hash < 0 ? -1 : hash - question - 1);
    return query.contains(QLatin1String("id="));
}

QString FindItemAddress(const QString &text)
{
    const QStringView examined = QStringView(text).left(MaxExaminedLength);
    qsizetype from = 0;
    while (from < examined.size()) {
        const qsizetype start = examined.indexOf(QLatin1String("http"), from, Qt::CaseInsensitive);
        if (start < 0)
            return {};
        if (SchemeLength(examined.mid(start)) == 0) {
            from = start + 4;
            continue;
        }
        qsizetype end = start;
        while (end < examined.size() && !EndsAddress(examined.at(end)))
            ++end;
        // An address cut off by the examined length is incomplete: never take part of one.
        const bool complete = end < examined.size() || examined.size() == text.size();
        const QString candidate = examined.mid(start, end - start).toString();
        if (complete && IsItemAddress(candidate))
            return candidate;
        from = end;
    }
    return {};
}

QString LookupAddress(const QString &typed)
{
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
    if (!IsItemAddress(address))
        return {};
    const QStringView url(address);
    const qsizetype scheme = SchemeLength(url);
    const qsizetype authorityEnd = AuthorityEnd(url, scheme);
    const QStringView host = Host(url, scheme, authorityEnd);
    // An item address has a "?" after its authority and before any "#".
    const qsizetype question = address.indexOf(u'?', authorityEnd);
    const QStringView path = url.mid(authorityEnd, question - authorityEnd);
    if (!MadeOf(host, QLatin1String(".-")) || !MadeOf(path, QLatin1String("/._-")))
        return {};
    const qsizetype hash = address.indexOf(u'#', question);
    const QStringView query = url.mid(question + 1, hash < 0 ? -1 : hash - question - 1);
    for (const QStringView piece : query.split(u'&')) {
        if (!piece.startsWith(QLatin1String("id=")))
            continue;
        // The first "id" counts; a value other than digits makes no item address.
        const QStringView id = piece.mid(3);
        if (!IsDigits(id))
            return {};
        QString own;
        own += url.left(scheme);
        own += host;
        own += path;
        own += QLatin1String("?id=");
        own += id;
        return own;
    }
    return {};
}

}  // namespace pelorin::itemaddress
