// Self-test of the scripted loopback server, driven by plain client sockets of the system (BSD
// sockets or Winsock: only they tell a reset from an orderly close) and one QTcpSocket client,
// to show the server keeps going while the test thread runs the event loop.

#include "support/scriptserver.h"
#include "support/underwine.h"

#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace pelorin;

namespace {

// Upper bound for any single wait on the client side: only there to turn a hang into a failure.
constexpr int kSafetyMs = 20000;

#ifdef _WIN32
using Socket = SOCKET;
// SOCKET is an unsigned type, so a failed socket() is recognised by comparing with this value and
// not by testing for a negative one.
const Socket kNoSocket = INVALID_SOCKET;
constexpr int kNoSignal = 0;  // Winsock raises no SIGPIPE
constexpr int kConnectionReset = WSAECONNRESET;
constexpr int kTimedOut = WSAETIMEDOUT;
int lastError() { return WSAGetLastError(); }
// Constant here, so the retry branches in readAll() take effect only with the POSIX variant below.
bool interrupted() { return false; }
void closeSocket(Socket s) { ::closesocket(s); }
int pollSockets(WSAPOLLFD *fds, ULONG count, int timeoutMs) { return ::WSAPoll(fds, count, timeoutMs); }
using PollFd = WSAPOLLFD;
// Winsock has to be started before the first socket(); Qt's own start is counted apart.
const struct WinsockUp {
    // Runs during static initialisation, before main(), so no test can open a socket too early.
    // The destructor gives back this one start.
    WinsockUp() { WSADATA data; WSAStartup(MAKEWORD(2, 2), &data); }
    ~WinsockUp() { WSACleanup(); }
} kWinsock;
#else
using Socket = int;
const Socket kNoSocket = -1;
// Sending to a peer that is gone then fails with EPIPE instead of raising SIGPIPE, which would end
// the whole test process.
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kConnectionReset = ECONNRESET;
constexpr int kTimedOut = ETIMEDOUT;
int lastError() { return errno; }
bool interrupted() { return errno == EINTR; }
void closeSocket(Socket s) { ::close(s); }
int pollSockets(pollfd *fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }
using PollFd = pollfd;
#endif

// Opens a blocking connection to the loopback server; the caller owns the socket and must close
// it. Success means the system has completed the connection, not that the server thread has
// already taken it, which is why tests use waitForConnections() before relying on server state.
Socket connectTo(quint16 port)
{
    const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd == kNoSocket)
        return kNoSocket;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        // A socket whose connect failed is still open and would leak without this.
        closeSocket(fd);
        return kNoSocket;
    }
    return fd;
}

// send() may take only part of the bytes, so the loop goes on from where it stopped. True means
// that the system has accepted the bytes, not that the server has read them.
bool sendAll(Socket fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto n = ::send(fd, bytes.constData() + done, int(bytes.size() - done), kNoSignal);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Closes so that the peer sees RST (unsent and unread data are dropped).
void closeHard(Socket fd)
{
    // Linger switched on with a time of zero makes close drop pending data and send RST instead of
    // the usual FIN.
    linger hard{};
    hard.l_onoff = 1;
    hard.l_linger = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&hard), sizeof hard);
    closeSocket(fd);
}

// True when nothing has arrived and the connection is still open.
bool nothingToRead(Socket fd)
{
    // A timeout of 0 makes this a snapshot. EOF and errors also count as poll events, so a result
    // of 0 rules out a closed connection as well as waiting data.
    PollFd p{};
    p.fd = fd;
    p.events = POLLIN;
    return pollSockets(&p, 1, 0) == 0;
}

// Data that arrived before an error is kept, so a test can check the bytes and the way the
// connection ended separately.
struct ReadResult
{
    QByteArray data;
    int error = 0;  // 0: clean EOF; otherwise the system's error (kTimedOut: the safety bound was hit)
};

