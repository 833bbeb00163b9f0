// The demo service under connection pressure, over real loopback sockets against the real
// process: stalled connections (idle, half-sent heads) and floods of pipelined sign-ins must not
// lock polite clients out, a request head must arrive in time, and slow password hashing must not
// hold up other requests.
#include "demoprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace pelorin;

namespace {

const QByteArray kDemoCode = "004215370986";
const QByteArray kHead = "GET /softconn.aspx?action=gettxlist&code=" + kDemoCode
                         + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
const QByteArray kWithdrawListBody = "|12.50";  // how the demo account's reply ends

const QByteArray kLookup = "GET /softconn.aspx?action=getshopinfo&urlstr=https://item.taobao.com/"
                          "item.htm?id=1001&code=000000000042 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Connection: close\r\n\r\n";
const QByteArray kLookupBodyStart = "纯棉男士中筒袜 5双装,http://";
const QByteArray kDemoSignInBody = "120|demo@example.com^004215370986";

QByteArray LoginRequest(const QByteArray &name, const QByteArray &password, bool close = true)
{
    return "GET /softconn.aspx?action=login&code=000000000001&username=" + name + "&password="
           + password + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           + (close ? "Connection: close\r\n" : "") + "\r\n";
}

std::unique_ptr<QTcpSocket> Connect(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

// True when the peer closes the connection within `ms`.
bool ClosedWithin(QTcpSocket &socket, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < ms) {
        socket.waitForReadyRead(20);
        socket.readAll();
    }
    return socket.state() != QAbstractSocket::ConnectedState;
}

}  // namespace

class TestDemoConnections : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void politeClientAnsweredBesideStalledConnections();
    void connectionBeingAnsweredIsNeverClosedForRoom();
    void requestHeadMustArriveInTime_data();
    void requestHeadMustArriveInTime();
    void lookupsStayFastDuringSignInBurst();
    void politeClientServedBesidePipelinedSignInFlood();

private:
    bool startService(const QStringList &options = {});
    // Opens `count` connections that hold a place without a complete request: idle ones,
    // half-sent heads and kept-alive ones idle after a reply, in turn, oldest first.
    std::vector<std::unique_ptr<QTcpSocket>> stall(int count);

    std::unique_ptr<QTemporaryDir> m_dataDir;
    DemoProcess m_service;
};

void TestDemoConnections::initTestCase()
{
    // 400 stalled connections and a few more need more descriptors than some defaults give.
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < 1024) {
        limit.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    QVERIFY2(limit.rlim_cur >= 600, "too few file descriptors for 400 connections");
}

void TestDemoConnections::init()
{
    m_dataDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataDir->isValid());
}

void TestDemoConnections::cleanup()
{
    const bool running = m_service.running();
    const bool stopped = m_service.stop();
    m_dataDir.reset();
    QVERIFY2(running, "the service is no longer running");
    QVERIFY2(stopped, "the service did not exit cleanly on SIGTERM");
}

bool TestDemoConnections::startService(const QStringList &options)
{
    return m_service.start(m_dataDir->path(), options);
}

std::vector<std::unique_ptr<QTcpSocket>> TestDemoConnections::stall(int count)
{
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int i = 0; i < count; ++i) {
        auto socket = Connect(m_service.port());
        if (!socket)
            return {};
        switch (i % 3) {
        case 0:  // connected, nothing sent
            break;
        case 1:  // half a head
            socket->write(kHead);
            socket->waitForBytesWritten(1000);
            break;
        case 2: {  // one request answered, then idle on the kept-alive connection
            socket->write(kHead + "\r\n");
            QByteArray reply;
            QElapsedTimer timer;
            timer.start();
            while (!reply.endsWith(kWithdrawListBody) && timer.elapsed() < 5000) {
                socket->waitForReadyRead(50);
                reply += socket->readAll();
            }
            if (!reply.endsWith(kWithdrawListBody))
                return {};
            break;
        }
        }
        stalled.push_back(std::move(socket));
    }
    return stalled;
}

void TestDemoConnections::politeClientAnsweredBesideStalledConnections()
{
    QVERIFY(startService());
    for (int round = 0; round < 3; ++round) {
        // 400 stalled connections against a cap of 256: the oldest make room for newer ones.
        std::vector<std::unique_ptr<QTcpSocket>> stalled = stall(400);
        QCOMPARE(int(stalled.size()), 400);

        QElapsedTimer timer;
        timer.start();
        const QByteArray response = RawExchange(m_service.port(),
                                                kHead + "Connection: close\r\n\r\n");
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(StatusOf(response), 200);
        QVERIFY2(response.endsWith(kWithdrawListBody), response.constData());
        QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("answered after %1 ms").arg(elapsed)));

        // The ones that waited longest were closed, of every kind; the newest are still open.
        for (int i = 0; i < 100; ++i)
            QVERIFY2(ClosedWithin(*stalled[i], 2000), qPrintable(QString::number(i)));
        for (int i = 340; i < 400; ++i)
            QVERIFY2(!ClosedWithin(*stalled[i], 10), qPrintable(QString::number(i)));
    }
}

