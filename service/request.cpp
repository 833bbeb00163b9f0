#include "service/request.h"

#include <QStringList>

namespace pelorin {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes one name: "+" is a space, "%XX" a byte, "%uXXXX" (also "%UXXXX") a UTF-16 unit; a "%"
// without enough valid digits after it stays as it is.
QString DecodeName(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == '+') {
            name += u' ';
            continue;
        }
        if (c == '%' && i + 5 < n && (bytes[i + 1] == 'u' || bytes[i + 1] == 'U')) {
            const int h1 = HexValue(bytes[i + 2]), h2 = HexValue(bytes[i + 3]);
            const int h3 = HexValue(bytes[i + 4]), h4 = HexValue(bytes[i + 5]);
            if (h1 >= 0 && h2 >= 0 && h3 >= 0 && h4 >= 0) {
                name += QChar(char16_t((h1 << 12) | (h2 << 8) | (h3 << 4) | h4));
                i += 5;
                continue;
            }
        }
        if (c == '%' && i + 2 < n) {
            const int h1 = HexValue(bytes[i + 1]), h2 = HexValue(bytes[i + 2]);
            if (h1 >= 0 && h2 >= 0) {
                name += QChar(char16_t((h1 << 4) | h2));
                i += 2;
                continue;
            }
        }
        name += QChar(char16_t(static_cast<unsigned char>(c)));
    }
    return name;
}

bool UnitReadsAs(QChar unit, char letter)
{
    const QChar lower = QChar::fromLatin1(letter).toLower();
    const QChar upper = QChar::fromLatin1(letter).toUpper();
    // The Turkish i's: one reading or another maps each to "i" (Qt keeps the capital's mapping
    // for its full, two-character lower case).
    if ((unit == u'\u0130' || unit == u'\u0131') && lower == u'i')
        return true;
    for (const QChar form : {unit, unit.toUpper(), unit.toLower()}) {
        if (form == lower || form == upper)
            return true;
    }
    return false;
}

bool UnitsReadAs(QStringView name, const QByteArray &own)
{
    if (name.size() != own.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!UnitReadsAs(name.at(i), own.at(i)))
            return false;
    }
    return true;
}

// The names of the query's pieces as written: up to each piece's first "=", or the whole piece.
QList<QByteArrayView> RawNames(QByteArrayView target)
{
    QList<QByteArrayView> names;
    const qsizetype question = target.indexOf('?');
    if (question < 0)
        return names;
    const QByteArrayView query = target.sliced(question + 1);
    qsizetype start = 0;
    for (;;) {
        qsizetype end = query.indexOf('&', start);
        const bool last = end < 0;
        if (last)
            end = query.size();
        const QByteArrayView piece = query.sliced(start, end - start);
        const qsizetype equals = piece.indexOf('=');
        names.append(equals < 0 ? piece : piece.first(equals));
        if (last)
            break;
        start = end + 1;
    }
    return names;
}

}  // namespace

const QList<QByteArray> &ServiceParameterNames()
{
    static const QList<QByteArray> names{"action", "code", "urlstr", "username", "password", "mail", "page"};
    return names;
}

QStringList QueryNames(const QByteArray &target)
{
    QStringList names;
    for (const QByteArrayView raw : RawNames(target))
        names.append(DecodeName(raw));
    return names;
}

bool ReadsAsName(const QString &name, const QByteArray &own)
{
    if (UnitsReadAs(name, own))
        return true;
    QString ascii;
    for (const QChar c : name) {
        if (c.unicode() < 0x80)
            ascii += c;
    }
    return ascii.size() != name.size() && UnitsReadAs(ascii, own);
}

bool SetsOnlyItsOwnParameters(const QByteArray &target, const QList<QByteArray> &parameters)
{
    QList<QByteArray> guarded = ServiceParameterNames();
    for (const QByteArray &own : parameters) {
        if (!guarded.contains(own))
            guarded.append(own);
    }
    QList<QByteArray> found;
    for (const QByteArrayView raw : RawNames(target)) {
        const QString name = DecodeName(raw);
        for (const QByteArray &own : std::as_const(guarded)) {
            if (ReadsAsName(name, own)) {
                // Counted as written: "CODE" or "%63ode" never stands in for the "code" set here.
                found.append(raw.toByteArray());
                break;
            }
        }
        if (found.size() > parameters.size())
            return false;
    }
    return found == parameters;
}

}  // namespace pelorin