// Reads until EOF or error, or until `limit` bytes (if >= 0) have arrived.
ReadResult readAll(Socket fd, qsizetype limit = -1)
{
    ReadResult r;
    char buf[65536];
    // The limit is checked only between receives, so more than `limit` bytes may come back: with
    // 99999 of 100000 bytes read, the next recv() can still add up to 65536.
    while (limit < 0 || r.data.size() < limit) {
        PollFd p{};
        p.fd = fd;
        p.events = POLLIN;
        // Polling first keeps the blocking recv() from hanging. The bound applies to one wait, not
        // to the whole read, so each arriving piece starts it afresh.
        const int ready = pollSockets(&p, 1, kSafetyMs);
        if (ready == 0) {
            r.error = kTimedOut;
            return r;
        }
        if (ready < 0) {
            if (interrupted())
                continue;
            r.error = lastError();
            return r;
        }
        const auto n = ::recv(fd, buf, int(sizeof buf), 0);
        // Zero bytes is the peer's FIN; error stays 0, which is how callers tell an orderly close
        // from a reset.
        if (n == 0)
            return r;
        if (n < 0) {
            if (interrupted())
                continue;
            r.error = lastError();
            return r;
        }
        r.data.append(buf, int(n));
    }
    // Reached only when `limit` has been met. The error is 0 here too, but the connection may
    // still be open.
    return r;
}

// Ends with the blank line that completes a request head, so sending it once satisfies exactly one
// head read.
const QByteArray kHead = "GET /softconn.aspx?a=1 HTTP/1.1\r\nHost: example\r\n\r\n";

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot it is named after. Each test makes its own ScriptServer, so queues, counters and recordings
// do not carry over between tests.
class TestScriptServer : public QObject
{
    Q_OBJECT

private slots:
    void scriptsProduceExactBytes_data();
    void scriptsProduceExactBytes();
    void atOnceActsBeforeTheRequest();
    void resetReachesTheClient_data();
    void resetReachesTheClient();
    void stallSendsNothingUntilTheClientLeaves();
    void stopInterruptsRunningScripts();
    void scriptsAreTakenInFifoOrder();
    void peerVanishingMidScriptIsHarmless();
    void manySequentialAndConcurrentConnections();
    void servesWhileTheEventLoopRuns();
};

void TestScriptServer::scriptsProduceExactBytes_data()
{
    // Column names and types must match the QFETCH lines of the test that reads them.
    QTest::addColumn<Script>("script");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray withBody = "POST /x HTTP/1.1\r\nContent-Length: 9\r\n\r\nk=\xcd\xe0\0\r\n\r\n";
    QTest::newRow("reply with headers")
        << Script::reply(404, "nope", "X-A: 1\r\nX-B: 2\r\n") << kHead
        << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nX-A: 1\r\nX-B: 2\r\n\r\nnope");
    // The header is given without its line end, yet the expected bytes have it, followed by the
    // blank line that ends the head.
    QTest::newRow("reply, header without final CRLF")
        << Script::reply(200, "", "Set-Cookie: s=1") << kHead
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nSet-Cookie: s=1\r\n\r\n");
    // The explicit size keeps the NUL and what follows it: four letters, NUL, 0xff, CR and LF make
    // 8.
    QTest::newRow("raw binary, request with body")
        << Script::raw(QByteArray("junk\0\xff\r\n", 8)) << withBody << QByteArray("junk\0\xff\r\n", 8);
    // Has no close step: running out of steps must end the connection, or the client would wait
    // for EOF until its safety bound.
    QTest::newRow("split")
        << Script().sendSplit("HTTP/1.1 200 OK\r\n\r\n") << kHead << QByteArray("HTTP/1.1 200 OK\r\n\r\n");
    QTest::newRow("delay between sends")
        << Script().send("ab").delay(30).send("cd").close() << kHead << QByteArray("abcd");
    // Ten bytes are three whole chunks of three plus one byte, hence the single "a" at the end.
    QTest::newRow("stream with cap cuts the last chunk")
        << Script().streamForever("abc", 10) << kHead << QByteArray("abcabcabca");
    // A cap of 3 cuts the second "xy" after its "x". The "!" shows that the script goes on after
    // the cap, and the missing "ignored" that close() ends it.
    QTest::newRow("stream with cap, then more steps")
        << Script().streamForever("xy", 3).send("!").close().send("ignored") << kHead << QByteArray("xyx!");
    // Zero is a real cap that sends nothing; only a negative value means no limit.
    QTest::newRow("stream with zero cap") << Script().streamForever("xy", 0).send("end") << kHead
                                          << QByteArray("end");
    // Both heads are sent together, so the second may already be in the server's hands when
    // readRequest() runs and has to be found there.
    QTest::newRow("two pipelined requests")
        << Script().send("1").readRequest().send("2") << kHead + kHead << QByteArray("12");
    // The client still sends its request, and the test expects it in the recording, although the
    // script itself reads nothing.
    QTest::newRow("close at once") << Script::closeAtOnce() << kHead << QByteArray();
    QTest::newRow("empty script closes after the head") << Script() << kHead << QByteArray();
}

