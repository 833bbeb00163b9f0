#pragma once
// Typed parsers for the rebate service's reply grammars. Pure functions: text in, value out.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pelorin {

// getshopinfo: empty → no rebate; five or more comma fields → an item; one to four → malformed.
struct ShopInfo {
    QString name, buyUrl, price, rate, saving;
};
struct ShopInfoReply {
    enum class Kind { NoRebate, Item, Malformed } kind = Kind::NoRebate;
    ShopInfo item;  // valid for Kind::Item
};
ShopInfoReply ParseShopInfo(const QString &reply);

// Reads a list total as a 32-bit signed integer: leading spaces, an optional sign, then decimal
// digits, or hexadecimal after "$", "0x" or "0X". Anything else, or out of range, is nullopt.
std::optional<qint32> ParseListInteger(const QString &text);

// A list reply (getlist, gettxlist): records separated by "|", the last piece being the
// trailer (the total or the withdrawable amount).
struct ListReply {
    // Display columns of each row, in order. A bad record (too few fields) is the last row and
    // holds only the columns it had.
    QList<QStringList> rows;
    // Index of the field missing from the bad record, when there was one; parsing stopped there.
    std::optional<int> missingField;
    QString trailer;  // the last piece, as text (not set when a bad record stopped parsing)
};
// getlist: four fields per record, the fourth shown as "已返" when exactly "1", else "否".
ListReply ParsePurchaseList(const QString &reply);
// gettxlist: three fields per record, the third shown as "已返" when exactly "1", else "否".
ListReply ParseWithdrawList(const QString &reply);

// login: "points|alipay^code" is success; no "|" means wrong name or password; a success reply
// without a usable account code (no "^", "^" before the first "|", nothing after "^") is
// malformed.
struct LoginReply {
    enum class Kind { Success, WrongCredentials, Malformed } kind = Kind::Malformed;
    QString points, alipay, code;
};
LoginReply ParseLogin(const QString &reply);

// reg: exactly "0" means the account was created.
bool ParseRegister(const QString &reply);

}  // namespace pelorin
