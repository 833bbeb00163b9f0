// The demo service over TLS (--tls-cert, --tls-key), run as the real process with a certificate
// made for the test by the openssl command, and spoken to by an ordinary TLS client (Boost.Asio's
// SSL stream) that trusts only that certificate and checks it names 127.0.0.1.
#include "demoprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace pelorin;

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;

namespace {

// Filled in even when the exchange fails: `response` then holds whatever arrived before the error,
// so a test checks `error` first and only then reads the rest.
struct TlsExchangeResult {
    QByteArray response;  // everything received until the server closed
    QString error;        // empty when the exchange succeeded
    bool closeNotify = false;  // the server ended the TLS session properly
};

// One exchange over a fresh TLS connection to 127.0.0.1:`port`, trusting only `caFile` and
// checking the certificate's name; everything is bounded by 10 s.
TlsExchangeResult TlsExchange(quint16 port, const QByteArray &request, const QString &caFile)
{
    TlsExchangeResult result;
    // Declared before the stream, like the TLS context below, because the stream refers to both
    // and must be destroyed first.
    net::io_context io;
    ssl::context context(ssl::context::tls_client);
    boost::system::error_code ec;
    // No default trust store is loaded, so the test's self-signed certificate verifies only
    // because it is listed here as its own authority.
    context.load_verify_file(caFile.toStdString(), ec);
    if (ec) {
        result.error = QString::fromStdString("CA file: " + ec.message());
        return result;
    }
    // Without verify_peer a client context accepts whatever certificate it is shown, and the
    // callback set below would decide nothing.
    context.set_verify_mode(ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(io, context);
    // Matches the address against the certificate's IP subjectAltName. A certificate that is
    // trusted but names another host fails in the handshake step.
    stream.set_verify_callback(ssl::host_name_verification("127.0.0.1"));
    // Set once and not renewed, so connecting, the handshake, the write and the read share one 10
    // s budget. When it runs out the pending step completes with an error, which ends the chain.
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));

    // Both strings are used by asynchronous operations through references, so they have to live in
    // this scope until run() returns.
    std::string received;
    const std::string bytes = request.toStdString();
    // The parentheses make `": " + e.message()` a std::string first; two C strings could not be
    // added. A refused connection gives "connect: " followed by the system's text.
    auto fail = [&result](const char *step, const boost::system::error_code &e) {
        result.error = QString::fromStdString(step + (": " + e.message()));
    };
    using Error = boost::system::error_code;
    // Each handler starts the next step, so connect, handshake, write and read run strictly in
    // that order. A failing step starts nothing more, which leaves the io_context without work and
    // lets run() return.
    beast::get_lowest_layer(stream).async_connect(
        net::ip::tcp::endpoint(net::ip::address_v4::loopback(), port), [&](const Error &connect) {
            if (connect)
                return fail("connect", connect);
            stream.async_handshake(ssl::stream_base::client, [&](const Error &handshake) {
                if (handshake)
                    return fail("handshake", handshake);
                net::async_write(stream, net::buffer(bytes), [&](const Error &write, std::size_t) {
                    if (write)
                        return fail("write", write);
                    // Reads until an error or until 1 MiB is stored. A full buffer completes
                    // without an error, which is neither of the two accepted endings, so a
                    // response of that size is reported as a failed read.
                    net::async_read(stream, net::dynamic_buffer(received, 1 << 20),
                                    [&](const Error &end, std::size_t) {
                                        // A close_notify ends the read with eof; a TCP close
                                        // without one with stream_truncated.
                                        result.closeNotify = end == net::error::eof;
                                        // A truncated end is not an error here: the response is
                                        // kept and only closeNotify stays false, so each test
                                        // decides whether an orderly close matters to it.
                                        if (end != net::error::eof
                                            && end != ssl::error::stream_truncated)
                                            fail("read", end);
                                    });
                });
            });
        });
    // Runs all the handlers above on the calling thread, so the result needs no locking.
    io.run();
    result.response = QByteArray::fromStdString(received);
    return result;
}

