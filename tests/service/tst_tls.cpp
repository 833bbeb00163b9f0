// ServiceGet over TLS against a loopback TLS server with certificates made for the run: the same
// request bytes as over plain HTTP, certificates that must be refused before anything is sent,
// redirects that may not change the scheme, and Secure cookies.
#include "clientrun.h"
#include "service/client.h"
#include "service/protocol.h"
#include "support/scriptserver.h"
#include "support/testpki.h"

#include <QElapsedTimer>
#include <QTest>

using namespace pelorin;

using namespace pelorin;
// Drives the service client against two scripted loopback servers, one speaking TLS and one plain
// HTTP, and checks both what the client reports and what reached each server. The certificates are
// made once; both servers are replaced before each row, so scripts, recorded requests and counts
// start afresh. A test queues its replies first, then runs the client with options() that route
// the test host name to those servers, waits for the servers to finish, and only then reads their
// records.
Q_DECLARE_METATYPE(QList<Script>)

namespace {

// Kept as text because the leading zero has to reach the service.
const QString kCode = QStringLiteral("012345678901");

// Builds a complete 302 response with an empty body, which callers pass to Script::raw. The
// location may be absolute or relative; the CR LF that ends the header line is added here.
QByteArray Redirect(const QByteArray &location)
{
    return Script::response(302, {}, "Location: " + location + "\r\n");
}

// The service's requests whose bytes the tests compare, by row number.
ServiceRequest ActionRequest(int action, const QByteArray &service)
{
    switch (action) {
    case 0: return LoginRequest(service, kCode, QStringLiteral("张"), QStringLiteral("s3cret&x"));
    case 1: return WithdrawRequest(service, QStringLiteral("13800138000"), kCode);
    case 2: return ShopInfoRequest(service, QStringLiteral("袜子?id=1"), kCode);
    case 3: return ChangeAccountRequest(service, QStringLiteral("a b\r\nX: 1"), kCode);
    default: return RegisterRequest(service, kCode, QStringLiteral("bob"), QStringLiteral("密"));
    }
}

}  // namespace

class TestTls : public QObject {
    Q_OBJECT
    TestPki pki;
    // Assigning a new server destroys the previous one, along with its queued scripts and counts.
    std::unique_ptr<ScriptServer> tls, plain;

    // A client that trusts the test CA and reaches rebate.example.test on ports 443 and 8443 at
    // the TLS server, and on ports 80 and 8080 at the plain one.
    ServiceOptions options() const
    {
        // The ports are known only once the servers have started, so options() must be called
        // after that. A test that replaces a server has to ask for the options again, or the
        // client would be sent to the old port.
        const QByteArray tlsPort = QByteArray::number(tls->port());
        const QByteArray plainPort = QByteArray::number(plain->port());
        ServiceOptions o;
        o.connectTimeoutMs = 5000;
        o.readTimeoutMs = 5000;
        o.caFile = pki.caFile().toLocal8Bit();
        // Each entry reads host:port:address:port, the form of libcurl's CURLOPT_CONNECT_TO. Only
        // the connection is redirected: the URL keeps its host name and port, so the Host header
        // and the certificate check still use rebate.example.test.
        o.connectTo = {"rebate.example.test:443:127.0.0.1:" + tlsPort, "rebate.example.test:8443:127.0.0.1:" + tlsPort,
                       "rebate.example.test:80:127.0.0.1:" + plainPort, "rebate.example.test:8080:127.0.0.1:" + plainPort};
        return o;
    }

private slots:
    // If this fails, Qt Test runs none of the test functions, so they can rely on the certificates
    // being there.
    void initTestCase() { QVERIFY2(pki.create(), qPrintable(pki.error())); }

    // Qt Test calls this before each data row, not just before each test function.
    void init()
    {
        tls = std::make_unique<ScriptServer>();
        plain = std::make_unique<ScriptServer>();
        const TestPki::Server trusted = pki.server(TestPki::Trusted);
        QVERIFY(tls->startTls(trusted.chain, trusted.key));
        QVERIFY(plain->start());
    }