void TestScriptServer::scriptsProduceExactBytes()
{
    // The text must stay equal to the row's name, or the skip no longer applies. Only this row is
    // skipped.
    if (UnderWine() && QByteArray(QTest::currentDataTag()) == "close at once")
        QSKIP("under Wine the server never sees this connection end (seen here; a real Windows is not checked)");
    QFETCH(Script, script);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);

    ScriptServer server;
    QVERIFY(server.start());
    QVERIFY(server.port() != 0);
    QCOMPARE(server.hostPort(), "127.0.0.1:" + QByteArray::number(server.port()));
    // Queued before the client connects; otherwise the connection could take the default script,
    // which closes at once.
    server.enqueue(script);

    const Socket fd = connectTo(server.port());
    QVERIFY(fd != kNoSocket);
    QVERIFY(sendAll(fd, request));
    // Without a limit this returns only when the connection ends, so error 0 also proves that the
    // server closed with FIN and not RST.
    const ReadResult got = readAll(fd);
    // Has to come before waitForFinished(): after its FIN the server keeps reading until the
    // client closes too.
    closeSocket(fd);
    QCOMPARE(got.error, 0);
    QCOMPARE(got.data, expected);

    QVERIFY(server.waitForFinished(1, kSafetyMs));
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(server.requests(), QList<QByteArray>{request});
    QCOMPARE(server.pendingScripts(), 0);
}

void TestScriptServer::atOnceActsBeforeTheRequest()
{
    ScriptServer server;
    QVERIFY(server.start());
    server.enqueue(Script().atOnce().send("hello").readRequest().send("bye"));

    const Socket fd = connectTo(server.port());
    QVERIFY(fd != kNoSocket);
    // The limit of 5 is the length of "hello". Reading to EOF would run into the safety bound, as
    // the script next waits for a head that has not been sent.
    const ReadResult greeting = readAll(fd, 5);  // nothing sent yet
    QCOMPARE(greeting.error, 0);
    QCOMPARE(greeting.data, "hello");
    QVERIFY(sendAll(fd, kHead));
    const ReadResult rest = readAll(fd);
    closeSocket(fd);
    QCOMPARE(rest.error, 0);
    QCOMPARE(rest.data, "bye");
    QVERIFY(server.waitForFinished(1, kSafetyMs));
    QCOMPARE(server.requests(), QList<QByteArray>{kHead});
}

void TestScriptServer::resetReachesTheClient_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("sendRequest");
    QTest::newRow("after the head") << Script().reset() << true;
    QTest::newRow("after a delay") << Script().delay(20).reset() << true;
    // Sends no request, because the server may have reset the connection already and the send
    // could then fail or use up the error that readAll() is to report.
    QTest::newRow("at once") << Script::resetAtOnce() << false;
}

void TestScriptServer::resetReachesTheClient()
{
    if (UnderWine())
        QSKIP("under Wine a close with SO_LINGER 0 sends FIN, not RST");
    QFETCH(Script, script);
    QFETCH(bool, sendRequest);

    ScriptServer server;
    QVERIFY(server.start());
    server.enqueue(script);
    const Socket fd = connectTo(server.port());
    QVERIFY(fd != kNoSocket);
    if (sendRequest)
        QVERIFY(sendAll(fd, kHead));
    const ReadResult got = readAll(fd);
    closeSocket(fd);
    QCOMPARE(got.error, kConnectionReset);
    QVERIFY(got.data.isEmpty());
    QVERIFY(server.waitForFinished(1, kSafetyMs));
    // Both other rows read the head before they reset, so it is recorded; the "at once" row
    // expects an empty entry.
    QCOMPARE(server.requests().value(0), sendRequest ? kHead : QByteArray());
}

