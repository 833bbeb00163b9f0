#pragma once
// The withdrawal tab's rules that need no window: the account check, the amount check, the
// amount line and the time shown for a request filed from this window.
#include <QDateTime>
#include <QString>

namespace pelorin::withdrawal {

enum class AccountCheck {
    Empty,      // nothing typed (spaces count as typed)
    Malformed,  // no "@" and not eleven bytes long in its GBK form
    Accepted,
};
// An Alipay account is an e-mail address or an eleven-digit mobile number; the length is
// counted in bytes of the GBK form, as the service counts it.
AccountCheck CheckAccount(const QString &account);

// Whether `cashable` (the amount as the service sent it) is something to withdraw: "0" and
// the empty text are not; anything else is, compared as text ("0.00" counts).
bool HasCashable(const QString &cashable);

// "您当前可提款：<cashable>元，请输入您的支付宝帐号："
QString CashableLine(const QString &cashable);

// A request's time as the list shows it, in the form of the service's own rows:
// "2024-03-27 13:45:58" (midnight included, "2024-03-27 00:00:00").
QString RequestTime(const QDateTime &when);

}  // namespace pelorin::withdrawal
