// ShortLinkGet against scripted loopback servers standing in for the short-link host, the hosts
// it redirects to and the item's host: the exact bytes sent, no cookies either way, redirects as
// the caller's policy judges them, the limits of size, time and redirects, and the page decoded.
#include "clientrun.h"
#include "service/client.h"
#include "support/loopwatch.h"
#include "support/scriptserver.h"
#include "support/shortlinkhead.h"
#include "support/underwine.h"
#ifdef PELORIN_SCRIPTSERVER_TLS
#include "support/testpki.h"
#endif

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using namespace pelorin;
Q_DECLARE_METATYPE(QList<Script>)
Q_DECLARE_METATYPE(pelorin::ShortLinkFailure)

namespace {

#if defined(__SANITIZE_ADDRESS__)
const int kSlowdown = 10;
#else
const int kSlowdown = UnderWine() ? 3 : 1;
#endif

QByteArray Redirect(const QByteArray &location)
{
    return Script::response(302, {}, "Location: " + location + "\r\n");
}

// As the window judges a redirect: the item's address is the answer, the marketplace's short-link
// hosts are followed, anything else is refused.
RedirectVerdict MarketplacePolicy(const QString &location)
{
    const QString host = QUrl(location).host();
    if (host == "item.taobao.com")
        return RedirectVerdict::Answer;
    return host == "tb.cn" || host.endsWith(".tb.cn") ? RedirectVerdict::Follow : RedirectVerdict::Refuse;
}

RedirectVerdict FollowAll(const QString &) { return RedirectVerdict::Follow; }

struct Fetched {
    int calls = 0;
    ShortLinkReply reply;
    qint64 tookMs = 0;
    qint64 worstGap = 0;  // the event loop's, while it ran
    QStringList asked;    // the Locations the policy was given
};

Fetched Fetch(ServiceClient &client, const QByteArray &url, RedirectVerdict (*policy)(const QString &) = MarketplacePolicy)
{
    Fetched out;
    QObject context;
    LoopWatch loop;
    QElapsedTimer clock;
    clock.start();
    client.ShortLinkGet(
        url,
        [&out, policy](const QString &location) {
            out.asked << location;
            return policy(location);
        },
        &context,
        [&out](const ShortLinkReply &reply) {
            ++out.calls;
            out.reply = reply;
        });
    while (out.calls == 0 && clock.elapsed() < 20000 * kSlowdown)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    out.tookMs = clock.elapsed();
    out.worstGap = loop.worstGap();
    QTest::qWait(30);  // a second completion, if there were one, shows itself
    return out;
}

QList<Script> Hops(int count, const QByteArray &last)
{
    QList<Script> hops;
    for (int i = 1; i <= count; ++i)
        hops << Script::raw(Redirect("/h.hop" + QByteArray::number(i)));
    return hops << Script::raw(last);
}

}  // namespace

class TestShortLink : public QObject {
    Q_OBJECT
    // The short-link host (m.tb.cn), a host it may redirect to (s.tb.cn), the item's host and a
    // foreign host: each a server of its own, reached by its real name.
    std::unique_ptr<ScriptServer> shortHost, hop, item, foreign;

    ServiceOptions options() const
    {
        ServiceOptions o;
        const auto at = [](const QByteArray &host, const ScriptServer &server) {
            return host + ":80:127.0.0.1:" + QByteArray::number(server.port());
        };
        o.connectTo = {at("m.tb.cn", *shortHost), at("svc.tb.cn", *shortHost), at("s.tb.cn", *hop),
                       at("item.taobao.com", *item), at("evil.test", *foreign)};
        return o;
    }

private slots:
    void init()
    {
        for (auto *server : {&shortHost, &hop, &item, &foreign}) {
            *server = std::make_unique<ScriptServer>();
            QVERIFY((*server)->start());
            (*server)->setDefaultScript(Script::reply(200, "not to be asked"));
        }
    }

