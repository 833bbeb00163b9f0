// Set-Cookie values from any host: parsing, storing, matching and the Cookie header built from them.
#include "service/cookies.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> parts = input.split('\n');
    static const QDateTime now = QDateTime::currentDateTimeUtc();
    static const QByteArray kTarget = "/dir/softconn.aspx?action=getshopinfo&urlstr=http://a/b/c";
    pelorin::CookieStore store;
    const QByteArray host = parts.size() > 1 ? parts.first().left(64) : QByteArray("svc.example.com");
    for (qsizetype i = parts.size() > 1 ? 1 : 0; i < parts.size(); ++i)
        store.receive(parts[i], host, kTarget, now);
    for (const auto &c : store.all()) {
        // Every stored cookie was allowed for the host that sent it.
        if (c.domain != host.toLower() && !pelorin::DomainMatches(host, c.domain))
            std::abort();
        // Every cookie has a path, its own or the directory of the request.
        if (!c.path.startsWith('/'))
            std::abort();
    }
    const QByteArray header = store.headerFor(host, kTarget, now);
    if (header.contains('\r') || header.contains('\n'))
        std::abort();
    pelorin::DomainMatches(host, input.right(32));
    return 0;
}