void TestDemoConnections::connectionBeingAnsweredIsNeverClosedForRoom()
{
    QVERIFY(startService());
    // Sign-ins first, so they are the oldest connections when 400 stalled ones arrive; their
    // passwords are still being hashed then.
    std::vector<std::unique_ptr<QTcpSocket>> signIns;
    for (int i = 0; i < 16; ++i) {
        signIns.push_back(Connect(m_service.port()));
        QVERIFY(signIns.back());
        signIns.back()->write(LoginRequest("demo", "demo123"));
        QVERIFY(signIns.back()->waitForBytesWritten(1000));
    }
    std::vector<std::unique_ptr<QTcpSocket>> stalled = stall(400);
    QCOMPARE(int(stalled.size()), 400);
    for (auto &socket : signIns) {
        const QByteArray response = ReadUntilClosed(*socket);
        QCOMPARE(StatusOf(response), 200);
        QCOMPARE(BodyOf(response), kDemoSignInBody);
    }
}

void TestDemoConnections::requestHeadMustArriveInTime_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");  // sent about 100 ms apart
    QTest::addColumn<int>("replies");
    QTest::addColumn<bool>("timedOut");

    const QByteArray full = kHead + "Connection: close\r\n\r\n";
    QList<QByteArray> dribbled;
    for (const char c : kHead)
        dribbled << QByteArray(1, c);  // never finished, each byte in time for a per-read limit
    QList<QByteArray> inTime;
    for (qsizetype at = 0; at < full.size(); at += full.size() / 5 + 1)
        inTime << full.mid(at, full.size() / 5 + 1);

    QTest::newRow("nothing sent") << QList<QByteArray>{} << 0 << true;
    QTest::newRow("half a head") << QList<QByteArray>{kHead} << 0 << true;
    QTest::newRow("head dribbled") << dribbled << 0 << true;
    QTest::newRow("idle after a kept-alive reply") << QList<QByteArray>{kHead + "\r\n"} << 1 << true;
    QTest::newRow("head in pieces within the time") << inTime << 1 << false;
}

void TestDemoConnections::requestHeadMustArriveInTime()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, replies);
    QFETCH(bool, timedOut);
    QVERIFY(startService({QStringLiteral("--head-timeout-ms"), QStringLiteral("1000")}));

    auto socket = Connect(m_service.port());
    QVERIFY(socket);
    QElapsedTimer timer;
    timer.start();
    QByteArray response;
    for (const QByteArray &piece : pieces) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            break;
        socket->write(piece);
        socket->waitForBytesWritten(1000);
        socket->waitForReadyRead(100);  // also notices a close
        response += socket->readAll();
    }
    if (timedOut && response.endsWith(kWithdrawListBody))
        timer.restart();  // on a kept-alive connection the wait starts after the reply
    QVERIFY2(ClosedWithin(*socket, 5000), "still open after 5 s");
    const qint64 elapsed = timer.elapsed();
    response += socket->readAll();
    QCOMPARE(response.count("HTTP/1.1 200 "), replies);
    if (replies > 0)
        QVERIFY(response.endsWith(kWithdrawListBody));
    if (timedOut) {
        QVERIFY2(elapsed >= 800 && elapsed < 3000,
                 qPrintable(QStringLiteral("closed after %1 ms").arg(elapsed)));
    }
}

