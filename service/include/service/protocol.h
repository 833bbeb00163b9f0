#pragma once
// The rebate service's requests: one builder per action, composing the absolute request URL by
// plain concatenation in the service's fixed parameter order. Typed values go as their GBK bytes
// without encoding (the HTTP layer only makes the request line safe); the user name goes as its
// UTF-8 bytes through EncodeQueryValue. Each request names the parameters it set, for the check
// on its final bytes (service/request.h).
#include "service/request.h"

#include <QByteArray>
#include <QString>

namespace pelorin {

// "http://host[:port]" or "https://host[:port]" for a service setting: a setting without a
// scheme is plain HTTP. The service's requests and its own web pages start with it. Every builder
// below takes a setting of this form ("host", "host:port", or either behind "http://" or
// "https://") as `host`.
QByteArray ServiceOrigin(const QByteArray &serviceSetting);

ServiceRequest ShopInfoRequest(const QByteArray &host, const QString &itemAddress, const QString &code);
ServiceRequest PurchaseListRequest(const QByteArray &host, const QString &code, int page);
ServiceRequest WithdrawListRequest(const QByteArray &host, const QString &code);
ServiceRequest WithdrawRequest(const QByteArray &host, const QString &account, const QString &code);
ServiceRequest ChangeAccountRequest(const QByteArray &host, const QString &account, const QString &code);
ServiceRequest LoginRequest(const QByteArray &host, const QString &code, const QString &userName,
                        const QString &password);
ServiceRequest RegisterRequest(const QByteArray &host, const QString &code, const QString &userName,
                           const QString &password);

}  // namespace pelorin
