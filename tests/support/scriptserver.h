#pragma once

// ScriptServer: a scripted raw TCP/HTTP server on 127.0.0.1 for tests.
//
// Link `pelorin_testsupport` and include it as
//     #include "support/scriptserver.h"
//
// The server runs Qt's sockets in an event loop on a thread of its own (all connections on that
// one thread), so it keeps answering while the test thread is blocked in a synchronous libcurl
// call or busy in its own event loop. It builds wherever Qt Network does (Linux, Windows).
// Every accepted connection takes the next queued Script; when the queue is empty it takes the
// default script (initially: close at once without reading anything).
//
//     ScriptServer server;
//     QVERIFY(server.start());
//     server.enqueue(Script::reply(200, "hello", "Content-Type: text/plain\r\n"));
//     server.enqueue(Script().sendSplit("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi").close());
//     server.enqueue(Script().send("HTTP/1.1 200 OK\r\n").delay(50).reset());  // client: ECONNRESET
//     server.enqueue(Script::resetAtOnce());          // RST before reading anything
//     server.enqueue(Script().stall());               // read the head, then never answer
//     ... point the client at "http://" + server.hostPort() + "/path" ...
//     QVERIFY(server.waitForFinished(1, 5000));       // the server has closed connection #1
//     QCOMPARE(server.requests().at(0), expectedRawRequestBytes);
//
// Script semantics
// - Unless `atOnce()` was called, the server first reads the request head: everything up to and
//   including the first "\r\n\r\n" (a peer that closes earlier ends the script). Then the steps
//   run in order. `readRequest()` reads the next head explicitly (bytes already received past
//   the previous head count towards it).
// - A script that runs out of steps closes gracefully, as `close()` does. Steps after `close()`
//   or `reset()` are ignored.
// - Bytes sent by a step have left for the peer (are in the system's socket buffer) before the
//   next step runs, as with blocking writes.
// - `close()` sends FIN (shutdown of the write side), then keeps reading and recording until the
//   peer closes too (or the server stops), so unread request bytes never turn the FIN into a RST.
// - `reset()` sets SO_LINGER {1, 0} and closes: the peer sees ECONNRESET. What has arrived by
//   then is recorded.
// - `stall()` sends nothing and keeps the connection open until the peer goes away (EOF or error)
//   or the server stops.
// - `streamForever(chunk, maxBytes)` sends `chunk` over and over until the peer goes away, the
//   server stops, or `maxBytes` bytes (if >= 0) have been sent (the last chunk is cut short to
//   hit the cap exactly); with a cap the script then goes on with the next step.
// - `sendSplit(bytes)` writes one byte per segment (TCP_NODELAY) with a ~1 ms pause in between.
// - A peer that disconnects mid-script just ends that connection's script (no SIGPIPE). Qt's
//   sockets end a connection at the peer's FIN: a peer that half-closes has gone away, so the
//   clients served here send their whole request and then read.
//
// Recording: requests() holds one entry per accepted connection, in accept order, with every byte
// that peer sent, exactly as received (head, body, anything sent before it closed). Entries grow
// while a connection is alive; use waitForFinished() before comparing bytes the peer sent after
// the head. All public members are thread-safe.
//
// TLS (only where OpenSSL is found, which defines PELORIN_SCRIPTSERVER_TLS; not on Windows):
// startTls(certChain, key) in place of start() makes every connection a TLS server (OpenSSL)
// that completes the handshake before its script runs. Scripts and recordings then deal in the
// bytes inside TLS: requests() holds what the peer sent after decryption. A connection whose
// handshake fails (the peer refused the certificate, or it was not TLS) runs no script, records
// nothing and counts in handshakeFailures(); it still counts as finished. stop() ends TLS mode.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace pelorin {