void TestDemoConnections::lookupsStayFastDuringSignInBurst()
{
    QVERIFY(startService());
    struct SignIn {
        QByteArray name, password, reply;
    };
    std::vector<SignIn> burst;
    for (int i = 0; i < 16; ++i) {
        switch (i % 4) {
        case 0:
        case 1: burst.push_back({"demo", "demo123", kDemoSignInBody}); break;
        case 2: burst.push_back({"demo", "demo1234", "1"}); break;
        case 3: burst.push_back({"nobody", "demo123", "1"}); break;
        }
    }
    std::vector<std::unique_ptr<QTcpSocket>> signIns;
    for (const SignIn &s : burst) {
        signIns.push_back(Connect(m_service.port()));
        QVERIFY(signIns.back());
        signIns.back()->write(LoginRequest(s.name, s.password));
        QVERIFY(signIns.back()->waitForBytesWritten(1000));
    }

    // Lookups, each on a new connection, while sign-ins are outstanding (at most 10 s).
    std::vector<qint64> latencies;
    QElapsedTimer total;
    total.start();
    auto outstanding = [&signIns] {
        return std::count_if(signIns.begin(), signIns.end(), [](const auto &s) {
            return s->state() == QAbstractSocket::ConnectedState;
        });
    };
    while (outstanding() > 0 && total.elapsed() < 10000) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray response = RawExchange(m_service.port(), kLookup);
        latencies.push_back(timer.elapsed());
        QCOMPARE(StatusOf(response), 200);
        QVERIFY2(BodyOf(response).startsWith(kLookupBodyStart), response.constData());
        QCoreApplication::processEvents();  // notices sign-in connections the service closed
        for (auto &s : signIns)
            s->waitForReadyRead(0);
    }
    // On a busy machine (a sanitizer build beside other suites) the low-priority hashers may
    // still be at work after 10 s of lookups; they finish once the lookups stop, checked below.
    std::sort(latencies.begin(), latencies.end());
    const qint64 p99 = latencies[(latencies.size() * 99 + 99) / 100 - 1];
    QVERIFY2(p99 < 100, qPrintable(QStringLiteral("p99 %1 ms over %2 lookups")
                                       .arg(p99)
                                       .arg(latencies.size())));
    QVERIFY2(latencies.size() >= 3, "the sign-ins were over before the lookups could measure");

    for (size_t i = 0; i < burst.size(); ++i) {
        const QByteArray response = ReadUntilClosed(*signIns[i]);
        QCOMPARE(StatusOf(response), 200);
        QCOMPARE(BodyOf(response), burst[i].reply);
    }
}

void TestDemoConnections::politeClientServedBesidePipelinedSignInFlood()
{
    QVERIFY(startService());
    // Every flood connection pipelines 20 kept-alive sign-ins (about 3 KB, so the whole pipeline
    // is sent at once); one the service closes is opened again at once with a new pipeline.
    QByteArray pipeline;
    for (int i = 0; i < 20; ++i)
        pipeline += LoginRequest("demo", "demo123", false);
    std::vector<std::unique_ptr<QTcpSocket>> flood(256);
    QByteArray floodReplies;  // everything the flood connections received
    int reopened = 0;
    auto refill = [&] {
        for (auto &socket : flood) {
            if (socket) {
                floodReplies += socket->readAll();
                if (socket->state() != QAbstractSocket::UnconnectedState)
                    continue;
                ++reopened;
            }
            socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QStringLiteral("127.0.0.1"), m_service.port());
            socket->write(pipeline);
        }
        QTest::qWait(50);  // connects, sends and reads
    };
    refill();
    QElapsedTimer floodTimer;
    floodTimer.start();
    while (floodTimer.elapsed() < 1000)  // the flood fills the service first
        refill();

    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray response = RawExchange(m_service.port(), kLookup);
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(StatusOf(response) == 200,
                 qPrintable(QStringLiteral("round %1: \"%2\" after %3 ms")
                                .arg(round)
                                .arg(QString::fromUtf8(response.left(60)))
                                .arg(elapsed)));
        QVERIFY2(BodyOf(response).startsWith(kLookupBodyStart), response.constData());
        QVERIFY2(elapsed < 2000, qPrintable(QStringLiteral("answered after %1 ms").arg(elapsed)));
        refill();
    }

    // A sign-in beside the flood gets its answer or the quick refusal, never a wait in line
    // behind the whole flood.
    QElapsedTimer timer;
    timer.start();
    const QByteArray signIn = RawExchange(m_service.port(), LoginRequest("demo", "demo123"));
    const qint64 elapsed = timer.elapsed();
    const int status = StatusOf(signIn);
    QVERIFY2(status == 200 || status == 503, signIn.constData());
    QCOMPARE(BodyOf(signIn), status == 200 ? kDemoSignInBody : QByteArray("busy, try again later\n"));
    QVERIFY2(elapsed < 5000, qPrintable(QStringLiteral("answered after %1 ms").arg(elapsed)));

    // The flood was refused quickly and its places turned over; what it got is sign-in answers
    // and refusals only.
    QVERIFY2(reopened >= 256, qPrintable(QStringLiteral("reopened %1").arg(reopened)));
    QVERIFY(floodReplies.count("HTTP/1.1 503 ") >= 256);
    QCOMPARE(floodReplies.count("HTTP/1.1 "),
             floodReplies.count("HTTP/1.1 503 ") + floodReplies.count("HTTP/1.1 200 "));
    QCOMPARE(floodReplies.count("HTTP/1.1 200 "), floodReplies.count(kDemoSignInBody));

    // Once the flood is gone the hashing line empties: sign-ins are served again.
    flood.clear();
    QTRY_COMPARE_WITH_TIMEOUT(
        BodyOf(RawExchange(m_service.port(), LoginRequest("demo", "demo123"))), kDemoSignInBody,
        10000);
}

QTEST_GUILESS_MAIN(TestDemoConnections)

#include "tst_demo_connections.moc"
