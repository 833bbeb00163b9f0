/*
 * Turns the service's text replies into typed values. The shop and list parsers cut the text with
 * SplitText and check the field count before reading a field, while login looks for its two
 * separators by position. Bad input is reported in the returned value, not by an exception.
 */
#include "service/replies.h"

#include "service/text.h"

namespace pelorin {

ShopInfoReply ParseShopInfo(const QString &reply)
{
    ShopInfoReply out;
    if (reply.isEmpty()) {
        out.kind = ShopInfoReply::Kind::NoRebate;
        return out;
    }
    const QStringList f = SplitText(reply, QLatin1Char(','));
    // Checked before f[4] is read. Fields after the fifth are ignored.
    if (f.size() < 5) {
        out.kind = ShopInfoReply::Kind::Malformed;
        return out;
    }
    out.kind = ShopInfoReply::Kind::Item;
    out.item = ShopInfo{f[0], f[1], f[2], f[3], f[4]};
    return out;
}

std::optional<qint32> ParseListInteger(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0')
               && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Catches empty text as well as a sign or prefix with no digits after it, such as "-" or "0x".
    if (i >= n)
        return std::nullopt;
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
    // Hexadecimal has the same limits, so "$FFFFFFFF" is out of range, not -1.
    const qint64 limit = negative ? 2147483648LL : 2147483647LL;
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        // "$1F" gives 1, then 1 * 16 + 15 = 31. Testing the limit after each digit keeps the
        // 64-bit value from overflowing, however long the text is.
        value = value * base + digit;
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<qint32>(negative ? -value : value);
}

namespace {

QString PaidText(const QString &flag)
{
    return flag == QLatin1String("1") ? QStringLiteral("已返") : QStringLiteral("否");
}

// Records of `fieldCount` fields, the last of which is a paid flag shown as text.
ListReply ParseList(const QString &reply, int fieldCount)
{
    ListReply out;
    const QStringList pieces = SplitText(reply, QLatin1Char('|'));
    // Without a "|" there are no records, and the whole reply becomes the trailer.
    if (pieces.size() >= 2) {
        for (qsizetype p = 0; p + 1 < pieces.size(); ++p) {
            const QStringList fields = SplitText(pieces[p], QLatin1Char(','));
            QStringList row;
            for (int i = 0; i < fieldCount; ++i) {
                // With four fields expected, "a,b|9" stops here at i = 2: the row holds "a" and
                // "b", missingField is 2 and the trailer stays empty. An empty record still has
                // one empty field, so it stops at i = 1.
                if (i >= fields.size()) {
                    out.rows.append(row);
                    out.missingField = i;
                    return out;
                }
                row.append(i + 1 == fieldCount ? PaidText(fields[i]) : fields[i]);
            }
            out.rows.append(row);
        }
    }
    // last() always has an element, since SplitText gives one empty field even for an empty text.
    out.trailer = pieces.last();
    return out;
}

}  // namespace

ListReply ParsePurchaseList(const QString &reply)
{
    return ParseList(reply, 4);
}

ListReply ParseWithdrawList(const QString &reply)
{
    return ParseList(reply, 3);
}

LoginReply ParseLogin(const QString &reply)
{
    LoginReply out;
    const qsizetype bar = reply.indexOf(QLatin1Char('|'));
    if (bar < 0) {
        out.kind = LoginReply::Kind::WrongCredentials;
        return out;
    }
    const qsizetype caret = reply.indexOf(QLatin1Char('^'));
    // The position of "|" is compared because a "^" before it would make the length of alipay
    // below negative.
    if (caret < 0 || caret < bar || caret + 1 >= reply.size()) {
        out.kind = LoginReply::Kind::Malformed;
        return out;
    }
    out.kind = LoginReply::Kind::Success;
    // "120|me^abc" has bar 3 and caret 6, giving "120", "me" and "abc". A further "^" stays in the
    // code.
    out.points = reply.left(bar);
    out.alipay = reply.mid(bar + 1, caret - bar - 1);
    out.code = reply.mid(caret + 1);
    return out;
}

bool ParseRegister(const QString &reply)
{
    return reply == QLatin1String("0");
}

}  // namespace pelorin