// For `duration`, `parallel` clients at a time connect to 127.0.0.1:`port`, send bytes that
// start no TLS handshake (a plain HTTP request, or binary garbage) and wait for the service to
// close. Returns how many connections were made: each is a handshake that failed on the
// service's side.
int FloodWithFailingHandshakes(quint16 port, std::chrono::milliseconds duration, int parallel)
{
    using tcp = net::ip::tcp;
    using Error = boost::system::error_code;
    // Static, because the write handler's buffer refers to these bytes after the function that
    // started the write has returned.
    static const std::string kPlainRequest = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    static const char kGarbageBytes[] = "\x00\x01\x02\x03 garbage \x7f\x10\x20\x30";
    // The length is passed explicitly since the bytes begin with a NUL, at which a plain C string
    // conversion would stop and give an empty string. The -1 drops the literal's terminator.
    static const std::string kGarbage(kGarbageBytes, sizeof kGarbageBytes - 1);
    // State of one of the parallel clients, reused for one connection after another. `round`
    // counts its connections and picks what it sends next.
    struct Client {
        explicit Client(net::io_context &io) : socket(io) {}
        tcp::socket socket;
        std::string received;
        int round = 0;
    };
    net::io_context io;
    const tcp::endpoint service(net::ip::address_v4::loopback(), port);
    const auto end = std::chrono::steady_clock::now() + duration;
    int made = 0;
    // Held by pointer so that a Client keeps its address while the vector grows; the pending
    // handlers keep raw pointers to it.
    std::vector<std::unique_ptr<Client>> clients;
    // Starts one connection and is called again by the handlers when that one is over. It is a
    // std::function so it can refer to itself, and the handlers hold it by reference, so it must
    // outlive run().
    std::function<void(Client *)> connect = [&](Client *client) {
        // The deadline is looked at only before a new connection. One already open is finished and
        // counted, so the flood may last slightly longer than `duration`.
        if (std::chrono::steady_clock::now() >= end)
            return;
        // A fresh socket each time; assigning it also closes one left open by a refused attempt.
        client->socket = tcp::socket(io);
        client->received.clear();
        client->socket.async_connect(service, [&connect, &made, client](const Error &refused) {
            // A refused attempt is not counted, since no handshake could fail on it, and is
            // retried until the deadline.
            if (refused)
                return connect(client);
            ++made;
            // Even rounds send the HTTP request and odd ones the garbage: round 0 is plain, round
            // 1 garbage, round 2 plain again.
            const std::string &bytes = client->round++ % 2 ? kGarbage : kPlainRequest;
            // Then read until the service closes (an alert may come first); a reset ends it too.
            const auto closed = [&connect, client](const Error &, std::size_t) {
                client->socket.close();
                connect(client);
            };
            net::async_write(client->socket, net::buffer(bytes),
                             [client, closed](const Error &, std::size_t) {
                                 // Started even if the write failed, because the service may
                                 // already have closed; the read then ends with an error and the
                                 // client moves on. `closed` is captured by copy, as the local one
                                 // is gone by then.
                                 net::async_read(client->socket,
                                                 net::dynamic_buffer(client->received, 4096), closed);
                             });
        });
    };
    // These calls only queue the first connections. Nothing happens on them until run(), which
    // returns once every client has seen the deadline.
    for (int i = 0; i < parallel; ++i) {
        clients.push_back(std::make_unique<Client>(io));
        connect(clients.back().get());
    }
    io.run();
    return made;
}

// The default "close" matters: TlsExchange reads until the server ends the connection, so the last
// request sent on a connection has to ask for that.
QByteArray Get(const QByteArray &target, const QByteArray &connection = "close")
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: " + connection
           + "\r\n\r\n";
}

// Runs the openssl command; false (and the reason in `error`) when it fails.
bool Openssl(const QStringList &arguments, const QString &folder, QString *error)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    // openssl writes its complaints to standard error; merging the channels lets readAll() below
    // return them as the reason.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForStarted(10000)) {
        *error = QStringLiteral("the openssl command did not start (Debian package openssl)");
        return false;
    }
    const bool finished = openssl.waitForFinished(60000);
    // The exit code means something only after a normal exit, so a timeout and a crash are ruled
    // out before it is looked at.
    if (!finished || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *error = QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    return true;
}

}  // namespace