    // The short link's path and query, Host, User-Agent and Accept, and nothing else: no cookie
    // although the store holds the service's cookies for the short link's domain. The short-link
    // host's own cookie is neither kept nor given to the store.
    void requestBytesAndNoCookies_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("host");
        QTest::newRow("a short link with a query") << QByteArray("http://m.tb.cn/h.5Ab12Cd?tk=Qx9zWv3")
                                                   << QByteArray("/h.5Ab12Cd?tk=Qx9zWv3") << QByteArray("m.tb.cn");
        QTest::newRow("without a query") << QByteArray("http://m.tb.cn/h.45OVJVm") << QByteArray("/h.45OVJVm")
                                         << QByteArray("m.tb.cn");
        QTest::newRow("a fragment stays home") << QByteArray("http://m.tb.cn/h.x?tk=1#top") << QByteArray("/h.x?tk=1")
                                               << QByteArray("m.tb.cn");
        QTest::newRow("a port goes into Host") << QByteArray("http://m.tb.cn:80/h.x") << QByteArray("/h.x")
                                               << QByteArray("m.tb.cn:80");
    }
    void requestBytesAndNoCookies()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, host);
        ServiceClient client(nullptr, options());
        shortHost->enqueue(Script::reply(200, "a", "Set-Cookie: sid=42; Domain=tb.cn; Path=/\r\n"));
        const QByteArray plantsCookie = "Set-Cookie: cna=7; Domain=tb.cn; Path=/\r\nSet-Cookie: own=1; Path=/\r\n";
        shortHost->enqueue(Script::reply(200, "page", plantsCookie));
        shortHost->enqueue(Script::reply(200, "page"));
        shortHost->enqueue(Script::reply(200, "b"));
        QVERIFY(Run(client, "http://svc.tb.cn/softconn.aspx?action=gettxlist&code=1").reply.ok);
        for (int i = 0; i < 2; ++i) {
            const Fetched out = Fetch(client, url);
            QCOMPARE(out.calls, 1);
            QVERIFY2(out.reply.ok, qPrintable(out.reply.error));
            QCOMPARE(out.reply.text, QString("page"));
        }
        QVERIFY(Run(client, "http://svc.tb.cn/softconn.aspx?action=gettxlist&code=1").reply.ok);
        QVERIFY(shortHost->waitForFinished(4, 5000));
        QCOMPARE(shortHost->requests().value(1), ShortLinkHead(target, host));
        QCOMPARE(shortHost->requests().value(2), ShortLinkHead(target, host));
        // The service's store is as the service left it.
        QCOMPARE(shortHost->requests().value(3),
                 ExpectedHead("/softconn.aspx?action=gettxlist&code=1", "svc.tb.cn", "sid=42"));
        QCOMPARE(client.pending(), 0);
    }

    // What the policy makes of each Location: the answer is never fetched, a refused one never
    // contacted, and no more than five redirects are followed.
    void redirects_data()
    {
        QTest::addColumn<QList<Script>>("shortScripts");
        QTest::addColumn<QList<Script>>("hopScripts");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<ShortLinkFailure>("failure");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("shortConnections");
        QTest::addColumn<int>("hopConnections");
        QTest::addColumn<QByteArray>("hopTarget");  // what the hop's host was asked for
        const QByteArray itemAddress = "https://item.taobao.com/item.htm?id=1001&ut_sk=1.x";
        const ShortLinkFailure none = ShortLinkFailure::None;
        QTest::newRow("302 to the item: the answer, not fetched")
            << QList<Script>{Script::raw(Redirect(itemAddress))} << QList<Script>{} << true << none
            << QString(itemAddress) << QString() << 1 << 0 << QByteArray();
        QTest::newRow("301 to tb.cn, then a page")
            << QList<Script>{Script::raw(Script::response(301, {}, "Location: http://s.tb.cn/x?y=1\r\n"))}
            << QList<Script>{Script::reply(200, "var url = '" + itemAddress + "';")} << true << none << QString()
            << "var url = '" + QString(itemAddress) + "';" << 1 << 1 << QByteArray("/x?y=1");
        QTest::newRow("a relative Location on the same host")
            << QList<Script>{Script::raw(Redirect("/h.next?z=2")), Script::raw(Redirect(itemAddress))} << QList<Script>{}
            << true << none << QString(itemAddress) << QString() << 2 << 0 << QByteArray();
        QTest::newRow("to a foreign host: refused, never contacted")
            << QList<Script>{Script::raw(Redirect("http://evil.test/item.htm?id=1001"))} << QList<Script>{} << false
            << ShortLinkFailure::Refused << QString() << QString() << 1 << 0 << QByteArray();
        QTest::newRow("the hop leads abroad: refused")
            << QList<Script>{Script::raw(Redirect("http://s.tb.cn/x"))}
            << QList<Script>{Script::raw(Redirect("http://evil.test/x"))} << false << ShortLinkFailure::Refused
            << QString() << QString() << 1 << 1 << QByteArray("/x");
        QTest::newRow("five redirects followed") << Hops(5, Script::response(200, "end")) << QList<Script>{} << true
                                                 << none << QString() << QString("end") << 6 << 0 << QByteArray();
        QTest::newRow("a sixth to follow fails") << Hops(6, Script::response(200, "never")) << QList<Script>{}
                                                 << false << ShortLinkFailure::TooManyRedirects << QString()
                                                 << QString() << 6 << 0 << QByteArray();
        QTest::newRow("a sixth naming the item is the answer")
            << Hops(5, Redirect(itemAddress)) << QList<Script>{} << true << none << QString(itemAddress) << QString()
            << 6 << 0 << QByteArray();
        QTest::newRow("a redirect without a Location")
            << QList<Script>{Script::reply(302, "")} << QList<Script>{} << false << ShortLinkFailure::Network
            << QString() << QString() << 1 << 0 << QByteArray();
        QTest::newRow("a Location on a 200 is not followed")
            << QList<Script>{Script::raw(Script::response(200, "the page", "Location: http://s.tb.cn/x\r\n"))}
            << QList<Script>{} << true << none << QString() << QString("the page") << 1 << 0 << QByteArray();
        QTest::newRow("404") << QList<Script>{Script::reply(404, "gone")} << QList<Script>{} << false
                             << ShortLinkFailure::Network << QString() << QString() << 1 << 0 << QByteArray();
        QTest::newRow("no reply") << QList<Script>{Script().close()} << QList<Script>{} << false
                                  << ShortLinkFailure::Network << QString() << QString() << 1 << 0 << QByteArray();
    }
    void redirects()
    {
        QFETCH(QList<Script>, shortScripts);
        QFETCH(QList<Script>, hopScripts);
        QFETCH(bool, ok);
        QFETCH(ShortLinkFailure, failure);
        QFETCH(QString, location);
        QFETCH(QString, text);
        QFETCH(int, shortConnections);
        QFETCH(int, hopConnections);
        QFETCH(QByteArray, hopTarget);
        for (const Script &s : shortScripts)
            shortHost->enqueue(s);
        for (const Script &s : hopScripts)
            hop->enqueue(s);
        ServiceClient client(nullptr, options());
        const Fetched out = Fetch(client, "http://m.tb.cn/h.5Ab12Cd?tk=Qx9zWv3");
        QCOMPARE(out.calls, 1);
        QCOMPARE(out.reply.ok, ok);
        QCOMPARE(out.reply.failure, failure);
        QCOMPARE(out.reply.location, location);
        QCOMPARE(out.reply.text, text);
        QTest::qWait(100);
        QCOMPARE(shortHost->connectionCount(), shortConnections);
        QCOMPARE(hop->connectionCount(), hopConnections);
        QCOMPARE(item->connectionCount(), 0);
        QCOMPARE(foreign->connectionCount(), 0);
        QCOMPARE(client.pending(), 0);
        if (hopConnections > 0)
            QCOMPARE(hop->requests().value(0), ShortLinkHead(hopTarget, "s.tb.cn"));
    }

    // A short link whose query names one of the service's parameters is not sent at all.
    void serviceParametersNeverLeave()
    {
        ServiceClient client(nullptr, options());
        const Fetched out = Fetch(client, "http://m.tb.cn/h.x?code=012345678901");
        QCOMPARE(out.calls, 1);
        QVERIFY(!out.reply.ok);
        QCOMPARE(out.reply.failure, ShortLinkFailure::Refused);
        QTest::qWait(100);
        QCOMPARE(shortHost->connectionCount(), 0);
    }

    // At most 512 KiB of body; a larger one fails and leaves nothing behind.
    void bodyLimit_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("ok");
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
        QTest::newRow("512 KiB") << Script::reply(200, QByteArray(512 * 1024, 'x')) << true;
        QTest::newRow("512 KiB + 1") << Script::reply(200, QByteArray(512 * 1024 + 1, 'x')) << false;
        QTest::newRow("512 KiB + 1 in chunks")
            << Script::raw(head + "Transfer-Encoding: chunked\r\n\r\n80000\r\n" + QByteArray(512 * 1024, 'x')
                           + "\r\n1\r\nx\r\n0\r\n\r\n")
            << false;
        QTest::newRow("endless, without a length")
            << Script().send(head + "\r\n").streamForever(QByteArray(16384, 'x')) << false;
    }
    void bodyLimit()
    {
        QFETCH(Script, script);
        QFETCH(bool, ok);
        shortHost->enqueue(script);
        ServiceClient client(nullptr, options());
        const Fetched out = Fetch(client, "http://m.tb.cn/h.x");
        QCOMPARE(out.calls, 1);
        QCOMPARE(out.reply.ok, ok);
        QCOMPARE(out.reply.failure, ok ? ShortLinkFailure::None : ShortLinkFailure::TooLarge);
        QCOMPARE(out.reply.text.size(), ok ? 512 * 1024 : 0);
        QVERIFY2(out.tookMs < 3000 * kSlowdown, qPrintable(QString("took %1 ms").arg(out.tookMs)));
    }

    // Five seconds in all, whatever takes them: a reply that trickles on for ever, one that stops,
    // a connection whose handshake never ends, and redirects that use up the time between them.
    // The event loop keeps running all the while.
    void timeLimit_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QList<Script>>("shortScripts");
        QTest::addColumn<QList<Script>>("hopScripts");
        Script trickle;
        trickle.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        for (int i = 0; i < 200; ++i)
            trickle.delay(50).send("x");
        QTest::newRow("a byte every 50 ms") << QByteArray("http://m.tb.cn/h.x") << QList<Script>{trickle.close()}
                                            << QList<Script>{};
        QTest::newRow("silence after the head") << QByteArray("http://m.tb.cn/h.x")
                                                << QList<Script>{Script().send("HTTP/1.1 200 OK\r\n").stall()}
                                                << QList<Script>{};
        QTest::newRow("silence after the request") << QByteArray("http://m.tb.cn/h.x") << QList<Script>{Script().stall()}
                                                   << QList<Script>{};
        // A TLS handshake to a server that never answers it: still connecting when time runs out.
        QTest::newRow("a handshake that never ends") << QByteArray("https://127.0.0.1:PORT/h.x")
                                                     << QList<Script>{Script().atOnce().stall()} << QList<Script>{};
        QTest::newRow("a slow redirect, then silence")
            << QByteArray("http://m.tb.cn/h.x")
            << QList<Script>{Script().delay(3000).send(Redirect("http://s.tb.cn/x")).close()}
            << QList<Script>{Script().stall()};
    }
    void timeLimit()
    {
        QFETCH(QByteArray, url);
        QFETCH(QList<Script>, shortScripts);
        QFETCH(QList<Script>, hopScripts);
        for (const Script &s : shortScripts)
            shortHost->enqueue(s);
        for (const Script &s : hopScripts)
            hop->enqueue(s);
        url.replace("PORT", QByteArray::number(shortHost->port()));
        ServiceClient client(nullptr, options());
        const Fetched out = Fetch(client, url);
        QCOMPARE(out.calls, 1);
        QVERIFY(!out.reply.ok);
        QCOMPARE(out.reply.failure, ShortLinkFailure::TimedOut);
        QVERIFY2(out.tookMs >= 4990 && out.tookMs < 5000 + 500 * kSlowdown, qPrintable(QString("took %1 ms").arg(out.tookMs)));
        QVERIFY2(out.worstGap < 250 * kSlowdown, qPrintable(QString("timer gap %1 ms").arg(out.worstGap)));
        QVERIFY(shortHost->waitForFinished(1, 5000));  // the connection was let go
        QCOMPARE(client.pending(), 0);
    }

    // Pages in UTF-8 and GBK, as the header, a <meta> or the bytes themselves say.
    void pageDecoding_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        const QString page = QString::fromUtf8("<title>纯棉袜</title>var url = 'https://a.m.taobao.com/i1001.htm';");
        const QByteArray gbk = "<title>\xb4\xbf\xc3\xde\xcd\xe0</title>var url = 'https://a.m.taobao.com/i1001.htm';";
        QTest::newRow("utf-8, undeclared") << QByteArray() << page.toUtf8() << page;
        QTest::newRow("gbk in Content-Type") << QByteArray("Content-Type: text/html; charset=GBK\r\n") << gbk << page;
        QTest::newRow("gbk in a meta") << QByteArray("Content-Type: text/html\r\n") << "<meta charset=\"gbk\">" + gbk
                                       << "<meta charset=\"gbk\">" + page;
        QTest::newRow("gbk, undeclared") << QByteArray() << gbk << page;
    }
    void pageDecoding()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        shortHost->enqueue(Script::reply(200, body, headers));
        ServiceClient client(nullptr, options());
        const Fetched out = Fetch(client, "http://m.tb.cn/h.x");
        QVERIFY2(out.reply.ok, qPrintable(out.reply.error));
        QCOMPARE(out.reply.text, text);
    }

    // A short link counts among the client's requests while it waits (the busy cursor), and one
    // whose requester went away is abandoned: never called back, its connection let go.
    void pendingAndAbandoned()
    {
        shortHost->enqueue(Script().stall());
        ServiceClient client(nullptr, options());
        QSignalSpy changes(&client, &ServiceClient::pendingChanged);
        auto *context = new QObject;
        int calls = 0;
        client.ShortLinkGet("http://m.tb.cn/h.x", FollowAll, context, [&calls](const ShortLinkReply &) { ++calls; });
        QCOMPARE(client.pending(), 1);
        QVERIFY(shortHost->waitForConnections(1, 5000));
        delete context;
        QCOMPARE(client.pending(), 0);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).at(0).toInt(), 1);
        QCOMPARE(changes.at(1).at(0).toInt(), 0);
        QVERIFY(shortHost->waitForFinished(1, 5000));
        QTest::qWait(5500);  // past the time limit: still no call
        QCOMPARE(calls, 0);
    }

