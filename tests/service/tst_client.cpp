// ServiceGet against a scripted loopback server: the exact bytes on the wire, every way a reply
// can go wrong, redirects, cookies, limits, and the event loop staying alive during a request.
#include "clientrun.h"
#include "support/underwine.h"
#include "service/client.h"
#include "service/protocol.h"
#include "support/loopwatch.h"
#include "support/scriptserver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace pelorin;

using namespace pelorin;
// QTest::addColumn and QFETCH carry row values through Qt's meta-type system, so the list type
// needs this before a data table can hold a queue of scripts. The macro has to stand at global
// scope.
Q_DECLARE_METATYPE(QList<Script>)

namespace {

// Gives the raw bytes of a whole reply with an empty body, for Script::raw. Because it is plain
// bytes, a caller can splice in more header lines, as cookiesSentBackAndForeignOnesRefused does in
// front of "Location:".
QByteArray Redirect(int status, const QByteArray &location)
{
    return Script::response(status, {}, "Location: " + location + "\r\n");
}

// Under AddressSanitizer in a debug build the client runs 10 to 20 times slower: there the time
// bounds of the floods only have to catch a store that rescans itself for every cookie.
// Under Wine it runs about twice as slow as on Linux.
#if defined(__SANITIZE_ADDRESS__)
const int kSlowdown = 10;
#else
// Multiplies the limits in cookieFloods: at 1 the chain must end within 5000 ms with no timer gap
// of 250 ms, at 3 within 15000 ms and 750 ms.
const int kSlowdown = UnderWine() ? 3 : 1;
#endif

// "cFIRST=v; ...; cLAST=v": the Cookie header of a consecutive run of numbered cookies.
QByteArray CookieRun(int first, int last)
{
    QByteArrayList pairs;
    for (int i = first; i <= last; ++i)
        pairs << "c" + QByteArray::number(i) + "=v";
    return pairs.join("; ");
}

#ifdef Q_OS_LINUX
// Set in the copy of this test that runs inside private network and mount namespaces.
const char kInNamespace[] = "PELORIN_TEST_PRIVATE_RESOLVER";

// Inside private namespaces: loopback up, a name server on 127.0.0.1:53 that takes every query
// and never answers, and /etc/resolv.conf pointing at it.
class SilentResolver {
public:
    ~SilentResolver()
    {
        // Only the socket is closed here. The bind mount is left in place and goes away with the
        // private mount namespace when the child process ends.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Empty when ready, else what failed.
    QString setUp()
    {
        // Reads errno when it is called, so it has to run before another system call can overwrite
        // the value.
        const auto failed = [](const char *what) { return QString::fromUtf8(what) + ": " + QString::fromUtf8(std::strerror(errno)); };
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Zeroed first: strncpy copies at most IFNAMSIZ - 1 characters, and the last byte stays as
        // the terminator.
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        // Loopback is down in a new network namespace. The current flags are read first so that
        // the write below adds IFF_UP and keeps the others. The && chain stops at the first
        // failure, which leaves errno belonging to that call.
        bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
        ifr.ifr_flags |= IFF_UP;
        up = up && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
        // The message is built before close(), which could change errno.
        const QString upError = up ? QString() : failed("bringing up lo");
        if (s >= 0)
            ::close(s);
        if (!up)
            return upError;
        // Non-blocking, because queried() reads until nothing is left: on a blocking socket its
        // last recv would hang and stop the event loop.
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // A nameserver line in resolv.conf carries no port, so the socket has to sit on 53.
        // Binding a port this low needs privileges, which root inside the namespace has.
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return failed("binding 127.0.0.1:53");
        if (!m_conf.open())
            return QStringLiteral("cannot write a resolv.conf");
        // One try of 4 s: without a quick exit, cancelling would block about that long.
        m_conf.write("nameserver 127.0.0.1\noptions timeout:4 attempts:1\n");
        // The resolver reads the file by its path while m_conf is still open, so text left in
        // QFile's buffer would be missing for it.
        m_conf.flush();
        // Lays the temporary file over /etc/resolv.conf for processes in this mount namespace; the
        // machine's own file is not written to.
        if (::mount(QFile::encodeName(m_conf.fileName()).constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            return failed("bind-mounting /etc/resolv.conf");
        return {};
    }
    // A query has arrived.
    bool queried()
    {
        char buffer[1024];
        // Drains the waiting datagrams and throws them away without an answer. Once the socket is
        // empty recv returns -1, which ends the loop.
        while (::recv(m_fd, buffer, sizeof buffer, 0) > 0)
            m_queried = true;
        return m_queried;
    }

private:
    // Stays -1 until setUp() has opened the socket, which tells the destructor whether there is
    // anything to close.
    int m_fd = -1;
    // Never goes back to false: the datagram that set it is consumed, and a later poll would
    // otherwise report that no query came.
    bool m_queried = false;
    QTemporaryFile m_conf;
};
#endif

}  // namespace

class TestClient : public QObject {
    Q_OBJECT
    // A fresh server for every case, so no script or recording leaks into the next one.
    std::unique_ptr<ScriptServer> current;
    // Has no trailing slash; callers append a path that begins with one.
    QByteArray base() const { return "http://" + current->hostPort(); }

    // Two requests through one client, every host named reaching the loopback server: the reply to
    // `first` sets `setCookies` (a Set-Cookie line each). Returns the head of the request for
    // `second`, empty when a request failed.
    QByteArray headAfterCookies(const QByteArray &first, const QByteArrayList &setCookies, const QByteArray &second)
    {
        ServiceOptions options;
        for (const QByteArray &url : {first, second}) {
            const QByteArray host = url.mid(7, url.indexOf('/', 7) - 7);  // "http://HOST/..."
            // The form is HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT. Only the connection is
            // diverted; the Host line and the cookie rules still see the name in the URL. The port
            // to match is 80 because the URLs name none. If both URLs share a host, the same entry
            // is simply listed twice.
            options.connectTo << host + ":80:127.0.0.1:" + QByteArray::number(current->port());
        }
        // One client serves both requests, since its cookies are what is carried from the first to
        // the second.
        ServiceClient client(nullptr, options);
        QByteArray headers;
        for (const QByteArray &c : setCookies)
            headers += "Set-Cookie: " + c + "\r\n";
        current->enqueue(Script::reply(200, "a", headers));
        current->enqueue(Script::reply(200, "b"));
        // The first Run has completed before the second starts, so the cookies are already stored.
        // The || stops at the first failure, and the empty result then differs from any expected
        // head.
        if (!Run(client, first).reply.ok || !Run(client, second).reply.ok || !current->waitForFinished(2, 5000))
            return {};
        // Index 0 is the request for `first`, index 1 the one for `second`.
        return current->requests().value(1);
    }

private slots:
    void init()
    {
        // Runs before each row of a table, not just once per slot, and replaces the previous
        // server. The port may differ from row to row, so the cases ask for it anew. When the
        // check below fails, Qt Test does not run the case.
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
        QTest::newRow("getlist") << 2 << QByteArray("/softconn.aspx?action=getlist&code=012345678901&page=2");
        QTest::newRow("gettxlist") << 3 << QByteArray("/softconn.aspx?action=gettxlist&code=012345678901");
        QTest::newRow("tixian backslash") << 4 << QByteArray("/softconn.aspx?action=tixian&mail=a/b@c.com&code=012345678901");
        QTest::newRow("editmail space and crlf") << 5 << QByteArray("/softconn.aspx?action=editmail&mail=a%20b%0D%0AX-Evil:%201&code=012345678901");
        QTest::newRow("login password hash cut") << 6 << QByteArray("/softconn.aspx?action=login&code=012345678901&username=%E5%BC%A0&password=pa");
        QTest::newRow("reg") << 7 << QByteArray("/softconn.aspx?action=reg&code=012345678901&username=a+b&password=\xc3\xdc|^,");
    }
    void goldenRequestBytes()
    {
        QFETCH(int, action);
        QFETCH(QByteArray, target);
        const QByteArray h = current->hostPort();
        const QString code = "012345678901";
        const ServiceRequest requests[] = {
            ShopInfoRequest(h, "http://item.taobao.com/item.htm?id=123", code),
            ShopInfoRequest(h, QString::fromUtf8("袜子?id=1"), code),
            PurchaseListRequest(h, code, 2),
            WithdrawListRequest(h, code),
            WithdrawRequest(h, "a\\b@c.com", code),
            ChangeAccountRequest(h, "a b\r\nX-Evil: 1", code),
            LoginRequest(h, code, QString::fromUtf8("张"), "pa#ss"),
            RegisterRequest(h, code, "a b", QString::fromUtf8("密|^,")),
        };
        current->enqueue(Script::reply(200, "ok"));
        ServiceClient client;
        const Outcome out = Run(client, requests[action]);
        QCOMPARE(out.calls, 1);
        QVERIFY2(out.reply.ok, qPrintable(out.reply.error));
        QVERIFY(current->waitForFinished(1, 5000));
        QCOMPARE(current->requests().value(0), ExpectedHead(target, h));
    }

    // The service's own host name goes into Host, without a port when it is 80; proxy variables
    // are ignored.
    void hostHeaderAndNoProxy()
    {
        // Both variables point at a loopback port other than the test server's, so a client that
        // obeyed them would not reach the script and the request would not succeed.
        qputenv("http_proxy", "http://127.0.0.1:9");
        qputenv("HTTP_PROXY", "http://127.0.0.1:9");
        ServiceOptions options;
        options.connectTo = {"svc.example:80:127.0.0.1:" + QByteArray::number(current->port())};
        ServiceClient client(nullptr, options);
        current->enqueue(Script::reply(200, "x"));
        const Outcome out = Run(client, WithdrawListRequest("svc.example", "1"));
        // Unset before the first check: a failing QVERIFY2 returns from the slot, and the
        // variables would then stay set for the cases after it.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        QVERIFY2(out.reply.ok, qPrintable(out.reply.error));
        QVERIFY(current->waitForFinished(1, 5000));
        QCOMPARE(current->requests().value(0), ExpectedHead("/softconn.aspx?action=gettxlist&code=1", "svc.example"));
    }

    void faults_data()
    {
        // One script answers one connection, in list order. `connections` is the exact number the
        // client may open, and `text` is compared only in rows where `ok` is true.
        QTest::addColumn<QList<Script>>("scripts");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("connections");
        // Holds the status line only, so a row has to add the blank line that ends the headers.
        const QByteArray ok200 = "HTTP/1.1 200 OK\r\n";
        QTest::newRow("plain 200") << QList<Script>{Script::reply(200, "abc")} << true << "abc" << 1;
        QTest::newRow("utf-8 body") << QList<Script>{Script::reply(200, QString::fromUtf8("棉袜,l,1,2,3").toUtf8())} << true << QString::fromUtf8("棉袜,l,1,2,3") << 1;
        // These bytes are not valid UTF-8. The request still counts as a success, but its text is
        // empty.
        QTest::newRow("gbk body decodes empty") << QList<Script>{Script::reply(200, "\xc3\xde\xcd\xe0")} << true << "" << 1;
        QTest::newRow("closed before reply") << QList<Script>{Script().close()} << false << "" << 1;
        QTest::newRow("reset before reading") << QList<Script>{Script::resetAtOnce()} << false << "" << 1;
        QTest::newRow("reset after reading request") << QList<Script>{Script().reset()} << false << "" << 1;
        QTest::newRow("reset after status line") << QList<Script>{Script().send(ok200).reset()} << false << "" << 1;
        QTest::newRow("body cut short") << QList<Script>{Script().send(ok200 + "Content-Length: 10\r\n\r\nabc").close()} << false << "" << 1;
        // With neither a Content-Length nor chunks, the close marks the end of the body, so this
        // reply is complete. In the row above, the same close after 3 of 10 announced bytes is a
        // failure.
        QTest::newRow("read until close") << QList<Script>{Script::raw(ok200 + "\r\nhello")} << true << "hello" << 1;
        // The sizes 3 and 2 give "abc" and "de", and the chunk of size 0 ends the body. The next
        // two rows break this: "zz" is not a hexadecimal size, and 5 bytes are announced where 2
        // arrive.
        QTest::newRow("chunked") << QList<Script>{Script::raw(ok200 + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n")} << true << "abcde" << 1;
        QTest::newRow("chunked broken") << QList<Script>{Script::raw(ok200 + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n")} << false << "" << 1;
        QTest::newRow("chunked truncated") << QList<Script>{Script::raw(ok200 + "Transfer-Encoding: chunked\r\n\r\n5\r\nab")} << false << "" << 1;
        QTest::newRow("garbage status line") << QList<Script>{Script::raw("garbage\r\n\r\n")} << false << "" << 1;
        QTest::newRow("non-numeric status") << QList<Script>{Script::raw("HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n")} << false << "" << 1;
        // The interim reply is skipped and the final one on the same connection counts, hence one
        // connection.
        QTest::newRow("100 then 200") << QList<Script>{Script::raw("HTTP/1.1 100 Continue\r\n\r\n" + Script::response(200, "after"))} << true << "after" << 1;
        QTest::newRow("204 no body") << QList<Script>{Script::raw("HTTP/1.1 204 No Content\r\n\r\n")} << true << "" << 1;
        QTest::newRow("304 fails") << QList<Script>{Script::reply(304, "")} << false << "" << 1;
        QTest::newRow("404 fails") << QList<Script>{Script::reply(404, "nope")} << false << "" << 1;
        QTest::newRow("500 fails") << QList<Script>{Script::reply(500, "err")} << false << "" << 1;
        // The body is not really compressed, so a client that tried to unpack it would fail. The
        // row expects the bytes exactly as sent.
        QTest::newRow("gzip delivered raw") << QList<Script>{Script::reply(200, "plain", "Content-Encoding: gzip\r\n")} << true << "plain" << 1;
        QTest::newRow("split at every byte") << QList<Script>{Script().sendSplit(Script::response(200, "0|12.50", "X-A: b\r\n")).close()} << true << "0|12.50" << 1;
        QList<Script> fourteen, fifteen;
        // The first request and 14 hops make 15 connections, and the last one is answered with
        // "end".
        for (int i = 0; i < 14; ++i)
            fourteen << Script::raw(Redirect(302, "/hop" + QByteArray::number(i)));
        fourteen << Script::reply(200, "end");
        // The 15th connection again gets a redirect, which is no longer followed. Its empty body
        // becomes the result, still with ok set, and "never" stays in the queue.
        for (int i = 0; i < 15; ++i)
            fifteen << Script::raw(Redirect(302, "/hop" + QByteArray::number(i)));
        fifteen << Script::reply(200, "never");
        QTest::newRow("14 redirects followed") << fourteen << true << "end" << 15;
        QTest::newRow("15th redirect ends empty") << fifteen << true << "" << 15;
        // One connection is expected: the target is refused for its scheme before anything
        // connects to it. The ftp row checks the same.
        QTest::newRow("redirect to https fails") << QList<Script>{Script::raw(Redirect(301, "https://127.0.0.1/x"))} << false << "" << 1;
        QTest::newRow("redirect to ftp fails") << QList<Script>{Script::raw(Redirect(302, "ftp://127.0.0.1/x"))} << false << "" << 1;
        // Location counts here even without a 3xx status: the body "first" is dropped and the
        // target is fetched.
        QTest::newRow("location on 200 followed") << QList<Script>{Script::raw(Script::response(200, "first", "Location: /second\r\n")), Script::reply(200, "second")} << true << "second" << 2;
        QTest::newRow("3xx without location fails") << QList<Script>{Script::reply(302, "")} << false << "" << 1;
    }
    void faults()
    {
        QFETCH(QList<Script>, scripts);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(int, connections);
        // The string has to match the row name in faults_data exactly, or the row is no longer
        // skipped.
        if (UnderWine() && QByteArray(QTest::currentDataTag()) == "reset after status line")
            QSKIP("under Wine a close with SO_LINGER 0 sends FIN, not RST: the reply looks complete");
        for (const Script &s : scripts)
            current->enqueue(s);
        ServiceClient client;
        const Outcome out = Run(client, base() + "/softconn.aspx?action=gettxlist&code=1");
        QCOMPARE(out.calls, 1);
        QCOMPARE(out.reply.ok, ok);
        if (ok)
            QCOMPARE(out.reply.text, text);
        QVERIFY(current->waitForFinished(connections, 5000));
        // The wait above shows that at least this many connections were served; the exact count
        // also catches one too many.
        QCOMPARE(current->connectionCount(), connections);
        QCOMPARE(client.pending(), 0);
    }

    void connectionRefused()
    {
        // init() has already started the server, so the port was really in use; base() is read
        // afterwards and has to name that same port.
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
        // A trap: if the client did send the request again, this script would answer it and the
        // withdrawal would look successful.
        current->enqueue(Script::reply(200, "second"));
        ServiceClient client;
        const Outcome out = Run(client, WithdrawRequest(current->hostPort(), "a@b.c", "1"));
        QVERIFY(!out.reply.ok);
        // Leaves time for a late retry. Afterwards one connection and one unused script show that
        // none came.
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
        // "next.aspx?q=1" replaces the last path segment and the old query of
        // "/dir/softconn.aspx?...", which gives "/dir/next.aspx?q=1".
        QCOMPARE(current->requests().value(1), ExpectedHead("/dir/next.aspx?q=1", current->hostPort()));
    }

    void cookiesSentBackAndForeignOnesRefused()
    {
        ServiceOptions options;
        const QByteArray port = QByteArray::number(current->port());
        options.connectTo = {"svc.example.com:80:127.0.0.1:" + port, "evil.test:80:127.0.0.1:" + port};
        ServiceClient client(nullptr, options);
        // The service sets two cookies (one without a path: the directory of /softconn.aspx is
        // "/"); a host reached by redirect tries to plant one for the service.
        current->enqueue(Script::raw(Script::response(200, "a", "Set-Cookie: sid=42; Path=/\r\nSet-Cookie: nopath=1\r\n")));
        // The replace puts a Set-Cookie line in front of Location, so evil.test offers its cookie
        // in the same reply that sends the client back to the service.
        current->enqueue(Script::raw(Redirect(302, "http://svc.example.com/back")
                                       .replace("Location:", "Set-Cookie: planted=1; Domain=svc.example.com; Path=/\r\nLocation:")));
        current->enqueue(Script::reply(200, "b"));
        QVERIFY(Run(client, "http://svc.example.com/softconn.aspx?action=gettxlist&code=1").reply.ok);
        QVERIFY(Run(client, "http://evil.test/x").reply.ok);
        QVERIFY(current->waitForFinished(3, 5000));
        // Index 0 is the service's request, 1 the one to evil.test and 2 the redirect back. This
        // head has no Cookie line: the service's cookies are not shown to the other host.
        QCOMPARE(current->requests().value(1), ExpectedHead("/x", "evil.test"));
        // Both of the service's cookies return in the order they were set, and "planted" is
        // missing.
        QCOMPARE(current->requests().value(2), ExpectedHead("/back", "svc.example.com", "sid=42; nopath=1"));
    }

    void bodyOverLimitFails()
    {
        ServiceOptions options;
        // 64 KiB is 16 blocks of 4096 bytes, so the 17th goes over. The reply gives no
        // Content-Length, which means the limit has to act on the bytes as they arrive.
        options.maxBodyBytes = 64 * 1024;
        ServiceClient client(nullptr, options);
        current->enqueue(Script().send("HTTP/1.1 200 OK\r\n\r\n").streamForever(QByteArray(4096, 'x'), 1024 * 1024));
        const Outcome out = Run(client, base() + "/s");
        QCOMPARE(out.calls, 1);
        QVERIFY(!out.reply.ok);
    }

    // The read time-out counts from the last byte: silence fails the request that long after
    // it, and bytes that keep coming, each sooner than that, keep it going however long it takes.
    void stallFailsAfterReadTimeout_data()
    {
        QTest::addColumn<int>("bytes");  // of a 10-byte body, each 150 ms after the one before
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("minMs");  // the least the request may take
        QTest::newRow("silence after the head fails") << 0 << false << 300;
        QTest::newRow("a byte every 150 ms for 1.5 s completes") << 10 << true << 1500;
        QTest::newRow("bytes for 1.2 s, then silence, fails 300 ms after the last") << 8 << false << 1500;
    }
    void stallFailsAfterReadTimeout()
    {
        QFETCH(int, bytes);
        QFETCH(bool, ok);
        QFETCH(int, minMs);
        ServiceOptions options;
        options.readTimeoutMs = 300;
        ServiceClient client(nullptr, options);
        Script script;
        script.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
        for (int i = 0; i < bytes; ++i)
            script.delay(150).send("x");
        current->enqueue(bytes < 10 ? script.stall() : script.close());
        QElapsedTimer clock;
        clock.start();
        const Outcome out = Run(client, base() + "/s");
        const qint64 took = clock.elapsed();
        QCOMPARE(out.calls, 1);
        QCOMPARE(out.reply.ok, ok);
        if (ok)
            QCOMPARE(out.reply.text, QString("xxxxxxxxxx"));
        QVERIFY2(took >= minMs && took < minMs + 1000 * kSlowdown, qPrintable(QString("took %1 ms").arg(took)));
        QCOMPARE(client.pending(), 0);
    }

    void twoRequestsInFlight()
    {
        // The slow reply gets a server of its own and is requested first. The order "fast", "slow"
        // is only possible if the second request does not wait for the first.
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
        // Makes sure the request is under way before its requester dies; otherwise the case might
        // only cover one that had not begun.
        QVERIFY(current->waitForConnections(1, 5000));
        delete context;
        // Checked before the event loop runs again: the request is dropped during the delete
        // itself.
        QCOMPARE(client.pending(), 0);
        // Longer than the 200 ms the server waits, so a reply that was still being delivered would
        // arrive within this time.
        QTest::qWait(400);
        QCOMPARE(calls, 0);
    }

    // A request whose target would set one of the service's parameters a second time never
    // leaves the program, and says so; the service's own redirects are followed as given.
    void smuggledParameterIsNeverSent()
    {
        current->setDefaultScript(Script::reply(200, "answered"));
        ServiceClient client;
        const Outcome out = Run(client, ShopInfoRequest(current->hostPort(),
                                                        "http://i.taobao.com/x&%u0063ode=ATTACKER01&y=/?id=1001", "1"));
        QCOMPARE(out.calls, 1);
        QVERIFY(!out.reply.ok);
        QVERIFY(out.reply.refused);
        QTest::qWait(100);
        QCOMPARE(current->connectionCount(), 0);

        current->enqueue(Script::raw(Script::response(302, {}, "Location: /softconn.aspx?action=x&code=1&code=2\r\n")));
        const Outcome redirected = Run(client, WithdrawListRequest(current->hostPort(), "1"));
        QVERIFY2(redirected.reply.ok, qPrintable(redirected.reply.error));
        QVERIFY(!redirected.reply.refused);
        QCOMPARE(redirected.reply.text, QString("answered"));
        QVERIFY(current->waitForFinished(2, 5000));
        QCOMPARE(current->requests().value(1),
                 ExpectedHead("/softconn.aspx?action=x&code=1&code=2", current->hostPort()));
    }

    void malformedUrlFailsAsynchronously()
    {
        ServiceClient client;
        int calls = 0;
        QObject context;
        client.ServiceGet(QByteArray("not a url"), &context, [&](const ServiceReply &r) {
            ++calls;
            QVERIFY(!r.ok);
        });
        QCOMPARE(calls, 0);  // never from inside the call
        QTRY_COMPARE(calls, 1);
    }

    void eventLoopKeepsRunningDuringSlowReply()
    {
        // Announces 4 bytes, sends 2, and sends the other 2 after a pause of 2 s in which the
        // client has nothing to do but wait.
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
        // Shows that the run really spanned the 2000 ms pause, with 100 ms of tolerance; a shorter
        // run would make the gap below meaningless.
        QVERIFY(clock.elapsed() >= 1900);
        QVERIFY2(worstGap < 250, qPrintable(QString("timer gap %1 ms").arg(worstGap)));
    }

    // A cookie goes back only to its own domain and the hosts below it, never to a host that
    // merely contains its name.
    void cookiesGoOnlyToMatchingHosts_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("cookie");
        // sid names no Domain and belongs to this host alone, while wide covers example.com and
        // the hosts below it, as the next row shows.
        QTest::newRow("the service") << QByteArray("svc.example.com") << QByteArray("sid=42; wide=1");
        QTest::newRow("a host below the domain") << QByteArray("www.example.com") << QByteArray("wide=1");
        QTest::newRow("service name inside another host") << QByteArray("svc.example.com.evil.test") << QByteArray();
        // "notexample.com" ends in "example.com", but no dot stands before the match, so a plain
        // suffix comparison would wrongly send wide here.
        QTest::newRow("host ending in the domain without a dot") << QByteArray("notexample.com") << QByteArray();
    }
    void cookiesGoOnlyToMatchingHosts()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, cookie);
        const QByteArray head = headAfterCookies("http://svc.example.com/softconn.aspx?action=gettxlist&code=1",
                                                 {"sid=42; Path=/", "wide=1; Domain=.example.com; Path=/"},
                                                 "http://" + host + "/x");
        // An empty `cookie` makes ExpectedHead leave out the Cookie line, so these rows also prove
        // that no empty one is sent.
        QCOMPARE(head, ExpectedHead("/x", host, cookie));
    }

    // Which later requests get the cookies of a reply, end to end.
    void cookieScope_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArrayList>("setCookies");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("cookie");
        const QByteArray fromAddress = "http://10.0.0.1/softconn.aspx?action=gettxlist&code=1";
        const QByteArrayList addressCookies{"own=1; Path=/", "wide=1; Domain=0.0.1; Path=/"};
        QTest::newRow("an IP address's own cookie") << fromAddress << addressCookies << QByteArray("10.0.0.1") << QByteArray("/x") << QByteArray("own=1");
        QTest::newRow("an address sharing its last labels") << fromAddress << addressCookies << QByteArray("192.0.0.1") << QByteArray("/x") << QByteArray();
        const QByteArray fromService = "http://svc.example.com/softconn.aspx?action=gettxlist&code=1";
        // "com" is a public suffix, so wide is dropped for the service itself as well as for
        // other.com; only sid, which names no domain, is kept.
        const QByteArrayList suffixCookie{"sid=42; Path=/", "wide=1; Domain=com; Path=/"};
        QTest::newRow("a public suffix as domain, the service") << fromService << suffixCookie << QByteArray("svc.example.com") << QByteArray("/x") << QByteArray("sid=42");
        QTest::newRow("a host cookie, not to a host below") << fromService << QByteArrayList{"sid=42; Path=/"} << QByteArray("x.svc.example.com") << QByteArray("/x") << QByteArray();
        // Without a Path, a cookie goes back below the directory of the request that set it; the
        // query, slashes and all, is no part of it.
        const QByteArray lookup = "http://svc.example.com/dir/softconn.aspx?action=getshopinfo&urlstr=http://a/b/c&code=1";
        // The directory is "/dir/", cut at the last slash of "/dir/softconn.aspx". If the slashes
        // in the urlstr value counted, the cookie's path would run into the query and this row
        // would get no cookie.
        QTest::newRow("no path, the same directory") << lookup << QByteArrayList{"a=1"} << QByteArray("svc.example.com") << QByteArray("/dir/softconn.aspx?action=gettxlist&code=1") << QByteArray("a=1");
        QTest::newRow("no path, another directory") << lookup << QByteArrayList{"a=1"} << QByteArray("svc.example.com") << QByteArray("/softconn.aspx?action=gettxlist&code=1") << QByteArray();
        QTest::newRow("no path, the service's own requests") << fromService << QByteArrayList{"a=1"} << QByteArray("svc.example.com") << QByteArray("/softconn.aspx?action=getlist&code=1&page=1") << QByteArray("a=1");
        QTest::newRow("a public suffix as domain, another host") << fromService << suffixCookie << QByteArray("other.com") << QByteArray("/x") << QByteArray();
    }
    void cookieScope()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArrayList, setCookies);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, cookie);
        QCOMPARE(headAfterCookies(first, setCookies, "http://" + host + target), ExpectedHead(target, host, cookie));
    }