void TestScriptServer::stallSendsNothingUntilTheClientLeaves()
{
    ScriptServer server;
    QVERIFY(server.start());
    // The send after stall() must not run: the stall ends only with the connection.
    server.enqueue(Script().stall().send("never"));
    const Socket fd = connectTo(server.port());
    QVERIFY(fd != kNoSocket);
    // "tail" lies beyond the head, so finding it in the recording shows that a stalled connection
    // is still being read.
    QVERIFY(sendAll(fd, kHead + "tail"));
    // Once the server has seen everything, it still has sent nothing and keeps the line open.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().value(0), kHead + "tail", kSafetyMs);
    QVERIFY(nothingToRead(fd));
    QCOMPARE(server.finishedCount(), 0);

    // The client leaving is what ends the stall and lets the connection count as finished.
    closeSocket(fd);
    QVERIFY(server.waitForFinished(1, kSafetyMs));
    QCOMPARE(server.requests(), QList<QByteArray>{kHead + "tail"});
}

// Holds four scripts at four different waiting points and checks that stop() gets out of them all:
// a stall, a delay of 3,600,000 ms (one hour), a stream whose client does not read, and a wait for
// a second head.
void TestScriptServer::stopInterruptsRunningScripts()
{
    ScriptServer server;
    QVERIFY(server.start());
    server.enqueue(Script().stall());
    server.enqueue(Script().delay(3600 * 1000).send("late"));
    server.enqueue(Script().streamForever(QByteArray(4096, 's')));  // to a client that never reads
    server.enqueue(Script().readRequest());                         // waits for a head that never comes

    Socket fds[4];
    for (Socket &fd : fds) {
        fd = connectTo(server.port());
        QVERIFY(fd != kNoSocket);
    }
    for (int i = 0; i < 3; ++i)
        QVERIFY(sendAll(fds[i], kHead));
    QVERIFY(sendAll(fds[3], kHead));  // the script reads one head, then waits for the next
    QVERIFY(server.waitForConnections(4, kSafetyMs));
    // Once the heads are recorded, the connections have got past their first read, so stop() meets
    // them further into their scripts.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests(), QList<QByteArray>(4, kHead), kSafetyMs);
    QCOMPARE(server.finishedCount(), 0);

    server.stop();  // a hang here fails the test through its timeout
    QVERIFY(!server.isRunning());
    QCOMPARE(server.port(), quint16(0));
    // Interrupted scripts count as finished too.
    QCOMPARE(server.finishedCount(), 4);
    for (Socket fd : fds) {
        const ReadResult got = readAll(fd);
        // Either ending will do, since how stop() closes a socket depends on what was still in
        // transit; only a timeout or another error fails.
        QVERIFY2(got.error == 0 || got.error == kConnectionReset, qPrintable(QString::number(got.error)));
        QVERIFY(!got.data.contains("late"));
        closeSocket(fd);
    }
    server.stop();  // twice is harmless
    QCOMPARE(server.requests().size(), 4);  // recordings survive stop()

    QVERIFY(server.start());  // and it can start again, with fresh recordings
    QCOMPARE(server.connectionCount(), 0);
    QVERIFY(server.requests().isEmpty());
}

