#pragma once
// The exact head of a short link's GET as the short-link host receives it: the path and query,
// Host, a browser's User-Agent and Accept, nothing else. Include as "support/shortlinkhead.h".
#include <QByteArray>

namespace pelorin {

inline QByteArray ShortLinkHead(const QByteArray &target, const QByteArray &host)
{
    return "GET " + target + " HTTP/1.1\r\nHost: " + host
           + "\r\nUser-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
             "Chrome/120.0.0.0 Safari/537.36\r\nAccept: text/html,application/xhtml+xml,*/*;q=0.8\r\n\r\n";
}

}  // namespace pelorin