// The keys are made once and shared by all tests, while each test, and each data row, gets its own
// data folder. Most tests talk to a service that init() started and cleanup() stops; a test that
// needs other options restarts it and must leave it running.
class TestDemoTls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void servesTheProtocolOverTls_data();
    void servesTheProtocolOverTls();
    void rebateLinkOverTlsRecordsPurchase();
    void keptAliveConnectionOverTls();
    void plainHttpOnTheTlsPortIsNotServed();
    void handshakeMustArriveInTime();
    void failedHandshakeFloodIsLoggedOnceASecond();
    void unusableCertificateOptions_data();
    void unusableCertificateOptions();

private:
    QString file(const QString &name) const { return m_keys.filePath(name); }
    QStringList tlsOptions() const
    {
        return {QStringLiteral("--tls-cert"), file(QStringLiteral("cert.pem")),
                QStringLiteral("--tls-key"), file(QStringLiteral("key.pem"))};
    }
    // As bytes, ready to be put into expected bodies and links. It changes when the service is
    // restarted, so it is asked for anew rather than stored.
    QByteArray port() const { return QByteArray::number(m_service.port()); }

    // Members are destroyed in reverse order, so m_service goes before the folders it was given.
    QTemporaryDir m_keys;
    std::unique_ptr<QTemporaryDir> m_dataDir;
    DemoProcess m_service;
};

// Makes the files the tests refer to by name: cert.pem with its key.pem, other-key.pem and
// garbage.pem. missing.pem is deliberately not made.
void TestDemoTls::initTestCase()
{
    QVERIFY(m_keys.isValid());
    QString error;
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1")};
    // -x509 makes a self-signed certificate, -nodes leaves the key unencrypted so that no
    // passphrase is asked for, and the IP entry in subjectAltName is what the client's name check
    // compares with 127.0.0.1.
    QVERIFY2(Openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                         + QStringList{QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                                       QStringLiteral("key.pem"), QStringLiteral("-out"),
                                       QStringLiteral("cert.pem"), QStringLiteral("-days"),
                                       QStringLiteral("2"), QStringLiteral("-subj"),
                                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                                       QStringLiteral("subjectAltName=IP:127.0.0.1")},
                     m_keys.path(), &error),
             qPrintable(error));
    // A valid key on the same curve as the certificate's, so a service given this one can object
    // only to the mismatch, not to the file or the kind of key.
    QVERIFY2(Openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
                      QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                      QStringLiteral("-out"), QStringLiteral("other-key.pem")},
                     m_keys.path(), &error),
             qPrintable(error));
    QFile garbage(file(QStringLiteral("garbage.pem")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a certificate\n");
}

void TestDemoTls::init()
{
    m_dataDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataDir->isValid());
    // currentTestFunction() gives the function's name without the data row, so this covers each
    // row of that test, which runs the binary itself with options that must keep it from starting.
    if (QByteArray(QTest::currentTestFunction()) != "unusableCertificateOptions")
        QVERIFY(m_service.start(m_dataDir->path(), tlsOptions()));
}

void TestDemoTls::cleanup()
{
    if (QByteArray(QTest::currentTestFunction()) == "unusableCertificateOptions")
        return;
    // Asked before stop(), after which the answer would say nothing about the test. Both results
    // are collected before the first QVERIFY2, because a failing check returns at once and would
    // leave the process running.
    const bool running = m_service.running();
    const bool stopped = m_service.stop();
    QVERIFY2(running, "the service is no longer running");
    QVERIFY2(stopped, "the service did not exit cleanly on SIGTERM");
}

