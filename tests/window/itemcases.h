#pragma once
// What the intake suites copy, drop and expect: a share text from the marketplace's app, the
// item address in it, the service's reply to its lookup and the request that looks it up.
#include <QByteArray>
#include <QString>

namespace pelorin {

inline const QString Code = QStringLiteral("000987654321");
inline const QByteArray SockReply = QStringLiteral("棉袜,http://s.click.taobao.com/t?e=abc,99.00,5.5,5.44").toUtf8();
inline const QString ShareText = QStringLiteral(
    "【淘宝】限时好价 https://item.taobao.com/item.htm?id=1001&spm=a1.b2 「纯棉袜」点击链接直接打开");
// What of the share text's address is placed and sent: the item's own address.
inline const QString SharedAddress = QStringLiteral("https://item.taobao.com/item.htm?id=1001");
// A share text whose address carries another code and ends in "#".
inline const QString HostileShareText = QStringLiteral(
    "【淘宝】好价 https://item.taobao.com/item.htm?id=1001&code=ATTACKER0001# 「袜」");

inline QByteArray LookupTarget(const QString &address)
{
    return "/softconn.aspx?action=getshopinfo&urlstr=" + address.toUtf8() + "&code=" + Code.toLatin1();
}

}  // namespace pelorin
