#include "service/protocol.h"

#include "service/text.h"

namespace pelorin {

namespace {
QByteArray Base(const QByteArray &host, const char *actionAndFirst)
{
    return ServiceOrigin(host) + "/softconn.aspx?action=" + actionAndFirst;
}
QByteArray UserName(const QString &name)
{
    // UTF-8 comes first because the escaping works on bytes: "é" is C3 A9 and becomes "%C3%A9".
    return EncodeQueryValue(name.toUtf8());
}
}  // namespace

QByteArray ServiceOrigin(const QByteArray &serviceSetting)
{
    // A setting that already has a scheme comes back unchanged, so applying this function to its
    // own result is harmless.
    if (serviceSetting.startsWith("https://") || serviceSetting.startsWith("http://"))
        return serviceSetting;
    return "http://" + serviceSetting;
}

ServiceRequest ShopInfoRequest(const QByteArray &host, const QString &itemAddress, const QString &code)
{
    return {Base(host, "getshopinfo&urlstr=") + GbkForm(itemAddress) + "&code=" + GbkForm(code),
            {"action", "urlstr", "code"}};
}

ServiceRequest PurchaseListRequest(const QByteArray &host, const QString &code, int page)
{
    return {Base(host, "getlist&code=") + GbkForm(code) + "&page=" + QByteArray::number(page),
            {"action", "code", "page"}};
}

ServiceRequest WithdrawListRequest(const QByteArray &host, const QString &code)
{
    return {Base(host, "gettxlist&code=") + GbkForm(code), {"action", "code"}};
}

ServiceRequest WithdrawRequest(const QByteArray &host, const QString &account, const QString &code)
{
    return {Base(host, "tixian&mail=") + GbkForm(account) + "&code=" + GbkForm(code), {"action", "mail", "code"}};
}

ServiceRequest ChangeAccountRequest(const QByteArray &host, const QString &account, const QString &code)
{
    return {Base(host, "editmail&mail=") + GbkForm(account) + "&code=" + GbkForm(code), {"action", "mail", "code"}};
}

ServiceRequest LoginRequest(const QByteArray &host, const QString &code, const QString &userName,
                            const QString &password)
{
    return {Base(host, "login&code=") + GbkForm(code) + "&username=" + UserName(userName) + "&password="
                + GbkForm(password),
            {"action", "code", "username", "password"}};
}

ServiceRequest RegisterRequest(const QByteArray &host, const QString &code, const QString &userName,
                               const QString &password)
{
    return {Base(host, "reg&code=") + GbkForm(code) + "&username=" + UserName(userName) + "&password="
                + GbkForm(password),
            {"action", "code", "username", "password"}};
}

}  // namespace pelorin