void TestDemoTls::servesTheProtocolOverTls_data()
{
    QTest::addColumn<QByteArray>("target");
    // The number is known only after init() has started the service for the row, so the rows carry
    // a placeholder.
    QTest::addColumn<QByteArray>("body");  // PORT stands for the service's port

    // The last three numbers are price, percentage and rebate: 5.5% of 29.90 is 1.6445, given as
    // 1.64.
    QTest::newRow("item lookup: the rebate link is https")
        << QByteArray("/softconn.aspx?action=getshopinfo&urlstr=https://item.taobao.com/item.htm"
                      "?id=1001&code=000000000042")
        << QByteArray("纯棉男士中筒袜 5双装,https://127.0.0.1:PORT/buy?item=1001&code=000000000042,"
                      "29.90,5.5,1.64");
    QTest::newRow("sign-in") << QByteArray("/softconn.aspx?action=login&code=000000000001"
                                           "&username=demo&password=demo123")
                             << QByteArray("120|demo@example.com^004215370986");
    QTest::newRow("wrong password") << QByteArray("/softconn.aspx?action=login&code=000000000001"
                                                  "&username=demo&password=demo12")
                                    << QByteArray("1");
    QTest::newRow("empty purchase list")
        << QByteArray("/softconn.aspx?action=getlist&code=000000000042&page=1") << QByteArray("0");
}

void TestDemoTls::servesTheProtocolOverTls()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    const TlsExchangeResult result = TlsExchange(m_service.port(), Get(target),
                                                 file(QStringLiteral("cert.pem")));
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(StatusOf(result.response), 200);
    // QFETCH made a local copy, so replacing in place does not touch the row. Bodies without the
    // placeholder are compared unchanged.
    QCOMPARE(BodyOf(result.response), body.replace("PORT", port()));
    QVERIFY2(result.closeNotify, "the service closed without a TLS close_notify");
}

// Follows a purchase through three separate connections: look up the item, open the link it
// returns, then list the purchases. The same code is used in the lookup and the list, which is
// what ties them together.
void TestDemoTls::rebateLinkOverTlsRecordsPurchase()
{
    const QString ca = file(QStringLiteral("cert.pem"));
    TlsExchangeResult result = TlsExchange(
        m_service.port(),
        Get("/softconn.aspx?action=getshopinfo&urlstr=https://item.taobao.com/item.htm?id=1001"
            "&code=530000000017"),
        ca);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    // The link is the second comma-separated field. value(1) gives an empty array when there is
    // none, so the prefix check below fails with a message instead of an index going out of range.
    const QByteArray link = BodyOf(result.response).split(',').value(1);
    const QByteArray prefix = "https://127.0.0.1:" + port();
    QVERIFY2(link.startsWith(prefix + "/buy?"), link.constData());

    // Only the path and query go into the request line: with port 40000 the prefix is 23
    // characters long and "/buy?..." remains.
    result = TlsExchange(m_service.port(), Get(link.mid(prefix.size())), ca);  // as a browser would
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(StatusOf(result.response), 200);
    QVERIFY(BodyOf(result.response).contains("购买已记录"));

    result = TlsExchange(m_service.port(), Get("/softconn.aspx?action=getlist&code=530000000017&page=1"),
                         ca);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    // The same request answers "0" for an empty list, so this line exists only because the link
    // was opened.
    QCOMPARE(BodyOf(result.response), QByteArray("纯棉男士中筒袜 5双装,5.5%,1.64,0|1"));
}

// The first request asks to keep the connection and the second uses the default "close", which is
// what lets the exchange end after both answers.
void TestDemoTls::keptAliveConnectionOverTls()
{
    // Two requests sent at once on one connection: both answered, in order.
    const TlsExchangeResult result = TlsExchange(
        m_service.port(),
        Get("/softconn.aspx?action=getlist&code=000000000042&page=1", "keep-alive")
            + Get("/softconn.aspx?action=login&code=000000000001&username=demo&password=demo123"),
        file(QStringLiteral("cert.pem")));
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.response.count("HTTP/1.1 200 OK\r\n"), 2);
    // The first body, the single byte 0, must be followed directly by the second status line. This
    // fixes the order of the answers and shows that nothing stray is sent between them.
    QVERIFY(result.response.contains("\r\n\r\n0HTTP/1.1 200 OK\r\n"));
    QVERIFY(result.response.endsWith("\r\n\r\n120|demo@example.com^004215370986"));
}

