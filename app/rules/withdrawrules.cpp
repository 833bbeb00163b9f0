#include "rules/withdrawrules.h"

#include "service/text.h"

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

QString RequestTime(const QDateTime &when)
{
    // The service's own form, as its rows of the same list read: one form whatever the
    // computer's locale, in this computer's local time, with no zone.
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace pelorin::withdrawal
