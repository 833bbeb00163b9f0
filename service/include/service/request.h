#pragma once
// One request to the rebate service and the check it passes before it is sent: the parameters
// the request sets itself are the only ones of the service's own names that the service will
// read in it.
#include <QByteArray>
#include <QList>
#include <QString>

namespace pelorin {

// A request URL as composed, and the names of the parameters its builder set, in their order.
struct ServiceRequest {
    ServiceRequest() = default;
    // A URL whose query sets none of the service's parameters (a web page, a test's own path).
    ServiceRequest(QByteArray composed) : url(std::move(composed)) {}
    ServiceRequest(const char *composed) : url(composed) {}
    ServiceRequest(QByteArray composed, QList<QByteArray> names)
        : url(std::move(composed)), parameters(std::move(names))
    {
    }
    QByteArray url;
    QList<QByteArray> parameters;
};

// The names the service's requests set: "action", "code", "urlstr", "username", "password",
// "mail" and "page".
const QList<QByteArray> &ServiceParameterNames();

// The name of every "&"-piece of the query of `target` (after its first "?"), read as the service
// reads one: the bytes up to the piece's first "=" (the whole piece when it has none), "+" as a
// space, "%XX" as a byte and "%uXXXX" as a UTF-16 unit. A byte from 0x80 up is kept as the
// character U+0080..U+00FF of that value: whatever the service pairs it with in GBK, it reads a
// character that is no ASCII letter.
QStringList QueryNames(const QByteArray &target);

// Whether `name` (one of QueryNames) may read as the ASCII name `own` at the service, which
// compares names without case, one UTF-16 unit at a time. A unit matches a letter when it, its
// simple upper-case or its simple lower-case mapping is that letter in either case (so the dotless
// "ı" reads as "i", the long "ſ" as "s", the Kelvin sign as "k"); and the name matches as well
// when what is left of it without its non-ASCII characters does, in case a reader drops them.
bool ReadsAsName(const QString &name, const QByteArray &own);

// Whether the request target `target`, exactly as it goes on the wire, names the service's
// parameters (ServiceParameterNames and `parameters`) only where its builder set them: the
// pieces that read as one of them are exactly `parameters`, byte for byte, in that order. A
// shopper's text that adds, repeats, replaces or cuts off one of them fails.
bool SetsOnlyItsOwnParameters(const QByteArray &target, const QList<QByteArray> &parameters);

}  // namespace pelorin
