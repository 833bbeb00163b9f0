#include "rules/itemaddress.h"

#include <QList>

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

// Whether the "&"-piece `piece` ("name=value" or "name") names a parameter that the lookup
// request sets itself.
bool SetByTheRequest(QStringView piece)
{
    const qsizetype equals = piece.indexOf(u'=');
    const QStringView name = equals < 0 ? piece : piece.left(equals);
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(name.toUtf8()));
    for (const QLatin1String own : {QLatin1String("code"), QLatin1String("action"), QLatin1String("urlstr")}) {
        if (decoded.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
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
    const QList<QStringView> pieces = address.split(u'&');
    QString sent = pieces.first().toString();
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        if (SetByTheRequest(pieces.at(i)))
            continue;
        sent += u'&';
        sent += pieces.at(i);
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
    // An item address has a "?" after its authority and before any "#".
    const qsizetype question = address.indexOf(u'?', authorityEnd);
    const qsizetype hash = address.indexOf(u'#', question);
    const QStringView query = url.mid(question + 1, hash < 0 ? -1 : hash - question - 1);
    for (const QStringView piece : query.split(u'&')) {
        if (!piece.startsWith(QLatin1String("id=")))
            continue;
        QString own;
        own += url.left(scheme);
        own += Host(url, scheme, authorityEnd);
        own += url.mid(authorityEnd, question - authorityEnd);
        own += u'?';
        own += piece;
        own = LookupAddress(own);
        // A "&" in the host or path cut the query off: no item address is left.
        return IsItemAddress(own) ? own : QString();
    }
    return {};
}

}  // namespace pelorin::itemaddress