void TestDemoTls::plainHttpOnTheTlsPortIsNotServed()
{
    const QByteArray response = RawExchange(m_service.port(), Get("/softconn.aspx?action=getlist&code=000000000042&page=1"));
    // -1 means that no HTTP status line came back. The bytes themselves are not compared, as a TLS
    // alert may arrive before the close.
    QCOMPARE(StatusOf(response), -1);
    QVERIFY(!response.contains("|"));
    // And TLS clients are still served.
    const TlsExchangeResult result = TlsExchange(
        m_service.port(), Get("/softconn.aspx?action=getlist&code=000000000042&page=1"),
        file(QStringLiteral("cert.pem")));
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(BodyOf(result.response), QByteArray("0"));
}

void TestDemoTls::handshakeMustArriveInTime()
{
    // init() started the service with its usual timeout, so it is stopped and started again on the
    // same data folder with a 1 s limit. The port is read after that.
    QVERIFY(m_service.stop());
    QVERIFY(m_service.start(m_dataDir->path(), tlsOptions() + QStringList{
                                                   QStringLiteral("--head-timeout-ms"),
                                                   QStringLiteral("1000")}));
    QTcpSocket socket;  // connects and never starts the handshake
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_service.port());
    QVERIFY(socket.waitForConnected(5000));
    QElapsedTimer timer;
    timer.start();
    const QByteArray received = ReadUntilClosed(socket);
    const qint64 elapsed = timer.elapsed();
    // The service must close without sending anything to a client that has said nothing.
    QCOMPARE(received, QByteArray());
    // The timer starts only after the connection is made, so the service's 1000 ms may already be
    // running and the lower bound leaves 200 ms for that. The upper bound leaves room for a busy
    // machine.
    QVERIFY2(elapsed >= 800 && elapsed < 3000, qPrintable(QStringLiteral("closed after %1 ms").arg(elapsed)));
}

// A flood of failing handshakes costs the log a line a second, each with how many failed in that
// second (and the last reason), and the counts add up; TLS clients are served meanwhile.
void TestDemoTls::failedHandshakeFloodIsLoggedOnceASecond()
{
    // Restarted so that its output goes to a log file that can be read afterwards.
    QVERIFY(m_service.stop());
    const QString log = m_dataDir->filePath(QStringLiteral("service.log"));
    QVERIFY(m_service.start(m_dataDir->path(), tlsOptions(), log));

    int failed = 0;
    QElapsedTimer flood;
    flood.start();
    // The port is copied on this thread. `failed` is written by the flood thread and may be read
    // only after join(), which is the only synchronisation between the two.
    std::thread flooder([&failed, port = m_service.port()] {
        failed = FloodWithFailingHandshakes(port, std::chrono::milliseconds(3000), 32);
    });
    // Puts the well-behaved client about one second into a flood of three, so it competes with the
    // failing handshakes.
    QTest::qSleep(1000);
    QElapsedTimer polite;
    polite.start();
    const TlsExchangeResult result = TlsExchange(
        m_service.port(), Get("/softconn.aspx?action=getlist&code=000000000042&page=1"),
        file(QStringLiteral("cert.pem")));
    // Taken before join(), which would add the rest of the flood to the time.
    const qint64 answeredAfter = polite.elapsed();
    // No check may come before this: a failing one returns from the function, and destroying a
    // thread that has not been joined terminates the whole program.
    flooder.join();
    const double floodSeconds = static_cast<double>(flood.elapsed()) / 1000.0;
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(BodyOf(result.response), QByteArray("0"));
    QVERIFY2(answeredAfter < 2000, qPrintable(QStringLiteral("answered after %1 ms").arg(answeredAfter)));
    // Guards the test itself, since a handful of failures would not show that the log is limited.
    // 300 over three seconds is about 100 a second from 32 clients.
    QVERIFY2(failed >= 300, qPrintable(QStringLiteral("only %1 handshakes in the flood").arg(failed)));

    QVERIFY(m_service.stop());  // what was counted in the last second is written on the way out
    // From here on this local hides the file() member function.
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray logged = file.readAll();
    QVERIFY(m_service.start(m_dataDir->path(), tlsOptions()));  // for cleanup()
    // The count is optional. "TLS handshake failed (120 in the last second): reason" captures 120,
    // while "TLS handshake failed: reason" leaves the first group empty.
    static const QRegularExpression line(
        QStringLiteral("^TLS handshake failed(?: \\((\\d+) in the last second\\))?: (.+)$"));
    int lines = 0;
    int counted = 0;
    for (const QByteArray &text : logged.split('\n')) {
        // Other log lines are allowed and skipped, but one that begins this way must match the
        // whole pattern.
        if (!text.startsWith("TLS handshake failed"))
            continue;
        const auto match = line.match(QString::fromUtf8(text));
        QVERIFY2(match.hasMatch(), text.constData());
        ++lines;
        // A line without a count stands for one failure.
        counted += match.captured(1).isEmpty() ? 1 : match.captured(1).toInt();
    }
    // The limit follows the measured time, not the planned 3 s: a flood of 3.2 s allows at most 3
    // + 3 = 6 lines. The spare ones cover a first line, partial seconds and the one written at
    // exit.
    QVERIFY2(lines >= 2 && lines <= int(floodSeconds) + 3,
             qPrintable(QStringLiteral("%1 lines for %2 failed handshakes in %3 s")
                            .arg(lines)
                            .arg(failed)
                            .arg(floodSeconds)));
    // Exact equality: each flood connection is reported once, none is lost between two lines, and
    // the successful client adds nothing.
    QCOMPARE(counted, failed);
}

