// ServiceGet against a scripted loopback server: the exact bytes on the wire, every way a reply
// can go wrong, redirects, cookies, limits, and the event loop staying alive during a request.
#include "service/client.h"
#include "service/protocol.h"
#include "support/scriptserver.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace pelorin;
Q_DECLARE_METATYPE(QList<Script>)

namespace {

const QByteArray kHeaders = "Content-Type: application/x-www-form-urlencoded\r\n";

QByteArray ExpectedHead(const QByteArray &target, const QByteArray &host, const QByteArray &cookie = {})
{
    QByteArray head = "GET " + target + " HTTP/1.1\r\n" + kHeaders + "Host: " + host
                      + "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookie.isEmpty())
        head += "Cookie: " + cookie + "\r\n";
    return head + "\r\n";
}

// Runs one request to completion and counts how often it completed.
struct Outcome {
    int calls = 0;
    ServiceReply reply;
};

Outcome Run(ServiceClient &client, const QByteArray &url, int timeoutMs = 10000)
{
    Outcome out;
    QObject context;
    client.ServiceGet(url, &context, [&out](const ServiceReply &r) {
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

QByteArray Redirect(int status, const QByteArray &location)
{
    return Script::response(status, {}, "Location: " + location + "\r\n");
}

}  // namespace

class TestClient : public QObject {
    Q_OBJECT
    // A fresh server for every case, so no script or recording leaks into the next one.
    std::unique_ptr<ScriptServer> current;
    QByteArray base() const { return "http://" + current->hostPort(); }

private slots:
    void init()
    {
        current = std::make_unique<ScriptServer>();
        QVERIFY(current->start());
    }

    void goldenRequestBytes_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QByteArray>("target");
        const QString code = "012345678901";
        QTest::newRow("getshopinfo") << 0 << QByteArray("/softconn.aspx?action=getshopinfo&urlstr=http://item.taobao.com/item.htm?id=123&code=012345678901");
        QTest::newRow("getshopinfo gbk") << 1 << QByteArray("/softconn.aspx?action=getshopinfo&urlstr=\xcd\xe0\xd7\xd3?id=1&code=012345678901");
        QTest::newRow("getshopinfo anchor cuts code") << 2 << QByteArray("/softconn.aspx?action=getshopinfo&urlstr=http://a/item?id=123");
        QTest::newRow("getlist") << 3 << QByteArray("/softconn.aspx?action=getlist&code=012345678901&page=2");
        QTest::newRow("gettxlist") << 4 << QByteArray("/softconn.aspx?action=gettxlist&code=012345678901");
        QTest::newRow("tixian backslash") << 5 << QByteArray("/softconn.aspx?action=tixian&mail=a/b@c.com&code=012345678901");
        QTest::newRow("editmail space and crlf") << 6 << QByteArray("/softconn.aspx?action=editmail&mail=a%20b%0D%0AX-Evil:%201&code=012345678901");
        QTest::newRow("login password hash cut") << 7 << QByteArray("/softconn.aspx?action=login&code=012345678901&username=%E5%BC%A0&password=pa");
        QTest::newRow("reg") << 8 << QByteArray("/softconn.aspx?action=reg&code=012345678901&username=a+b&password=\xc3\xdc|^,");
    }
    void goldenRequestBytes()
    {
        QFETCH(int, action);
        QFETCH(QByteArray, target);
        const QByteArray h = current->hostPort();
        const QString code = "012345678901";
        const QByteArray urls[] = {
            ShopInfoRequest(h, "http://item.taobao.com/item.htm?id=123", code),
            ShopInfoRequest(h, QString::fromUtf8("袜子?id=1"), code),
            ShopInfoRequest(h, "http://a/item?id=123#detail", code),
            PurchaseListRequest(h, code, 2),
            WithdrawListRequest(h, code),
            WithdrawRequest(h, "a\\b@c.com", code),
            ChangeAccountRequest(h, "a b\r\nX-Evil: 1", code),
            LoginRequest(h, code, QString::fromUtf8("张"), "pa#ss"),
            RegisterRequest(h, code, "a b", QString::fromUtf8("密|^,")),
        };
        current->enqueue(Script::reply(200, "ok"));
        ServiceClient client;
        const Outcome out = Run(client, urls[action]);
        QCOMPARE(out.calls, 1);
        QVERIFY2(out.reply.ok, qPrintable(out.reply.error));
        QVERIFY(current->waitForFinished(1, 5000));
        QCOMPARE(current->requests().value(0), ExpectedHead(target, h));
    }

    // The service's own host name goes into Host, without a port when it is 80; proxy variables
    // are ignored.
    void hostHeaderAndNoProxy()
    {
        qputenv("http_proxy", "http://127.0.0.1:9");
        qputenv("HTTP_PROXY", "http://127.0.0.1:9");
        ServiceOptions options;
        options.connectTo = {"svc.example:80:127.0.0.1:" + QByteArray::number(current->port())};
        ServiceClient client(nullptr, options);
        current->enqueue(Script::reply(200, "x"));
        const Outcome out = Run(client, WithdrawListRequest("svc.example", "1"));
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        QVERIFY2(out.reply.ok, qPrintable(out.reply.error));
        QVERIFY(current->waitForFinished(1, 5000));
        QCOMPARE(current->requests().value(0), ExpectedHead("/softconn.aspx?action=gettxlist&code=1", "svc.example"));
    }

    void faults_data()
    {
        QTest::addColumn<QList<Script>>("scripts");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("connections");
        const QByteArray ok200 = "HTTP/1.1 200 OK\r\n";
        QTest::newRow("plain 200") << QList<Script>{Script::reply(200, "abc")} << true << "abc" << 1;
        QTest::newRow("utf-8 body") << QList<Script>{Script::reply(200, QString::fromUtf8("棉袜,l,1,2,3").toUtf8())} << true << QString::fromUtf8("棉袜,l,1,2,3") << 1;
        QTest::newRow("gbk body decodes empty") << QList<Script>{Script::reply(200, "\xc3\xde\xcd\xe0")} << true << "" << 1;
        QTest::newRow("closed before reply") << QList<Script>{Script().close()} << false << "" << 1;
        QTest::newRow("reset before reading") << QList<Script>{Script::resetAtOnce()} << false << "" << 1;
        QTest::newRow("reset after reading request") << QList<Script>{Script().reset()} << false << "" << 1;
        QTest::newRow("reset after status line") << QList<Script>{Script().send(ok200).reset()} << false << "" << 1;
        QTest::newRow("body cut short") << QList<Script>{Script().send(ok200 + "Content-Length: 10\r\n\r\nabc").close()} << false << "" << 1;
        QTest::newRow("read until close") << QList<Script>{Script::raw(ok200 + "\r\nhello")} << true << "hello" << 1;
        QTest::newRow("chunked") << QList<Script>{Script::raw(ok200 + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n")} << true << "abcde" << 1;
        QTest::newRow("chunked broken") << QList<Script>{Script::raw(ok200 + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n")} << false << "" << 1;
        QTest::newRow("chunked truncated") << QList<Script>{Script::raw(ok200 + "Transfer-Encoding: chunked\r\n\r\n5\r\nab")} << false << "" << 1;
        QTest::newRow("garbage status line") << QList<Script>{Script::raw("garbage\r\n\r\n")} << false << "" << 1;
        QTest::newRow("non-numeric status") << QList<Script>{Script::raw("HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n")} << false << "" << 1;
        QTest::newRow("100 then 200") << QList<Script>{Script::raw("HTTP/1.1 100 Continue\r\n\r\n" + Script::response(200, "after"))} << true << "after" << 1;
        QTest::newRow("204 no body") << QList<Script>{Script::raw("HTTP/1.1 204 No Content\r\n\r\n")} << true << "" << 1;
        QTest::newRow("304 fails") << QList<Script>{Script::reply(304, "")} << false << "" << 1;
        QTest::newRow("404 fails") << QList<Script>{Script::reply(404, "nope")} << false << "" << 1;
        QTest::newRow("500 fails") << QList<Script>{Script::reply(500, "err")} << false << "" << 1;
        QTest::newRow("gzip delivered raw") << QList<Script>{Script::reply(200, "plain", "Content-Encoding: gzip\r\n")} << true << "plain" << 1;
        QTest::newRow("split at every byte") << QList<Script>{Script().sendSplit(Script::response(200, "0|12.50", "X-A: b\r\n")).close()} << true << "0|12.50" << 1;
        QList<Script> fourteen, fifteen;
        for (int i = 0; i < 14; ++i)
            fourteen << Script::raw(Redirect(302, "/hop" + QByteArray::number(i)));
        fourteen << Script::reply(200, "end");
        for (int i = 0; i < 15; ++i)
            fifteen << Script::raw(Redirect(302, "/hop" + QByteArray::number(i)));
        fifteen << Script::reply(200, "never");
        QTest::newRow("14 redirects followed") << fourteen << true << "end" << 15;
        QTest::newRow("15th redirect ends empty") << fifteen << true << "" << 15;
        QTest::newRow("redirect to https fails") << QList<Script>{Script::raw(Redirect(301, "https://127.0.0.1/x"))} << false << "" << 1;
        QTest::newRow("redirect to ftp fails") << QList<Script>{Script::raw(Redirect(302, "ftp://127.0.0.1/x"))} << false << "" << 1;
        QTest::newRow("location on 200 followed") << QList<Script>{Script::raw(Script::response(200, "first", "Location: /second\r\n")), Script::reply(200, "second")} << true << "second" << 2;
        QTest::newRow("3xx without location fails") << QList<Script>{Script::reply(302, "")} << false << "" << 1;
    }
    void faults()
    {
        QFETCH(QList<Script>, scripts);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(int, connections);
        for (const Script &s : scripts)
            current->enqueue(s);
        ServiceClient client;
        const Outcome out = Run(client, base() + "/softconn.aspx?action=gettxlist&code=1");
        QCOMPARE(out.calls, 1);
        QCOMPARE(out.reply.ok, ok);
        if (ok)
            QCOMPARE(out.reply.text, text);
        QVERIFY(current->waitForFinished(connections, 5000));
        QCOMPARE(current->connectionCount(), connections);
        QCOMPARE(client.pending(), 0);
    }

    void connectionRefused()
    {
        current->stop();  // nothing listens on this port any more
        ServiceClient client;
        const Outcome out = Run(client, base() + "/softconn.aspx?action=gettxlist&code=1");
        QCOMPARE(out.calls, 1);
        QVERIFY(!out.reply.ok);
    }

    // A withdrawal whose connection dies after the request was read is not sent again.
    void resetRequestIsNeverResent()
    {
        current->enqueue(Script().reset());
        current->enqueue(Script::reply(200, "second"));
        ServiceClient client;
        const Outcome out = Run(client, WithdrawRequest(current->hostPort(), "a@b.c", "1"));
        QVERIFY(!out.reply.ok);
        QTest::qWait(200);
        QCOMPARE(current->connectionCount(), 1);
        QCOMPARE(current->pendingScripts(), 1);
    }

    void relativeRedirectTarget()
    {
        current->enqueue(Script::raw(Redirect(302, "next.aspx?q=1")));
        current->enqueue(Script::reply(200, "done"));
        ServiceClient client;
        const Outcome out = Run(client, base() + "/dir/softconn.aspx?action=gettxlist&code=1");
        QCOMPARE(out.reply.text, QString("done"));
        QVERIFY(current->waitForFinished(2, 5000));
        QCOMPARE(current->requests().value(1), ExpectedHead("/dir/next.aspx?q=1", current->hostPort()));
    }

    void cookiesSentBackAndForeignOnesRefused()
    {
        ServiceOptions options;
        const QByteArray port = QByteArray::number(current->port());
        options.connectTo = {"svc.example.com:80:127.0.0.1:" + port, "evil.test:80:127.0.0.1:" + port};
        ServiceClient client(nullptr, options);
        // The service sets a cookie; a host reached by redirect tries to plant one for the service.
        current->enqueue(Script::raw(Script::response(200, "a", "Set-Cookie: sid=42; Path=/\r\nSet-Cookie: nopath=1\r\n")));
        current->enqueue(Script::raw(Redirect(302, "http://svc.example.com/back")
                                       .replace("Location:", "Set-Cookie: planted=1; Domain=svc.example.com; Path=/\r\nLocation:")));
        current->enqueue(Script::reply(200, "b"));
        QVERIFY(Run(client, "http://svc.example.com/softconn.aspx?action=gettxlist&code=1").reply.ok);
        QVERIFY(Run(client, "http://evil.test/x").reply.ok);
        QVERIFY(current->waitForFinished(3, 5000));
        QCOMPARE(current->requests().value(1), ExpectedHead("/x", "evil.test"));
        QCOMPARE(current->requests().value(2), ExpectedHead("/back", "svc.example.com", "sid=42"));
    }

    void bodyOverLimitFails()
    {
        ServiceOptions options;
        options.maxBodyBytes = 64 * 1024;
        ServiceClient client(nullptr, options);
        current->enqueue(Script().send("HTTP/1.1 200 OK\r\n\r\n").streamForever(QByteArray(4096, 'x'), 1024 * 1024));
        const Outcome out = Run(client, base() + "/s");
        QCOMPARE(out.calls, 1);
        QVERIFY(!out.reply.ok);
    }

    void stallFailsAfterReadTimeout()
    {
        ServiceOptions options;
        options.readTimeoutMs = 300;
        ServiceClient client(nullptr, options);
        current->enqueue(Script().send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab").stall());
        const Outcome out = Run(client, base() + "/s");
        QCOMPARE(out.calls, 1);
        QVERIFY(!out.reply.ok);
        QCOMPARE(client.pending(), 0);
    }

    void twoRequestsInFlight()
    {
        ScriptServer slow;
        QVERIFY(slow.start());
        slow.enqueue(Script().delay(400).send(Script::response(200, "slow")).close());
        current->enqueue(Script::reply(200, "fast"));
        ServiceClient client;
        QObject context;
        QStringList order;
        client.ServiceGet("http://" + slow.hostPort() + "/a", &context, [&](const ServiceReply &r) { order << r.text; });
        client.ServiceGet(base() + "/b", &context, [&](const ServiceReply &r) { order << r.text; });
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 5000);
        QCOMPARE(order, (QStringList{"fast", "slow"}));
    }

    void destroyedRequesterIsNeverCalled()
    {
        current->enqueue(Script().delay(200).send(Script::response(200, "late")).close());
        ServiceClient client;
        int calls = 0;
        auto *context = new QObject;
        client.ServiceGet(base() + "/s", context, [&](const ServiceReply &) { ++calls; });
        QVERIFY(current->waitForConnections(1, 5000));
        delete context;
        QCOMPARE(client.pending(), 0);
        QTest::qWait(400);
        QCOMPARE(calls, 0);
    }

    void malformedUrlFailsAsynchronously()
    {
        ServiceClient client;
        int calls = 0;
        QObject context;
        client.ServiceGet("not a url", &context, [&](const ServiceReply &r) {
            ++calls;
            QVERIFY(!r.ok);
        });
        QCOMPARE(calls, 0);  // never from inside the call
        QTRY_COMPARE(calls, 1);
    }

    void eventLoopKeepsRunningDuringSlowReply()
    {
        current->enqueue(Script().send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nsl").delay(2000).send("ow").close());
        ServiceClient client;
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, worstGap = 0;
        QTimer tick;
        tick.setInterval(5);
        connect(&tick, &QTimer::timeout, this, [&] {
            worstGap = std::max(worstGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        tick.start();
        const Outcome out = Run(client, base() + "/s");
        tick.stop();
        QCOMPARE(out.reply.text, QString("slow"));
        QVERIFY(clock.elapsed() >= 1900);
        QVERIFY2(worstGap < 250, qPrintable(QString("timer gap %1 ms").arg(worstGap)));
    }
};

QTEST_GUILESS_MAIN(TestClient)
#include "tst_client.moc"