    // What the service reads inside TLS is byte for byte what it reads over plain HTTP.
    void sameBytesAsPlainHttp_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QByteArray>("service");  // the setting without its scheme
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("host");
        QTest::newRow("login, password")
            << 0 << QByteArray("rebate.example.test")
            << QByteArray("/softconn.aspx?action=login&code=012345678901&username=%E5%BC%A0&password=s3cret&x")
            << QByteArray("rebate.example.test");
        QTest::newRow("withdrawal, own port")
            << 1 << QByteArray("rebate.example.test:8443")
            << QByteArray("/softconn.aspx?action=tixian&mail=13800138000&code=012345678901")
            << QByteArray("rebate.example.test:8443");
        QTest::newRow("lookup, GBK")
            << 2 << QByteArray("rebate.example.test")
            << QByteArray("/softconn.aspx?action=getshopinfo&urlstr=\xcd\xe0\xd7\xd3?id=1&code=012345678901")
            << QByteArray("rebate.example.test");
        QTest::newRow("account change, CR LF escaped")
            << 3 << QByteArray("rebate.example.test")
            << QByteArray("/softconn.aspx?action=editmail&mail=a%20b%0D%0AX:%201&code=012345678901")
            << QByteArray("rebate.example.test");
        QTest::newRow("sign-up, GBK password")
            << 4 << QByteArray("rebate.example.test")
            << QByteArray("/softconn.aspx?action=reg&code=012345678901&username=bob&password=\xc3\xdc")
            << QByteArray("rebate.example.test");
    }
    void sameBytesAsPlainHttp()
    {
        QFETCH(int, action);
        QFETCH(QByteArray, service);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, host);
        tls->enqueue(Script::reply(200, "0"));
        plain->enqueue(Script::reply(200, "0"));
        ServiceClient client(nullptr, options());
        const Outcome overTls = Run(client, ActionRequest(action, "https://" + service));
        QVERIFY2(overTls.reply.ok, qPrintable(overTls.reply.error));
        QCOMPARE(overTls.reply.text, QString("0"));
        // The same request in the clear; port 8443 leads to the TLS server, so it takes 8080.
        const QByteArray plainService = QByteArray(service).replace(":8443", ":8080");
        const Outcome overHttp = Run(client, ActionRequest(action, plainService));
        QVERIFY2(overHttp.reply.ok, qPrintable(overHttp.reply.error));
        QVERIFY(tls->waitForFinished(1, 5000));
        QVERIFY(plain->waitForFinished(1, 5000));
        QCOMPARE(tls->requests().value(0), ExpectedHead(target, host));
        QCOMPARE(plain->requests().value(0),
                 ExpectedHead(target, QByteArray(host).replace(":8443", ":8080")));
        QCOMPARE(tls->handshakeFailures(), 0);
    }

    // A certificate the client cannot trust for this host ends the request at the handshake:
    // the service never sees a byte of it.
    void refusedCertificate_data()
    {
        QTest::addColumn<TestPki::Kind>("server");
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<QString>("why");
        // libcurl checks the host name once the handshake is complete, before it sends anything.
        QTest::addColumn<int>("handshakeFailures");
        QTest::newRow("another CA") << TestPki::OtherCa << true << "unable to get local issuer certificate" << 1;
        QTest::newRow("expired") << TestPki::Expired << true << "certificate has expired" << 1;
        QTest::newRow("another host name")
            << TestPki::OtherHost << true
            << "no alternative certificate subject name matches target host name 'rebate.example.test'" << 0;
        QTest::newRow("test CA unknown to the system")
            << TestPki::Trusted << false << "unable to get local issuer certificate" << 1;
    }
    void refusedCertificate()
    {
        QFETCH(TestPki::Kind, server);
        QFETCH(bool, trustTestCa);
        QFETCH(QString, why);
        QFETCH(int, handshakeFailures);
        const TestPki::Server files = pki.server(server);
        tls = std::make_unique<ScriptServer>();
        QVERIFY(tls->startTls(files.chain, files.key));
        tls->enqueue(Script::reply(200, "25|acct01^000000000007"));
        ServiceOptions o = options();
        if (!trustTestCa)
            o.caFile.clear();
        ServiceClient client(nullptr, o);
        const Outcome out = Run(client, ActionRequest(0, "https://rebate.example.test"));
        QCOMPARE(out.calls, 1);
        QVERIFY(!out.reply.ok);
        QVERIFY2(out.reply.error.contains(why), qPrintable(out.reply.error));
        QVERIFY(tls->waitForFinished(1, 5000));
        QCOMPARE(tls->handshakeFailures(), handshakeFailures);
        QCOMPARE(tls->connectionCount(), 1);
        QCOMPARE(tls->requests().value(0), QByteArray());
    }

    // A request stays on the scheme it started with; within it, the usual redirect rules hold.
    void redirects_data()
    {
        QTest::addColumn<QByteArray>("url");
        // A QList<Script> can be a column because of the metatype declaration at the top of the
        // file.
        QTest::addColumn<QList<Script>>("tlsScripts");
        QTest::addColumn<QList<Script>>("plainScripts");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        // Each hop takes a connection of its own, so a followed redirect counts as two.
        QTest::addColumn<int>("tlsConnections");
        QTest::addColumn<int>("plainConnections");
        const QByteArray secure = "https://rebate.example.test/softconn.aspx?action=gettxlist&code=1";
        const QByteArray clear = "http://rebate.example.test/softconn.aspx?action=gettxlist&code=1";
        // Queued on the server that must not be reached, so that a client following a forbidden
        // redirect would get a proper answer and be caught by its text and the connection count.
        const QList<Script> served{Script::reply(200, "served")};
        QTest::newRow("https to http fails")
            << secure << QList<Script>{Script::raw(Redirect("http://rebate.example.test/next"))} << served
            << false << "" << 1 << 0;
        // Port 8080 is routed to the plain server as well, so the hop fails because of its scheme
        // and not because nothing answers there.
        QTest::newRow("https to http on another port fails")
            << secure << QList<Script>{Script::raw(Redirect("http://rebate.example.test:8080/next"))} << served
            << false << "" << 1 << 0;
        QTest::newRow("https to https followed")
            << secure << QList<Script>{Script::raw(Redirect("https://rebate.example.test:8443/next")), Script::reply(200, "next")}
            << served << true << "next" << 2 << 0;
        QTest::newRow("relative location stays on https")
            << secure << QList<Script>{Script::raw(Redirect("/next")), Script::reply(200, "next")} << served
            << true << "next" << 2 << 0;
        QTest::newRow("http to https fails")
            << clear << served << QList<Script>{Script::raw(Redirect("https://rebate.example.test/next"))}
            << false << "" << 0 << 1;
        QList<Script> fourteen, fifteen;
        for (int i = 0; i < 14; ++i)
            fourteen << Script::raw(Redirect("https://rebate.example.test/hop" + QByteArray::number(i)));
        // The copy has to be taken before "end" is added. fourteen then holds redirects to hop0 to
        // hop13 and a final reply, 15 connections in all. fifteen holds one more redirect, to
        // hop14, and a reply that must stay unused.
        fifteen = fourteen;
        fourteen << Script::reply(200, "end");
        fifteen << Script::raw(Redirect("/hop14")) << Script::reply(200, "never");
        QTest::newRow("14 https redirects followed") << secure << fourteen << served << true << "end" << 15 << 0;
        // The client stops after the 15th redirect response and reports success with an empty
        // text, so /hop14 is not requested and the count is 15 again, not 16.
        QTest::newRow("15th https redirect ends empty") << secure << fifteen << served << true << "" << 15 << 0;
    }
    void redirects()
    {
        QFETCH(QByteArray, url);
        QFETCH(QList<Script>, tlsScripts);
        QFETCH(QList<Script>, plainScripts);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(int, tlsConnections);
        QFETCH(int, plainConnections);
        for (const Script &s : tlsScripts)
            tls->enqueue(s);
        for (const Script &s : plainScripts)
            plain->enqueue(s);
        ServiceClient client(nullptr, options());
        const Outcome out = Run(client, url);
        QCOMPARE(out.calls, 1);
        QCOMPARE(out.reply.ok, ok);
        QCOMPARE(out.reply.text, text);
        QVERIFY(tls->waitForFinished(tlsConnections, 5000));
        QVERIFY(plain->waitForFinished(plainConnections, 5000));
        QTest::qWait(100);  // a refused hop would connect at once
        QCOMPARE(tls->connectionCount(), tlsConnections);
        QCOMPARE(plain->connectionCount(), plainConnections);
        // Rules out a certificate problem as the reason for a refused redirect.
        QCOMPARE(tls->handshakeFailures(), 0);
    }

    // The client's limits and failure handling hold inside TLS as they do in the clear.
    void faultsInsideTls_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        const QByteArray ok200 = "HTTP/1.1 200 OK\r\n";
        QTest::newRow("split at every byte") << Script().sendSplit(Script::response(200, "0|12.50")).close() << true << "0|12.50";
        QTest::newRow("chunked") << Script::raw(ok200 + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n") << true << "abc";
        // With neither a length nor chunks, the closing of the connection marks the end of the
        // body.
        QTest::newRow("read until close") << Script::raw(ok200 + "\r\nhello") << true << "hello";
        // Three of the ten promised bytes arrive. The request fails, and the partial "abc" is not
        // handed out as text.
        QTest::newRow("body cut short") << Script().send(ok200 + "Content-Length: 10\r\n\r\nabc").close() << false << "";
        QTest::newRow("reset after the request") << Script().reset() << false << "";
        QTest::newRow("stalled reply: read time-out") << Script().send(ok200 + "Content-Length: 5\r\n\r\nab").stall() << false << "";
        // No length is announced, so the limit can only be noticed while data arrives. It is 64 *
        // 1024 bytes, which 16 of these 4096-byte blocks fill exactly.
        QTest::newRow("body over the limit")
            << Script().send(ok200 + "\r\n").streamForever(QByteArray(4096, 'x'), 1024 * 1024) << false << "";
    }
    void faultsInsideTls()
    {
        QFETCH(Script, script);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        tls->enqueue(script);
        ServiceOptions o = options();
        // Much shorter than the 5000 ms of options(), so that the elapsed-time check below can
        // tell a stalled reply ended by this time-out from one that ran on to the usual one.
        o.readTimeoutMs = 500;
        o.maxBodyBytes = 64 * 1024;
        ServiceClient client(nullptr, o);
        QElapsedTimer clock;
        clock.start();
        const Outcome out = Run(client, "https://rebate.example.test/softconn.aspx?action=gettxlist&code=1");
        QCOMPARE(out.calls, 1);
        QCOMPARE(out.reply.ok, ok);
        QCOMPARE(out.reply.text, text);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(tls->waitForFinished(1, 5000));
        QCOMPARE(tls->connectionCount(), 1);
        // The request arrives whole in the failing rows too: the faults lie in the reply, and the
        // single connection shows that none of them leads to a second attempt.
        QCOMPARE(tls->requests().value(0), ExpectedHead("/softconn.aspx?action=gettxlist&code=1", "rebate.example.test"));
    }

    void followedRedirectKeepsBytes()
    {
        tls->enqueue(Script::raw(Redirect("https://rebate.example.test:8443/next?a=1")));
        tls->enqueue(Script::reply(200, "next"));
        ServiceClient client(nullptr, options());
        QVERIFY(Run(client, ActionRequest(0, "https://rebate.example.test")).reply.ok);
        QVERIFY(tls->waitForFinished(2, 5000));
        QCOMPARE(tls->requests().value(1), ExpectedHead("/next?a=1", "rebate.example.test:8443"));
    }

    // A cookie marked Secure goes back over TLS only; the others go back both ways.
    void secureCookieOverTlsOnly()
    {
        tls->enqueue(Script::reply(200, "a", "Set-Cookie: sid=42; Secure; Path=/\r\nSet-Cookie: lang=zh; Path=/\r\n"));
        tls->enqueue(Script::reply(200, "b"));
        plain->enqueue(Script::reply(200, "c"));
        // One client makes all three requests because the cookies are kept in it. Cookies are not
        // bound to a scheme or port, so lang, set over TLS, also goes to the plain server; only
        // Secure holds sid back.
        ServiceClient client(nullptr, options());
        QVERIFY(Run(client, "https://rebate.example.test/first").reply.ok);
        QVERIFY(Run(client, "https://rebate.example.test/second").reply.ok);
        QVERIFY(Run(client, "http://rebate.example.test/third").reply.ok);
        QVERIFY(tls->waitForFinished(2, 5000));
        QVERIFY(plain->waitForFinished(1, 5000));
        QCOMPARE(tls->requests().value(1), ExpectedHead("/second", "rebate.example.test", "sid=42; lang=zh"));
        QCOMPARE(plain->requests().value(0), ExpectedHead("/third", "rebate.example.test", "lang=zh"));
    }
};

// The client and qWait need an event loop, which this main provides through a QCoreApplication,
// without any GUI.
QTEST_GUILESS_MAIN(TestTls)

#include "tst_tls.moc"
