#pragma once
// Shared by the service client suites: the request head the service expects, and one request
// run to completion on the event loop.
#include "service/client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

namespace pelorin {

// The exact head of a request for `target` to `host`, with a Cookie line when `cookie` is given.
inline QByteArray ExpectedHead(const QByteArray &target, const QByteArray &host, const QByteArray &cookie = {})
{
    QByteArray head = "GET " + target + " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nHost: "
                      + host + "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookie.isEmpty())
        head += "Cookie: " + cookie + "\r\n";
    return head + "\r\n";
}

// Runs one request to completion and counts how often it completed.
struct Outcome {
    int calls = 0;
    pelorin::ServiceReply reply;
};

// A request whose every parameter was set by its builder (the suites whose subject is the wire,
// not what a shopper's text may do to a request): the names up to each "=" of its query.
inline pelorin::ServiceRequest OwnRequest(const QByteArray &url)
{
    pelorin::ServiceRequest request(url);
    const qsizetype question = url.indexOf('?');
    if (question >= 0) {
        for (const QByteArray &piece : url.mid(question + 1).split('&'))
            request.parameters.append(piece.left(piece.indexOf('=')));
    }
    return request;
}

inline Outcome Run(pelorin::ServiceClient &client, const pelorin::ServiceRequest &request, int timeoutMs = 10000)
{
    Outcome out;
    QObject context;
    client.ServiceGet(request, &context, [&out](const pelorin::ServiceReply &r) {
        ++out.calls;
        out.reply = r;
    });
    QElapsedTimer t;
    t.start();
    while (out.calls == 0 && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // Give a second completion, if there were one, the chance to show itself.
    QTest::qWait(30);
    return out;
}

inline Outcome Run(pelorin::ServiceClient &client, const QByteArray &url, int timeoutMs = 10000)
{
    return Run(client, OwnRequest(url), timeoutMs);
}

inline Outcome Run(pelorin::ServiceClient &client, const char *url, int timeoutMs = 10000)
{
    return Run(client, OwnRequest(url), timeoutMs);
}

}  // namespace pelorin