// Mistakes in the options themselves exit with 2, files that cannot be used with 1. Messages are
// compared as prefixes, so those ending in ": " leave the reason after it open, while the
// missing-file rows fix it up to the line end.
void TestDemoTls::unusableCertificateOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QString cert = file(QStringLiteral("cert.pem"));
    const QString key = file(QStringLiteral("key.pem"));
    const QString missing = file(QStringLiteral("missing.pem"));
    const QString garbage = file(QStringLiteral("garbage.pem"));
    QTest::newRow("certificate without key") << QStringList{"--tls-cert", cert} << 2
                                             << "--tls-cert needs --tls-key";
    QTest::newRow("key without certificate") << QStringList{"--tls-key", key} << 2
                                             << "--tls-key needs --tls-cert";
    QTest::newRow("no file name") << QStringList{"--tls-cert", cert, "--tls-key"} << 2
                                  << "--tls-key needs a file";
    QTest::newRow("missing certificate") << QStringList{"--tls-cert", missing, "--tls-key", key} << 1
                                         << "cannot use the TLS certificate " + missing + ": No such file or directory\n";
    QTest::newRow("certificate not PEM") << QStringList{"--tls-cert", garbage, "--tls-key", key} << 1
                                         << "cannot use the TLS certificate " + garbage + ": ";
    QTest::newRow("missing key") << QStringList{"--tls-cert", cert, "--tls-key", missing} << 1
                                 << "cannot use the TLS key " + missing + ": No such file or directory\n";
    QTest::newRow("key of another certificate")
        << QStringList{"--tls-cert", cert, "--tls-key", file(QStringLiteral("other-key.pem"))} << 1
        << "cannot use the TLS key " + file(QStringLiteral("other-key.pem")) + ": ";
}

void TestDemoTls::unusableCertificateOptions()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QProcess service;
    // Port 0 lets the system choose a free one, so a port already in use cannot be the cause of
    // the failure.
    service.start(QStringLiteral(PELORIN_DEMO_SERVICE_BINARY),
                  QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                              m_dataDir->path()}
                      + options);
    QVERIFY(service.waitForStarted(10000));
    // Still running after 10 s means the options were accepted. The process is killed before
    // QFAIL, which returns from the function.
    if (!service.waitForFinished(10000)) {
        service.kill();
        service.waitForFinished(5000);
        QFAIL("the service started despite unusable options");
    }
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), exitCode);
    QCOMPARE(service.readAllStandardOutput(), QByteArray());  // never said it was listening
    const QString error = QString::fromLocal8Bit(service.readAllStandardError());
    QVERIFY2(error.startsWith("pelorin-demo-service: " + message), qPrintable(error));
}

// QProcess and QTcpSocket need an application object; this main provides one without a GUI, so the
// test runs without a display.
QTEST_GUILESS_MAIN(TestDemoTls)

#include "tst_demo_tls.moc"
