#include "rules/withdrawrules.h"

#include "service/text.h"

#include <QList>

namespace pelorin::withdrawal {

AccountCheck CheckAccount(const QString &account)
{
    if (account.isEmpty())
        return AccountCheck::Empty;
    if (!account.contains(QLatin1Char('@')) && pelorin::GbkForm(account).size() != 11)
        return AccountCheck::Malformed;
    return AccountCheck::Accepted;
}

bool HasCashable(const QString &cashable)
{
    return !cashable.isEmpty() && cashable != QLatin1String("0");
}

QString CashableLine(const QString &cashable)
{
    return QStringLiteral("您当前可提款：") + cashable + QStringLiteral("元，请输入您的支付宝帐号：");
}

namespace {

// Which characters of `format` stand inside quotes (the quotes included): literal text.
QList<bool> LiteralMask(const QString &format)
{
    QList<bool> literal(format.size(), false);
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == QLatin1Char('\'')) {
            literal[i] = true;
            quoted = !quoted;
        } else {
            literal[i] = quoted;
        }
    }
    return literal;
}

}  // namespace

QString TimeFormatWithoutZone(const QString &format)
{
    QString out = format;
    for (;;) {
        const QList<bool> literal = LiteralMask(out);
        const qsizetype n = out.size();
        const auto field = [&](qsizetype i) { return i >= 0 && i < n && !literal[i]; };
        qsizetype start = 0;
        while (start < n && !(field(start) && out.at(start) == QLatin1Char('t')))
            ++start;
        if (start == n)
            return out;
        qsizetype end = start;
        while (field(end) && out.at(end) == QLatin1Char('t'))
            ++end;
        // "(t)" and "[t]" go as a whole.
        if (field(start - 1) && field(end) &&
            ((out.at(start - 1) == QLatin1Char('(') && out.at(end) == QLatin1Char(')')) ||
             (out.at(start - 1) == QLatin1Char('[') && out.at(end) == QLatin1Char(']')))) {
            --start;
            ++end;
        }
        // The separators before it ("HH:mm:ss, t") and the spaces after it ("t HH:mm:ss").
        qsizetype from = start;
        while (field(from - 1) && (out.at(from - 1).isSpace() || out.at(from - 1) == QLatin1Char(',')))
            --from;
        qsizetype to = end;
        while (field(to) && out.at(to).isSpace())
            ++to;
        // A zone between two fields leaves one space between them.
        const bool between = from > 0 && to < n && (from < start || to > end);
        out = out.left(from) + (between ? QStringLiteral(" ") : QString()) + out.mid(to);
    }
}

QString RequestTime(const QDateTime &when, const QLocale &locale)
{
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0))
        return date;
    // The long time without its zone: the list shows this computer's local time, and a zone
    // name next to it only adds noise ("UTC", "GMT+8").
    const QString time = TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat));
    return date + QLatin1Char(' ') + locale.toString(when.time(), time);
}

}  // namespace pelorin::withdrawal
