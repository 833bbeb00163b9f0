/*
 * Decides whether a withdrawal may be requested and words its texts, from the arguments alone.
 */
#include "withdrawrules.h"

#include "service/text.h"

namespace withdrawal {

AccountCheck CheckAccount(const QString &account)
{
    if (account.isEmpty())
        return AccountCheck::Empty;
    // Text with an '@' passes at any length; without one, its GbkForm must have size 11.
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

QString RequestTime(const QDateTime &when, const QLocale &locale)
{
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    // Exactly midnight shows as the date alone, while one second later the time is added after a
    // space.
    if (when.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + locale.toString(when.time(), QLocale::LongFormat);
}

}  // namespace withdrawal