#ifdef PELORIN_SCRIPTSERVER_TLS
    // A short link over TLS never goes on in the clear; one over plain HTTP may go on to TLS and
    // then stays there. The policy here follows everything: the client itself holds the line.
    void schemes_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QList<Script>>("tlsScripts");
        QTest::addColumn<QList<Script>>("plainScripts");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("tlsConnections");
        QTest::addColumn<int>("plainConnections");
        QTest::newRow("https to http: refused, never contacted")
            << QByteArray("https://localhost/h.x") << QList<Script>{Script::raw(Redirect("http://localhost/y"))}
            << QList<Script>{} << false << 1 << 0;
        QTest::newRow("http to https: followed")
            << QByteArray("http://localhost/h.x") << QList<Script>{Script::reply(200, "over tls")}
            << QList<Script>{Script::raw(Redirect("https://localhost/y"))} << true << 1 << 1;
        QTest::newRow("http to https and back: refused")
            << QByteArray("http://localhost/h.x") << QList<Script>{Script::raw(Redirect("http://localhost/z"))}
            << QList<Script>{Script::raw(Redirect("https://localhost/y"))} << false << 1 << 1;
    }
    void schemes()
    {
        QFETCH(QByteArray, url);
        QFETCH(QList<Script>, tlsScripts);
        QFETCH(QList<Script>, plainScripts);
        QFETCH(bool, ok);
        QFETCH(int, tlsConnections);
        QFETCH(int, plainConnections);
        TestPki pki;
        QVERIFY2(pki.create(), qPrintable(pki.error()));
        ScriptServer tls, plain;
        QVERIFY(tls.startTls(pki.server(TestPki::Trusted).chain, pki.server(TestPki::Trusted).key));
        QVERIFY(plain.start());
        for (const Script &s : tlsScripts)
            tls.enqueue(s);
        for (const Script &s : plainScripts)
            plain.enqueue(s);
        ServiceOptions o;
        o.caFile = pki.caFile().toLocal8Bit();
        o.connectTo = {"localhost:443:127.0.0.1:" + QByteArray::number(tls.port()),
                       "localhost:80:127.0.0.1:" + QByteArray::number(plain.port())};
        ServiceClient client(nullptr, o);
        const Fetched out = Fetch(client, url, FollowAll);
        QCOMPARE(out.calls, 1);
        QVERIFY2(out.reply.ok == ok, qPrintable(out.reply.error));
        QCOMPARE(out.reply.failure, ok ? ShortLinkFailure::None : ShortLinkFailure::Refused);
        if (ok)
            QCOMPARE(out.reply.text, QString("over tls"));
        QTest::qWait(100);
        QCOMPARE(tls.connectionCount(), tlsConnections);
        QCOMPARE(plain.connectionCount(), plainConnections);
    }
#endif
};

QTEST_GUILESS_MAIN(TestShortLink)

#include "tst_shortlink.moc"