void TestScriptServer::scriptsAreTakenInFifoOrder()
{
    ScriptServer server;
    server.enqueue(Script::raw("one"));  // queued before start()
    QVERIFY(server.start());
    server.enqueue(Script::raw("two"));
    server.enqueue(Script::reply(200, "three"));
    server.setDefaultScript(Script::raw("default"));
    // The default script is not part of the queue, so it does not count as pending.
    QCOMPARE(server.pendingScripts(), 3);

    // Three queued scripts serve the first three connections. The fourth and fifth both get the
    // default, which shows that it is not used up.
    const QList<QByteArray> expected = {"one", "two", Script::response(200, "three"), "default", "default"};
    for (int i = 0; i < expected.size(); ++i) {
        // Each client finishes before the next one connects, so accept order, and with it the
        // index in requests(), equals i.
        const Socket fd = connectTo(server.port());
        QVERIFY(fd != kNoSocket);
        QVERIFY(sendAll(fd, "GET /" + QByteArray::number(i) + " HTTP/1.1\r\n\r\n"));
        const ReadResult got = readAll(fd);
        closeSocket(fd);
        QCOMPARE(got.error, 0);
        QCOMPARE(got.data, expected.at(i));
    }
    QVERIFY(server.waitForFinished(5, kSafetyMs));
    QCOMPARE(server.connectionCount(), 5);
    const QList<QByteArray> recorded = server.requests();
    QCOMPARE(recorded.size(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(recorded.at(i), "GET /" + QByteArray::number(i) + " HTTP/1.1\r\n\r\n");
}

void TestScriptServer::peerVanishingMidScriptIsHarmless()
{
    if (UnderWine())
        QSKIP("under Wine the server never sees these connections end (seen here; a real Windows is not checked)");
    // Each of these writes to a peer that is gone; without MSG_NOSIGNAL SIGPIPE would kill us.
    // A peer that closes gracefully first and then answers our data with RST leaves the socket
    // in CLOSE_WAIT with EPIPE pending: that is the case that raises SIGPIPE.
    ScriptServer server;
    QVERIFY(server.start());
    // The 50 ms delay gives the client time to go away before the first write. This script then
    // writes 4 << 20 = 4,194,304 bytes and has another send to follow.
    server.enqueue(Script().delay(50).send(QByteArray(4 << 20, 'x')).send("y"));
    server.enqueue(Script().delay(50).sendSplit("abcdefgh"));
    server.enqueue(Script().delay(50).sendSplit("abcdefgh"));
    server.enqueue(Script().streamForever("zzzzzzzz"));
    server.enqueue(Script().send(QByteArray(8 << 20, 'w')));  // closed with unread data: RST

    // The order matters, as connections take scripts in turn: the big send and the first split
    // meet an orderly close, the second split a reset.
    for (bool hardClose : {false, false, true}) {
        const Socket fd = connectTo(server.port());
        QVERIFY(fd != kNoSocket);
        QVERIFY(sendAll(fd, kHead));
        if (hardClose)
            closeHard(fd);
        else
            closeSocket(fd);
    }
    {
        const Socket fd = connectTo(server.port());
        QVERIFY(fd != kNoSocket);
        QVERIFY(sendAll(fd, kHead));
        // Stops after at least 100000 bytes while the stream is still running, so the close below
        // hits a server that is busy writing.
        const ReadResult some = readAll(fd, 100000);
        QVERIFY(some.data.size() >= 100000);
        QVERIFY(some.data.startsWith("zzzzzzzz"));
        closeSocket(fd);
    }
    {
        const Socket fd = connectTo(server.port());
        QVERIFY(fd != kNoSocket);
        QVERIFY(sendAll(fd, kHead));
        QVERIFY(readAll(fd, 1000).data.size() >= 1000);
        closeSocket(fd);
    }
    // Five connections took the five scripts; reaching this count shows that none hangs on a peer
    // that has left.
    QVERIFY(server.waitForFinished(5, kSafetyMs));

    // Still serving afterwards.
    server.enqueue(Script::reply(200, "alive"));
    const Socket fd = connectTo(server.port());
    QVERIFY(fd != kNoSocket);
    QVERIFY(sendAll(fd, kHead));
    const ReadResult got = readAll(fd);
    closeSocket(fd);
    QCOMPARE(got.data, Script::response(200, "alive"));
}

void TestScriptServer::manySequentialAndConcurrentConnections()
{
    ScriptServer server;
    QVERIFY(server.start());
    server.setDefaultScript(Script::reply(200, "ok"));
    const QByteArray expected = Script::response(200, "ok");

    constexpr int kSequential = 1000;
    for (int i = 0; i < kSequential; ++i) {
        const Socket fd = connectTo(server.port());
        QVERIFY(fd != kNoSocket);
        QVERIFY(sendAll(fd, "GET /" + QByteArray::number(i) + " HTTP/1.1\r\n\r\n"));
        const ReadResult got = readAll(fd);
        closeSocket(fd);
        QCOMPARE(got.error, 0);
        QCOMPARE(got.data, expected);
    }
    QVERIFY(server.waitForFinished(kSequential, kSafetyMs));
    const QList<QByteArray> recorded = server.requests();
    QCOMPARE(recorded.size(), kSequential);
    // The clients came one after another, so entry i must hold request i; a mixed-up recording
    // slot would show here.
    for (int i = 0; i < kSequential; ++i)
        QCOMPARE(recorded.at(i), "GET /" + QByteArray::number(i) + " HTTP/1.1\r\n\r\n");

    // Concurrent clients, with scripts that overlap in time.
    server.setDefaultScript(Script().delay(5).sendSplit("HTTP/1.1 200 OK\r\n\r\n").delay(5));
    constexpr int kThreads = 6;
    constexpr int kEach = 15;
    // Qt Test's checks only return from the function they stand in, here the thread's lambda, so
    // the clients count failures and the test thread checks the sum after joining.
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
        // Captures the server and the counter by reference; both outlive the threads because these
        // are joined below, with no early return in between.
        clients.emplace_back([&server, &failures] {
            for (int i = 0; i < kEach; ++i) {
                const Socket fd = connectTo(server.port());
                if (fd == kNoSocket || !sendAll(fd, kHead)) {
                    ++failures;
                    if (fd != kNoSocket)
                        closeSocket(fd);
                    continue;
                }
                const ReadResult got = readAll(fd);
                closeSocket(fd);
                if (got.error != 0 || got.data != "HTTP/1.1 200 OK\r\n\r\n")
                    ++failures;
            }
        });
    }
    for (std::thread &c : clients)
        c.join();
    QCOMPARE(failures.load(), 0);
    // The counters run on from the first part: 1000 + 6 * 15 = 1090 connections.
    QVERIFY(server.waitForFinished(kSequential + kThreads * kEach, kSafetyMs));
    QCOMPARE(server.connectionCount(), kSequential + kThreads * kEach);
    const QList<QByteArray> all = server.requests();
    // The order of concurrent connections is not fixed, but they all send the same head, so every
    // entry from index 1000 on can be compared with it.
    for (int i = kSequential; i < all.size(); ++i)
        QCOMPARE(all.at(i), kHead);
}

void TestScriptServer::servesWhileTheEventLoopRuns()
{
    ScriptServer server;
    QVERIFY(server.start());
    server.enqueue(Script().sendSplit("HTTP/1.1 200 OK\r\n\r\nsplit").close());

    QTcpSocket socket;
    QByteArray received;
    bool disconnected = false;
    connect(&socket, &QTcpSocket::readyRead, this, [&] { received += socket.readAll(); });
    connect(&socket, &QTcpSocket::disconnected, this, [&] { disconnected = true; });
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(server.waitForConnections(1, kSafetyMs));  // processes events while it waits
    // The server may accept before the client's socket has processed its own connect event, so the
    // client side is waited for separately.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, kSafetyMs);
    socket.write(kHead);
    QTRY_VERIFY_WITH_TIMEOUT(disconnected, kSafetyMs);
    // Picks up bytes that are still buffered when the disconnect is noticed; without it the
    // comparison could miss the end of the reply.
    received += socket.readAll();
    QCOMPARE(received, "HTTP/1.1 200 OK\r\n\r\nsplit");
    QVERIFY(server.waitForFinished(1, kSafetyMs));
    QCOMPARE(server.requests(), QList<QByteArray>{kHead});
}

// Provides a QCoreApplication without a GUI: the event loop needed by QTcpSocket and the waiting
// functions is there, and no display is required.
QTEST_GUILESS_MAIN(TestScriptServer)

#include "tst_scriptserver.moc"