class Script
{
public:
    enum class Op { ReadRequest, Send, SendSplit, Delay, Close, Reset, Stall, Stream };
    struct Step
    {
        Op op;
        QByteArray bytes;  // Send, SendSplit, Stream
        qint64 value = 0;  // Delay: milliseconds; Stream: byte cap (< 0: none)
    };

    Script() = default;

    // Run the first step right after accept(), without reading the request head first.
    Script &atOnce();

    Script &readRequest();
    Script &send(const QByteArray &bytes);
    Script &sendSplit(const QByteArray &bytes);
    Script &delay(int ms);
    Script &close();
    Script &reset();
    Script &stall();
    Script &streamForever(const QByteArray &chunk, qint64 maxBytes = -1);

    // "HTTP/1.1 <status> <reason>\r\nContent-Length: N\r\n<extraHeaders>\r\n<body>".
    // extraHeaders are complete header lines ("Name: value\r\n"...); a missing final CRLF is added.
    static QByteArray response(int status, const QByteArray &body, const QByteArray &extraHeaders = {});
    // Reads the head, sends response(...), closes.
    static Script reply(int status, const QByteArray &body, const QByteArray &extraHeaders = {});
    // Reads the head, sends `bytes` as they are, closes.
    static Script raw(const QByteArray &bytes);
    // Closes (FIN) right after accept, without reading.
    static Script closeAtOnce();
    // Resets (RST) right after accept, without reading.
    static Script resetAtOnce();

    bool readsHeadFirst() const { return m_readHeadFirst; }
    const QList<Step> &steps() const { return m_steps; }

private:
    bool m_readHeadFirst = true;
    QList<Step> m_steps;
};

class ScriptServer
{
public:
    ScriptServer();
    ~ScriptServer();  // stop()
    ScriptServer(const ScriptServer &) = delete;
    ScriptServer &operator=(const ScriptServer &) = delete;

    // Listens on 127.0.0.1 with an ephemeral port and starts the server thread.
    // Returns true if it is running (also when it already was).
    bool start();
#ifdef PELORIN_SCRIPTSERVER_TLS
    // Like start(), serving TLS with the PEM certificate chain (server certificate first) and
    // its PEM private key. False when they cannot be loaded or the server cannot start.
    bool startTls(const QString &certChainFile, const QString &keyFile);
#endif
    // Stops accepting, interrupts every running script (stalls, delays, streams), closes all
    // sockets and joins all threads. Returns promptly; safe to call twice. Recordings are kept
    // until the next start().
    void stop();
    bool isRunning() const;

    quint16 port() const;        // 0 when not running
    QByteArray hostPort() const; // "127.0.0.1:PORT"

    void enqueue(const Script &script);
    void setDefaultScript(const Script &script);
    int pendingScripts() const;

    QList<QByteArray> requests() const;
    int connectionCount() const;
    int finishedCount() const;  // connections whose socket the server has closed
    int handshakeFailures() const;  // TLS connections whose handshake failed

    // Wait until at least n connections were accepted / finished. While waiting on the thread
    // of a running QCoreApplication, events are processed, so Qt clients keep going.
    bool waitForConnections(int n, int timeoutMs);
    bool waitForFinished(int n, int timeoutMs);

private:
    class Thread;
    friend class Thread;

    // Called on the server thread.
    Script takeScript(int *index);  // for a new connection: its script and recording slot
    void record(int index, const char *data, qsizetype size);
    void connectionFinished(bool handshakeFailed);
    bool waitFor(const std::atomic<int> &counter, int n, int timeoutMs);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Script> m_queue;
    Script m_default;
    QList<QByteArray> m_requests;
    std::atomic<int> m_connections{0};
    std::atomic<int> m_finished{0};
    std::atomic<int> m_handshakeFailures{0};
    ssl_ctx_st *m_tls = nullptr;  // set: TLS mode

    std::atomic<quint16> m_port{0};
    std::unique_ptr<Thread> m_thread;
};

}  // namespace pelorin

Q_DECLARE_METATYPE(pelorin::Script)  // usable in QTest data tables
