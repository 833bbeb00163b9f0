// What reaches the request line: URL splitting, target escaping and Location resolution.
#include "service/url.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\n');
    const QByteArray base = split < 0 ? input : input.left(split);
    const QByteArray location = split < 0 ? QByteArray() : input.mid(split + 1);

    const QByteArray target = pelorin::http::RequestTarget(base);
    for (qsizetype i = 0; i < target.size(); ++i) {
        const auto b = static_cast<unsigned char>(target[i]);
        // Nothing that could end the request line, start a header or smuggle an anchor.
        if (b <= 0x20 || b == 0x7F || b == '#')
            std::abort();
        // A "\\" only as the second byte of a GBK character (which holds no space, control
        // byte or "#" either).
        if (b >= 0x81 && b <= 0xFE && i + 1 < target.size()) {
            const auto trail = static_cast<unsigned char>(target[i + 1]);
            if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
                ++i;
                continue;
            }
        }
        if (b == '\\')
            std::abort();
    }
    for (const QByteArray &url : {base, pelorin::http::ResolveLocation("http://svc.example/a/b?c=d", location),
                                  pelorin::http::ResolveLocation(base, location)}) {
        pelorin::http::Url u;
        if (pelorin::http::SplitUrl(url, &u)) {
            if (u.hostName.isEmpty() || u.port < 1 || u.port > 65535 || !u.target.startsWith('/'))
                std::abort();
            for (const char c : u.host)
                if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '@')
                    std::abort();
        }
    }
    return 0;
}