    // Fields in the trailer of a chunked reply come after the body: they neither redirect nor
    // set cookies.
    void trailerFieldsCountForNothing_data()
    {
        // The encoded chunks that come before the closing chunk of size 0; an empty value makes a
        // body of no bytes.
        QTest::addColumn<QByteArray>("chunks");
        QTest::addColumn<QString>("text");
        QTest::newRow("after a body") << QByteArray("3\r\nabc\r\n") << "abc";
        QTest::newRow("after an empty body") << QByteArray() << "";
    }
    void trailerFieldsCountForNothing()
    {
        QFETCH(QByteArray, chunks);
        QFETCH(QString, text);
        // The two fields stand between the "0" chunk and the final blank line, which makes them
        // trailer fields and not headers.
        current->enqueue(Script::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: Location, Set-Cookie\r\n\r\n"
                                     + chunks + "0\r\nLocation: /elsewhere\r\nSet-Cookie: t=1; Path=/\r\n\r\n"));
        current->enqueue(Script::reply(200, "second"));
        ServiceClient client;
        const Outcome first = Run(client, base() + "/first");
        QCOMPARE(first.calls, 1);
        QVERIFY2(first.reply.ok, qPrintable(first.reply.error));
        QCOMPARE(first.reply.text, text);
        // Checked before the second Run: following the trailer's Location would have opened a
        // second connection and used up the script "second".
        QCOMPARE(current->connectionCount(), 1);
        QCOMPARE(Run(client, base() + "/next").reply.text, QString("second"));
        QVERIFY(current->waitForFinished(2, 5000));
        // The expected head has no Cookie line, so the trailer's t=1 was not stored.
        QCOMPARE(current->requests().value(1), ExpectedHead("/next", current->hostPort()));
    }

    // Floods of cookies along a redirect chain: the chain ends quickly, the event loop keeps
    // running, and the next request still succeeds with a bounded Cookie header.
    void cookieFloods_data()
    {
        QTest::addColumn<QList<Script>>("scripts");
        QTest::addColumn<QByteArray>("nextCookie");
        QList<Script> dozen;
        for (int i = 0; i < 12; ++i) {
            const QByteArray small = i == 0 ? "Set-Cookie: sid=42; Path=/\r\n" : "";
            dozen << Script::raw(Script::response(302, {}, small + "Set-Cookie: big" + QByteArray::number(i) + "="
                                                            + QByteArray(96000, 'x') + "; Path=/\r\nLocation: /hop\r\n"));
        }
        dozen << Script::reply(200, "end");
        QTest::newRow("a dozen cookies of 96 KB") << dozen << QByteArray("sid=42");
        // 14 hops of 7143 cookies: c0 to c100001; a domain keeps the newest 50.
        QList<Script> storm;
        for (int hop = 0; hop < 14; ++hop) {
            QByteArray headers;
            for (int i = hop * 7143; i < (hop + 1) * 7143; ++i)
                headers += "Set-Cookie: c" + QByteArray::number(i) + "=v; Path=/\r\n";
            storm << Script::raw(Script::response(302, {}, headers + "Location: /hop\r\n"));
        }
        storm << Script::reply(200, "end");
        QTest::newRow("100,002 cookies over 14 redirects") << storm << CookieRun(99952, 100001);
        // One reply near the most header bytes libcurl takes (300 KB); a domain keeps the newest 50.
        QByteArray crowd;
        for (int i = 0; i < 9500; ++i)
            crowd += "Set-Cookie: c" + QByteArray::number(i) + "=v; Path=/\r\n";
        QTest::newRow("9,500 cookies in one reply")
            << QList<Script>{Script::raw(Script::response(302, {}, crowd + "Location: /hop\r\n")), Script::reply(200, "end")}
            << CookieRun(9450, 9499);
        // Of one reply's cookies, the last 3,000 (the store's bound) count.
        const auto firstThenSame = [](int count) {
            QByteArray headers = "Set-Cookie: first=1; Path=/\r\n";
            for (int i = 1; i < count; ++i)
                headers += "Set-Cookie: same=" + QByteArray::number(i) + "; Path=/\r\n";
            return QList<Script>{Script::reply(200, "end", headers)};
        };
        QTest::newRow("3,000 cookies in one reply") << firstThenSame(3000) << QByteArray("first=1; same=2999");
        QTest::newRow("3,001 cookies in one reply: the first goes") << firstThenSame(3001) << QByteArray("same=3000");
    }
    void cookieFloods()
    {
        QFETCH(QList<Script>, scripts);
        QFETCH(QByteArray, nextCookie);
        for (const Script &s : scripts)
            current->enqueue(s);
        current->enqueue(Script::reply(200, "next"));
        ServiceClient client;
        LoopWatch loop;
        QElapsedTimer clock;
        clock.start();
        const Outcome flood = Run(client, base() + "/softconn.aspx?action=gettxlist&code=1", 20000 * kSlowdown);
        const qint64 took = clock.elapsed();
        const qint64 worstGap = loop.worstGap();
        QCOMPARE(flood.calls, 1);
        QVERIFY2(flood.reply.ok, qPrintable(flood.reply.error));
        QCOMPARE(flood.reply.text, QString("end"));
        QVERIFY2(took < 5000 * kSlowdown, qPrintable(QString("the chain took %1 ms").arg(took)));
        QVERIFY2(worstGap < 250 * kSlowdown, qPrintable(QString("timer gap %1 ms").arg(worstGap)));
        const Outcome next = Run(client, base() + "/next");
        QVERIFY2(next.reply.ok, qPrintable(next.reply.error));
        QCOMPARE(next.reply.text, QString("next"));
        const int n = int(scripts.size()) + 1;
        QVERIFY(current->waitForFinished(n, 5000));
        QCOMPARE(current->requests().value(n - 1), ExpectedHead("/next", current->hostPort(), nextCookie));
    }

    // A reply that trickles in below the low-speed limit for the whole window fails, although
    // no gap is long enough for the read time-out; a slow but steady one completes.
    void tricklingReply_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("ok");
        // One byte in 1.5 s is about 0.67 bytes a second, below the limit of 1. The whole reply
        // would take 15 s, so failing within 6 s shows that the 2 s window ended it.
        QTest::newRow("a byte every 1.5 s fails") << 1500 << 10 << false;
        // 8 bytes at 400 ms take 3.2 s, longer than the 2 s window, so the reply passes because of
        // its speed and not because it ended early.
        QTest::newRow("2.5 bytes a second completes") << 400 << 8 << true;
    }
    void tricklingReply()
    {
        QFETCH(int, gapMs);
        QFETCH(int, bytes);
        QFETCH(bool, ok);
        Script script;
        script.send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(bytes) + "\r\n\r\n");
        for (int i = 0; i < bytes; ++i)
            script.delay(gapMs).send("x");
        current->enqueue(script.close());
        ServiceOptions options;
        // Only the window is shortened. The read time-out keeps its default of 60 s, so it cannot
        // be what ends the trickle.
        options.lowSpeedSeconds = 2;
        ServiceClient client(nullptr, options);
        QElapsedTimer clock;
        clock.start();
        // Longer than the 15 s the slowest script needs, so Run does not give up before the client
        // has decided.
        const Outcome out = Run(client, base() + "/s", 20000);
        QCOMPARE(out.calls, 1);
        QCOMPARE(out.reply.ok, ok);
        if (ok)
            QCOMPARE(out.reply.text, QString(bytes, 'x'));
        else
            QVERIFY2(clock.elapsed() < 6000, qPrintable(QString("failed after %1 ms").arg(clock.elapsed())));
        QCOMPARE(client.pending(), 0);
    }

    // What the program runs with: a reply slower than 1 byte a second for 60 s fails, and so
    // does 60 s of silence.
    void productionTimeBounds()
    {
        // Other cases shorten these times to stay fast, so the defaults are pinned here. QCOMPARE
        // wants both sides of one type, hence 1L and 60L.
        const ServiceOptions defaults;
        QCOMPARE(defaults.lowSpeedBytesPerSecond, 1L);
        QCOMPARE(defaults.lowSpeedSeconds, 60L);
        QCOMPARE(defaults.readTimeoutMs, 60000);
    }

    // Giving up a request while its host name is being resolved returns at once, even when the
    // name server never answers. Runs in private namespaces with such a name server.
    void cancelWhileResolving_data()
    {
        QTest::addColumn<bool>("deleteClient");
        QTest::newRow("requester destroyed") << false;
        QTest::newRow("client destroyed") << true;
    }
    void cancelWhileResolving()
    {
        QFETCH(bool, deleteClient);
#ifndef Q_OS_LINUX
        Q_UNUSED(deleteClient);
        QSKIP("needs Linux's private network and mount namespaces for a name server that never answers");
#else
        if (qEnvironmentVariableIsEmpty(kInNamespace)) {
            const QString unshare = QStandardPaths::findExecutable("unshare");
            if (unshare.isEmpty())
                QSKIP("unshare (util-linux) is not installed: no private network namespace");
            QStringList namespaces;
            for (const QStringList &candidate : {QStringList{"--net", "--mount"},
                                                 QStringList{"--user", "--map-root-user", "--net", "--mount"}}) {
                QProcess probe;
                probe.start(unshare, candidate + QStringList{"--", "true"});
                if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
                    namespaces = candidate;
                    break;
                }
            }
            if (namespaces.isEmpty())
                QSKIP("private network and mount namespaces are not available here");
            const QString function = QStringLiteral("cancelWhileResolving:") + QString::fromUtf8(QTest::currentDataTag());
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(kInNamespace, "1");
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(unshare, namespaces + QStringList{"--", QCoreApplication::applicationFilePath(), function});
            const bool ended = child.waitForFinished(60000);
            if (!ended) {
                child.kill();
                child.waitForFinished();
            }
            const QByteArray output = child.readAll();
            QVERIFY2(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
            QVERIFY2(output.contains("PASS   : TestClient::" + function.toUtf8().replace(':', '(') + ")"), output.constData());
            return;
        }
        SilentResolver resolver;
        const QString problem = resolver.setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        auto *client = new ServiceClient;
        auto *context = new QObject;
        int calls = 0;
        client->ServiceGet(WithdrawListRequest("http://svc.never-answers.test", "1"), context,
                           [&calls](const ServiceReply &) { ++calls; });
        // The query has reached the name server: libcurl's resolver now waits for an answer.
        QTRY_VERIFY_WITH_TIMEOUT(resolver.queried(), 5000);
        LoopWatch loop;
        QElapsedTimer clock;
        clock.start();
        if (deleteClient)
            delete client;
        else
            delete context;
        const qint64 took = clock.elapsed();
        QVERIFY2(took < 300, qPrintable(QString("cancelling took %1 ms").arg(took)));
        QTest::qWait(200);
        QVERIFY2(loop.worstGap() < 250, qPrintable(QString("timer gap %1 ms").arg(loop.worstGap())));
        QCOMPARE(calls, 0);
        if (deleteClient) {
            delete context;
        } else {
            QCOMPARE(client->pending(), 0);
            delete client;
        }
#endif
    }
};

// Creates a QCoreApplication without any GUI, which the event loop and applicationFilePath() need.
// The moc output is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestClient)

#include "tst_client.moc"
