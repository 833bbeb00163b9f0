// What a shopper types, on its way into a request: the GBK form keeps one byte or one pair per
// character, and a request that the gate lets through names the service's parameters exactly
// where its builder set them, read here with a plain reader of the query (its own, simpler
// than the gate's: "%XX" decoded, ASCII letters in either case).
#include "service/protocol.h"
#include "service/request.h"
#include "service/text.h"
#include "service/url.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace {

// GBK characters in `bytes`: a lead byte 0x81..0xFE takes the byte after it.
qsizetype GbkCharacters(const QByteArray &bytes)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i, ++count) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size())
            ++i;
    }
    return count;
}

// "%XX" of two hex digits as its byte; any other "%" as it stands.
QByteArray Decoded(const QByteArray &name)
{
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    QByteArray out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && hex(name[i + 1]) && hex(name[i + 2])) {
            out += QByteArray::fromHex(name.mid(i + 1, 2));
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

// How often a "&"-piece of the query of `target` names `name`, its name "%XX"-decoded and
// compared without ASCII case.
int Named(const QByteArray &target, const QByteArray &name)
{
    const qsizetype query = target.indexOf('?');
    if (query < 0)
        return 0;
    int count = 0;
    for (const QByteArray &piece : target.mid(query + 1).split('&')) {
        const qsizetype equals = piece.indexOf('=');
        if (Decoded(equals < 0 ? piece : piece.left(equals)).compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

void CheckRequest(const pelorin::ServiceRequest &request)
{
    pelorin::http::Url parts;
    if (!pelorin::http::SplitUrl(request.url, &parts))
        std::abort();
    const QByteArray target = pelorin::http::RequestTarget(parts.target);
    if (!pelorin::SetsOnlyItsOwnParameters(target, request.parameters))
        return;  // not sent
    for (const QByteArray &name : pelorin::ServiceParameterNames()) {
        if (Named(target, name) != int(request.parameters.count(name)))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Two texts of any UTF-16 units (lone surrogates too), split at the first unit 0x000A.
    const QString all = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    const qsizetype split = all.indexOf(u'\n');
    const QString first = split < 0 ? all : all.left(split);
    const QString second = split < 0 ? QString() : all.mid(split + 1);

    // Every character, a pair of surrogates as one, is one GBK character: none is dropped.
    qsizetype characters = 0;
    for (qsizetype i = 0; i < first.size(); ++i, ++characters) {
        if (first[i].isHighSurrogate() && i + 1 < first.size() && first[i + 1].isLowSurrogate())
            ++i;
    }
    if (GbkCharacters(pelorin::GbkForm(first)) != characters)
        std::abort();

    const QByteArray host = "svc.example";
    const QString code = QStringLiteral("012345678901");
    CheckRequest(pelorin::ShopInfoRequest(host, first, code));
    CheckRequest(pelorin::WithdrawRequest(host, first, code));
    CheckRequest(pelorin::ChangeAccountRequest(host, first, code));
    CheckRequest(pelorin::LoginRequest(host, code, first, second));
    CheckRequest(pelorin::RegisterRequest(host, code, second, first));
    CheckRequest(pelorin::PurchaseListRequest(host, first, 1));
    return 0;
}
