#include "scriptserver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <future>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#ifdef PELORIN_SCRIPTSERVER_TLS
#include <openssl/err.h>
#include <openssl/ssl.h>
#endif

// ---------------------------------------------------------------------------------------------
// Script

namespace pelorin {

Script &Script::atOnce()
{
    // With the flag cleared, startScript() does not wait for a request head: the first step runs
    // as soon as the connection is up, or after the handshake under TLS.
    m_readHeadFirst = false;
    return *this;
}

Script &Script::readRequest()
{
    // If the script also reads a head first, startScript() has already taken that one, so this
    // step waits for the next head on the same connection.
    m_steps.append({Op::ReadRequest, {}, 0});
    return *this;
}

Script &Script::send(const QByteArray &bytes)
{
    m_steps.append({Op::Send, bytes, 0});
    return *this;
}

Script &Script::sendSplit(const QByteArray &bytes)
{
    // advance() flushes each byte and then waits 1 ms, so "abc" goes out as three writes with two
    // pauses between them.
    m_steps.append({Op::SendSplit, bytes, 0});
    return *this;
}

Script &Script::delay(int ms)
{
    m_steps.append({Op::Delay, {}, ms});
    return *this;
}

Script &Script::close()
{
    m_steps.append({Op::Close, {}, 0});
    return *this;
}

Script &Script::reset()
{
    m_steps.append({Op::Reset, {}, 0});
    return *this;
}

Script &Script::stall()
{
    m_steps.append({Op::Stall, {}, 0});
    return *this;
}

Script &Script::streamForever(const QByteArray &chunk, qint64 maxBytes)
{
    // A negative maxBytes sets no cap: the stream then runs until the connection ends. An empty
    // chunk ends the step at once.
    m_steps.append({Op::Stream, chunk, maxBytes});
    return *this;
}

static QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // An unlisted status still gets a phrase, so 418 gives "HTTP/1.1 418 Status".
    default: return "Status";
    }
}

QByteArray Script::response(int status, const QByteArray &body, const QByteArray &extraHeaders)
{
    // The length is always that of the body passed in, whatever the status: response(404, "no")
    // gives the status line, "Content-Length: 2", a blank line and "no".
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n"
                     + "Content-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders;
    // The last extra header may come without its line break. If none were added here, the break
    // that follows would only end that header, and the body would be read as more headers.
    if (!extraHeaders.isEmpty() && !extraHeaders.endsWith("\r\n"))
        out += "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

Script Script::reply(int status, const QByteArray &body, const QByteArray &extraHeaders)
{
    Script s;
    s.send(response(status, body, extraHeaders)).close();
    return s;
}

Script Script::raw(const QByteArray &bytes)
{
    Script s;
    s.send(bytes).close();
    return s;
}

Script Script::closeAtOnce()
{
    Script s;
    s.atOnce().close();
    return s;
}

Script Script::resetAtOnce()
{
    Script s;
    s.atOnce().reset();
    return s;
}

// ---------------------------------------------------------------------------------------------
// The two things Qt's sockets do not offer: a half-close and a close that resets.

namespace {

void shutdownWrites(qintptr descriptor)
{
#ifdef _WIN32
    ::shutdown(SOCKET(descriptor), SD_SEND);
#else
    ::shutdown(int(descriptor), SHUT_WR);
#endif
}

// Whether the peer has closed its side: a peek at the socket reads the end of the stream. Some
// socket layers (Wine's, after this side's own half-close) never report that end to Qt.
bool peerClosed(qintptr descriptor)
{
    // The peek leaves the byte in place, so Qt can still read it. A result of 0 or a real error
    // counts as closed; "nothing to read yet" does not.
    char byte = 0;
#ifdef _WIN32
    const int n = ::recv(SOCKET(descriptor), &byte, 1, MSG_PEEK);
    return n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
#else
    const auto n = ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
#endif
}

// Makes the next close send RST in place of FIN.
void lingerZero(qintptr descriptor)
{
    // Lingering for zero seconds makes the close drop unsent data and reset the connection. It has
    // to be set while the descriptor is still open, so closeNow() calls this before abort().
    linger hard{};
    hard.l_onoff = 1;
    hard.l_linger = 0;
#ifdef _WIN32
    ::setsockopt(SOCKET(descriptor), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&hard), sizeof hard);
#else
    ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
#endif
}

#ifdef PELORIN_SCRIPTSERVER_TLS
// A TLS server session over memory buffers: the bytes from the socket go in, the bytes for the
// socket come out, and the connection moves them.
class TlsLayer
{
public:
    // Again means that the session needs more bytes from the peer, Closed that the peer sent
    // close_notify, and Failed covers every other error.
    enum class Result { Ok, Again, Closed, Failed };

    explicit TlsLayer(SSL_CTX *context)
        : m_ssl(SSL_new(context))
    {
        if (!m_ssl)
            return;
        BIO *in = BIO_new(BIO_s_mem());
        BIO *out = BIO_new(BIO_s_mem());
        if (!in || !out) {
            // BIO_free() accepts null, so this handles either allocation failing. The null m_ssl
            // left behind is what isValid() reports, and run() checks that before it uses the
            // layer.
            BIO_free(in);
            BIO_free(out);
            SSL_free(m_ssl);
            m_ssl = nullptr;
            return;
        }
        BIO_set_mem_eof_return(in, -1);  // an empty input buffer means "more later", not EOF
        SSL_set_bio(m_ssl, in, out);    // the session owns both now
        SSL_set_accept_state(m_ssl);
    }
    ~TlsLayer() { SSL_free(m_ssl); }
    TlsLayer(const TlsLayer &) = delete;
    TlsLayer &operator=(const TlsLayer &) = delete;

    bool isValid() const { return m_ssl != nullptr; }

    void feed(const QByteArray &fromSocket)
    {
        if (!fromSocket.isEmpty())
            BIO_write(SSL_get_rbio(m_ssl), fromSocket.constData(), int(fromSocket.size()));
    }

    // Bytes waiting for the socket (handshake messages, records, alerts).
    QByteArray takeOutput()
    {
        // The session only writes to memory, so a caller that makes it produce bytes has to fetch
        // them here and pass them to the socket, or the client never sees them.
        QByteArray out;
        BIO *bio = SSL_get_wbio(m_ssl);
        char buf[16384];
        int n = 0;
        while ((n = BIO_read(bio, buf, int(sizeof buf))) > 0)
            out.append(buf, n);
        return out;
    }

    Result handshake()
    {
        // SSL_get_error() also looks at the thread's error queue, which all connections share. An
        // entry left by one of them could turn a plain "need more bytes" into a failure here.
        ERR_clear_error();
        const int r = SSL_do_handshake(m_ssl);
        return r == 1 ? Result::Ok : outcome(r);
    }

    // Decrypts what has arrived into `plain`.
    Result read(QByteArray *plain)
    {
        char buf[16384];
        // The input may hold several records, so this goes on until the session has nothing more
        // to give. The only way out is through outcome(), so the result is never Ok, even when
        // bytes were decrypted.
        for (;;) {
            ERR_clear_error();
            const int n = SSL_read(m_ssl, buf, int(sizeof buf));
            if (n <= 0)
                return outcome(n);
            plain->append(buf, n);
        }
    }

    bool write(const char *data, qsizetype size)
    {
        ERR_clear_error();
        size_t written = 0;
        // An empty write succeeds without asking the session. Any other must be taken whole in one
        // call, which works because the output buffer grows as needed.
        return size == 0 || (SSL_write_ex(m_ssl, data, size_t(size), &written) == 1 && written == size_t(size));
    }

    void sendCloseNotify()
    {
        // This only puts the alert into the output buffer and does not wait for the peer's own
        // close_notify; the caller still has to send takeOutput().
        ERR_clear_error();
        SSL_shutdown(m_ssl);
    }

private:
    Result outcome(int r)
    {
        switch (SSL_get_error(m_ssl, r)) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return Result::Again;
        case SSL_ERROR_ZERO_RETURN:
            return Result::Closed;
        default:
            return Result::Failed;
        }
    }

    SSL *m_ssl;
};
#endif

// ---------------------------------------------------------------------------------------------
// One connection, driven by its socket's signals and one timer on the server thread. run()
// starts the script; every wait returns to the event loop, and the next signal carries on.

constexpr qint64 kStreamWindow = 256 * 1024;  // stream bytes queued ahead of the socket at most
// Bounds the handshake as a whole, not each message: run() starts the timer once and further bytes
// do not restart it.
constexpr int kHandshakeMs = 10000;

// m_wait names the one event that may resume the script, so a signal of another kind does not run
// a step early. All of this happens on the server thread, so the fields need no lock. Whether the
// script, the peer or stopNow() ends the connection, the end goes through finish(), which takes
// effect once.
class Connection : public QObject
{
public:
    // record gets the client's bytes in order of arrival, as plain text under TLS. finished is
    // called once, by finish(). Both run on the server thread.
    struct Hooks
    {
        std::function<void(const char *, qsizetype)> record;
        std::function<void(bool handshakeFailed)> finished;
    };

    Connection(QTcpSocket *socket, Script script, ssl_ctx_st *tls, Hooks hooks, QObject *parent)
        : QObject(parent), m_socket(socket), m_script(std::move(script)), m_hooks(std::move(hooks))
    {
        // An accepted socket starts as a child of the listener. Taking it over ties its life to
        // this connection instead.
        m_socket->setParent(this);
        // Turns off Nagle's algorithm, so that small writes such as the single bytes of SendSplit
        // are not held back and merged.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { timerFired(); });
        // While draining, the peer's close is also looked for now and then (peerClosed).
        m_drainPoll.setInterval(20);
        connect(&m_drainPoll, &QTimer::timeout, this, [this] {
            if (m_done || m_wait != Wait::Drain)
                return m_drainPoll.stop();
            // Bytes that Qt has already buffered are handled before the peek, which sees only what
            // the operating system still holds.
            if (m_socket->bytesAvailable() > 0)
                return readable();
            if (peerClosed(m_socket->socketDescriptor()))
                peerGone();
        });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { readable(); });
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { written(); });
        connect(m_socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState)
                peerGone();
        });
#ifdef PELORIN_SCRIPTSERVER_TLS
        if (tls)
            m_tls = std::make_unique<TlsLayer>(tls);
#else
        Q_UNUSED(tls);
#endif
    }

    // The socket is a child, so it is deleted after this object's own members are gone. Signals
    // from its teardown must not reach the lambdas that use them.
    ~Connection() override { m_socket->disconnect(this); }

    void run()
    {
#ifdef PELORIN_SCRIPTSERVER_TLS
        if (m_tls) {
            if (!m_tls->isValid()) {
                failHandshake();  // out of memory: as good as a failed handshake
                return;
            }
            m_wait = Wait::Handshake;
            m_timer.start(kHandshakeMs);
            readable();  // the client may have spoken already
            return;
        }
#endif
        startScript();
    }

    // The server stops: end the script at once with a plain close.
    void stopNow() { closeNow(false); }

private:
    // Head ends with a complete request head, Flush and Stream with an empty write queue, Timer
    // with m_timer. Drain never goes back to the script: only the peer's close or stopNow() ends
    // it.
    enum class Wait { None, Handshake, Head, Flush, Timer, Stream, Drain };

    void startScript()
    {
        // The state is set before the first look for a head, so that received() knows to try again
        // when the head is still incomplete.
        m_wait = m_script.readsHeadFirst() ? Wait::Head : Wait::None;
        if (m_wait == Wait::Head && !takeHead())
            return;
        m_wait = Wait::None;
        advance();
    }

    // Runs steps until one has to wait for the socket or the clock.
    void advance()
    {
        const QList<Script::Step> &steps = m_script.steps();
        while (!m_done && m_wait == Wait::None) {
            // A script that runs out of steps ends as if its last step were Close.
            if (m_step >= steps.size()) {
                closeGracefully();
                return;
            }
            const Script::Step &step = steps.at(m_step);
            switch (step.op) {
            case Script::Op::ReadRequest:
                // The step is counted before the wait, because received() takes the head itself
                // and then resumes with the step after this one.
                ++m_step;
                if (!takeHead())
                    m_wait = Wait::Head;
                break;
            case Script::Op::Send:
                ++m_step;
                // The next step starts only once the write queue is empty, so a Delay after a Send
                // is counted from the moment the bytes were handed to the operating system.
                send(step.bytes.constData(), step.bytes.size());
                waitForFlush();
                break;
            case Script::Op::SendSplit:
                // Each pass sends one byte, starts one pause or ends the step. For "ab": send a,
                // position 1; start the pause; after the timer send b, position 2; then clear both
                // fields for the steps that follow.
                if (m_position >= step.bytes.size()) {
                    m_position = 0;
                    m_paused = false;
                    ++m_step;
                } else if (m_position > 0 && !m_paused) {
                    m_paused = true;
                    startTimer(1);
                } else {
                    m_paused = false;
                    send(step.bytes.constData() + m_position, 1);
                    ++m_position;
                    waitForFlush();
                }
                break;
            case Script::Op::Delay:
                ++m_step;
                startTimer(step.value);
                break;
            case Script::Op::Close:
                closeGracefully();
                return;
            case Script::Op::Reset:
                resetNow();
                return;
            case Script::Op::Stall:
                // Later bytes from the client are still read and recorded, but no further step
                // runs.
                m_pending.clear();
                m_wait = Wait::Drain;  // until the peer goes away or the server stops
                m_drainPoll.start();
                return;
            case Script::Op::Stream:
                // On false the step stays current, and m_position and m_sent keep their values so
                // that the stream can carry on. They are cleared only at its end, because later
                // steps use them too.
                if (streamMore(step.bytes, step.value)) {
                    ++m_step;
                    m_position = 0;
                    m_sent = 0;
                    waitForFlush();
                }
                break;
            }
        }
    }

    // Takes one request head out of the bytes received so far.
    bool takeHead()
    {
        // Only the head goes; what follows it stays. "GET / HTTP/1.1\r\n\r\nabc" leaves "abc",
        // which then counts as the beginning of the next head, so a request body is not skipped.
        const qsizetype end = m_pending.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        m_pending.remove(0, end + 4);
        return true;
    }

    void send(const char *data, qsizetype size)
    {
#ifdef PELORIN_SCRIPTSERVER_TLS
        if (m_tls) {
            // A failed write finishes the connection right here, which is why the code that runs
            // after send() checks m_done.
            if (!m_tls->write(data, size)) {
                stopNow();
                return;
            }
            m_socket->write(m_tls->takeOutput());
            return;
        }
#endif
        m_socket->write(data, size);
    }

    void waitForFlush()
    {
        if (!m_done && m_socket->bytesToWrite() > 0)
            m_wait = Wait::Flush;
    }

    void startTimer(qint64 ms)
    {
        m_wait = Wait::Timer;
        // Negative delays become 0 and values beyond int are capped, since the timer takes an int.
        m_timer.start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    }

    // Queues stream bytes while the socket keeps up; true once the cap is reached.
    bool streamMore(const QByteArray &chunk, qint64 cap)
    {
        // An empty chunk would never raise m_sent, and the loop below would not end.
        if (chunk.isEmpty())
            return true;
        while (cap < 0 || m_sent < cap) {
            if (m_done)
                return false;
            // The limit keeps an endless stream from filling memory, and returning lets the event
            // loop serve the other connections. It is tested before a chunk is added, so the last
            // one may pass it. written() resumes the stream once the queue is empty, not merely
            // below the limit.
            if (m_socket->bytesToWrite() >= kStreamWindow) {
                m_wait = Wait::Stream;
                return false;
            }
            qint64 want = chunk.size() - m_position;
            // The last piece is cut to the cap: a chunk of 1000 bytes with a cap of 2500 goes out
            // as 1000, 1000 and 500.
            if (cap >= 0)
                want = std::min(want, cap - m_sent);
            send(chunk.constData() + m_position, want);
            m_sent += want;
            m_position = (m_position + want) % chunk.size();
        }
        return true;
    }

    // FIN once everything queued has gone out, then read until the peer closes too.
    void closeGracefully()
    {
        // This method runs again after a flush, and the flag keeps close_notify from being sent
        // twice.
        if (!m_closing) {
            m_closing = true;
#ifdef PELORIN_SCRIPTSERVER_TLS
            if (m_tls) {
                m_tls->sendCloseNotify();
                m_socket->write(m_tls->takeOutput());
            }
#endif
        }
        if (m_socket->bytesToWrite() > 0) {
            m_wait = Wait::Flush;  // written() comes back here
            return;
        }
        // A full close with unread input can make the system send RST, and the peer may then lose
        // the end of the response. Closing only the write side and reading on in Drain avoids
        // that.
        shutdownWrites(m_socket->socketDescriptor());
        m_pending.clear();
        m_wait = Wait::Drain;
        m_drainPoll.start();
    }

    void resetNow() { closeNow(true); }

    void failHandshake()
    {
        m_handshakeFailed = true;
        closeNow(false);
    }

    // Closes the socket, with RST when `hard`, and only then counts the connection finished.
    void closeNow(bool hard)
    {
        if (m_done || m_closingNow)
            return;
        // abort() changes the socket's state at once, which calls peerGone() from within this
        // method. The flag makes that call return, so finish() runs only after the socket is
        // closed.
        m_closingNow = true;
        if (hard)
            lingerZero(m_socket->socketDescriptor());
        m_socket->abort();
        finish();
    }

    void readable()
    {
        if (m_done)
            return;
        const QByteArray bytes = m_socket->readAll();
#ifdef PELORIN_SCRIPTSERVER_TLS
        if (m_tls) {
            m_tls->feed(bytes);
            if (m_wait == Wait::Handshake) {
                const TlsLayer::Result r = m_tls->handshake();
                const QByteArray out = m_tls->takeOutput();
                if (!out.isEmpty())
                    m_socket->write(out);
                // The session needs more from the client. The next readyRead comes back here, with
                // the timer from run() still counting.
                if (r == TlsLayer::Result::Again)
                    return;
                if (r != TlsLayer::Result::Ok) {
                    // The alert, if any, goes out before the close.
                    m_socket->flush();
                    failHandshake();
                    return;
                }
                // The same timer serves the Delay and SendSplit steps, so it has to be free before
                // the script starts.
                m_timer.stop();
                m_wait = Wait::None;
                startScript();
                // If the script did not end the connection, go on to read: request bytes may have
                // come in together with the client's last handshake message, and no new signal
                // would announce them.
                if (m_done)
                    return;
            }
            QByteArray plain;
            const TlsLayer::Result r = m_tls->read(&plain);
            const QByteArray out = m_tls->takeOutput();
            if (!out.isEmpty())
                m_socket->write(out);
            // Recorded before the result is acted on, so that data sent just ahead of a
            // close_notify still counts.
            received(plain);
            if (!m_done && r != TlsLayer::Result::Again)
                stopNow();  // close_notify from the peer, or a broken record: the peer is gone
            return;
        }
#endif
        received(bytes);
    }

    void received(const QByteArray &bytes)
    {
        if (bytes.isEmpty() || m_done)
            return;
        m_hooks.record(bytes.constData(), bytes.size());
        m_pending.append(bytes);
        // In the states not named here the bytes pile up in m_pending, so a head that arrives
        // during a Delay satisfies a later ReadRequest at once.
        switch (m_wait) {
        case Wait::Head:
            if (takeHead()) {
                m_wait = Wait::None;
                advance();
            }
            break;
        case Wait::Drain:
        case Wait::Stream:
            m_pending.clear();  // recorded; nobody parses it any more
            break;
        default:
            break;
        }
    }

    void written()
    {
        // bytesWritten also comes for part of the queue; nothing resumes until all of it is out.
        if (m_done || m_socket->bytesToWrite() > 0)
            return;
        if (m_wait == Wait::Flush) {
            m_wait = Wait::None;
            if (m_closing)
                closeGracefully();
            else
                advance();
        } else if (m_wait == Wait::Stream) {
            m_wait = Wait::None;
            advance();
        }
    }

    void timerFired()
    {
        if (m_done)
            return;
        // In this state the timer is the handshake's time limit; otherwise it is the end of a
        // pause.
        if (m_wait == Wait::Handshake) {
            failHandshake();
            return;
        }
        m_wait = Wait::None;
        advance();
    }

    void peerGone()
    {
        if (m_done || m_closingNow)
            return;
        // What arrived just before the end is still in the socket's buffer.
        if (m_socket->bytesAvailable() > 0)
            readable();
        // Tested after the read above, which may have completed the handshake. A client that
        // leaves before that counts as a failed handshake.
        if (m_wait == Wait::Handshake)
            m_handshakeFailed = true;
        // Has no effect if the read above already finished the connection.
        finish();
    }

    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        m_timer.stop();
        m_drainPoll.stop();
        m_hooks.finished(m_handshakeFailed);
        // Callers further up the stack still look at m_done after this returns, so the deletion
        // has to wait for the event loop.
        deleteLater();
    }

    QTcpSocket *m_socket;
    Script m_script;
    Hooks m_hooks;
#ifdef PELORIN_SCRIPTSERVER_TLS
    std::unique_ptr<TlsLayer> m_tls;
#endif
    QTimer m_timer;
    QTimer m_drainPoll;
    Wait m_wait = Wait::None;
    qsizetype m_step = 0;
    qsizetype m_position = 0;  // SendSplit: next byte; Stream: position inside the chunk
    qint64 m_sent = 0;         // Stream: bytes queued so far
    bool m_paused = false;     // SendSplit: the pause before the next byte is over
    bool m_closing = false;     // the script has ended: FIN once the queue is out
    bool m_closingNow = false;  // closeNow() is closing the socket
    bool m_done = false;
    bool m_handshakeFailed = false;
    QByteArray m_pending;  // received but not yet consumed by a head
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The server thread: listens, accepts, and runs every connection until stop().

class ScriptServer::Thread : public QThread
{
public:
    explicit Thread(ScriptServer *server)
        : m_server(server)
    {
    }

    // May be called once per thread object, because a promise gives out a single future.
    std::future<quint16> listening() { return m_listening.get_future(); }

protected:
    void run() override
    {
        // Parent of the connections, and the context that makes the lambda below run on this
        // thread. It is declared before the listener and so destroyed after it, taking along
        // connections whose deferred deletion has not run.
        QObject connections;
        QTcpServer listener;
        listener.setListenBacklogSize(128);
        // Port 0 asks the system for a free port. A 0 in the promise, which no listening socket
        // can have, tells start() that listening failed.
        if (!listener.listen(QHostAddress::LocalHost, 0)) {
            m_listening.set_value(0);
            return;
        }
        QObject::connect(&listener, &QTcpServer::newConnection, &connections, [this, &listener, &connections] {
            // One signal may stand for several waiting clients, so all of them are taken.
            while (QTcpSocket *socket = listener.nextPendingConnection()) {
                int index = 0;
                Script script = m_server->takeScript(&index);
                ScriptServer *server = m_server;
                auto *connection = new Connection(
                    socket, std::move(script), server->m_tls,
                    {[server, index](const char *data, qsizetype size) { server->record(index, data, size); },
                     [server](bool handshakeFailed) { server->connectionFinished(handshakeFailed); }},
                    &connections);
                connection->run();
            }
        });
        m_listening.set_value(listener.serverPort());
        exec();
        // No new client may come in while the running connections are being stopped.
        listener.close();
        // The list can still hold finished connections that await deletion; stopNow() does nothing
        // for those.
        const QObjectList running = connections.children();  // connections only
        for (QObject *connection : running)
            static_cast<Connection *>(connection)->stopNow();
    }

private:
    ScriptServer *m_server;
    std::promise<quint16> m_listening;
};

// ---------------------------------------------------------------------------------------------
// ScriptServer

ScriptServer::ScriptServer()
    : m_default(Script::closeAtOnce())
{
}

ScriptServer::~ScriptServer()
{
    stop();
}

bool ScriptServer::start()
{
    if (m_thread)
        return true;
    {
        std::lock_guard lock(m_mutex);
        // Only the results of the last run are cleared, and they stay readable until now. Queued
        // scripts and the default are kept, so both can be set before start().
        m_requests.clear();
        m_connections = 0;
        m_finished = 0;
        m_handshakeFailures = 0;
    }
    auto thread = std::make_unique<Thread>(this);
    std::future<quint16> listening = thread->listening();
    thread->start();
    // Blocks until the thread listens or has failed to, so a client can connect as soon as start()
    // returns true.
    const quint16 port = listening.get();
    if (port == 0) {
        thread->wait();
        return false;
    }
    m_thread = std::move(thread);
    m_port = port;
    return true;
}

void ScriptServer::stop()
{
    if (!m_thread)
        return;
    // The thread has to end before the TLS context is released below, because it makes a new
    // session from it for each client.
    m_thread->quit();
    m_thread->wait();  // every connection has been closed on the way out
    m_thread.reset();
    m_port = 0;
#ifdef PELORIN_SCRIPTSERVER_TLS
    SSL_CTX_free(m_tls);
#endif
    m_tls = nullptr;
    // Taking the mutex before the wake-up means that a waiter cannot miss it between testing its
    // counter and going to sleep.
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}

#ifdef PELORIN_SCRIPTSERVER_TLS
bool ScriptServer::startTls(const QString &certChainFile, const QString &keyFile)
{
    // A running server does not change its mode: this returns true only if it already speaks TLS.
    if (m_thread)
        return m_tls != nullptr;
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    if (!context)
        return false;
    const QByteArray cert = certChainFile.toLocal8Bit();
    const QByteArray key = keyFile.toLocal8Bit();
    if (SSL_CTX_use_certificate_chain_file(context, cert.constData()) != 1
        || SSL_CTX_use_PrivateKey_file(context, key.constData(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key(context) != 1) {
        ERR_clear_error();
        SSL_CTX_free(context);
        return false;
    }
    // Set before start(), because the server thread reads it without a lock when the first client
    // arrives.
    m_tls = context;
    if (!start()) {
        SSL_CTX_free(m_tls);
        m_tls = nullptr;
        return false;
    }
    return true;
}
#endif

int ScriptServer::handshakeFailures() const
{
    return m_handshakeFailures;
}

bool ScriptServer::isRunning() const
{
    return m_port != 0;
}

quint16 ScriptServer::port() const
{
    return m_port;
}

QByteArray ScriptServer::hostPort() const
{
    return "127.0.0.1:" + QByteArray::number(port());
}

void ScriptServer::enqueue(const Script &script)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(script);
}

void ScriptServer::setDefaultScript(const Script &script)
{
    std::lock_guard lock(m_mutex);
    m_default = script;
}

int ScriptServer::pendingScripts() const
{
    std::lock_guard lock(m_mutex);
    return int(m_queue.size());
}

QList<QByteArray> ScriptServer::requests() const
{
    std::lock_guard lock(m_mutex);
    QList<QByteArray> copy;
    copy.reserve(m_requests.size());
    for (const QByteArray &r : m_requests)
        copy.append(QByteArray(r.constData(), r.size()));  // deep copy: no sharing across threads
    return copy;
}

int ScriptServer::connectionCount() const
{
    // The counter is atomic, so reading it needs no lock.
    return m_connections;
}

int ScriptServer::finishedCount() const
{
    return m_finished;
}

bool ScriptServer::waitForConnections(int n, int timeoutMs)
{
    return waitFor(m_connections, n, timeoutMs);
}

bool ScriptServer::waitForFinished(int n, int timeoutMs)
{
    return waitFor(m_finished, n, timeoutMs);
}

// Returns true once the counter reaches n, and false when the time runs out first. The counter is
// tested before the clock, so a count already reached succeeds even with a timeout of 0.
bool ScriptServer::waitFor(const std::atomic<int> &counter, int n, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    QCoreApplication *app = QCoreApplication::instance();
    // When called on the application's thread, waiting without a break would stop client code that
    // depends on that thread's events. So it alternates between handling events and sleeping, up
    // to about 5 ms each.
    const bool pumpEvents = app && QThread::currentThread() == app->thread();
    std::unique_lock lock(m_mutex);
    while (counter < n) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        if (pumpEvents) {
            // An event handler may call methods such as requests() that take this mutex, so it
            // must not be held meanwhile.
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            lock.lock();
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
        } else {
            m_changed.wait_until(lock, deadline);
        }
    }
    return true;
}

Script ScriptServer::takeScript(int *index)
{
    Script script;
    {
        std::lock_guard lock(m_mutex);
        // The empty entry reserves this connection's place in requests(), in order of acceptance.
        // The index stays valid because the list is cleared only in start(), when no server thread
        // is running.
        m_requests.append(QByteArray());
        *index = int(m_requests.size() - 1);
        if (m_queue.empty()) {
            // The default script is copied and never used up, so it serves any number of clients.
            script = m_default;
        } else {
            script = m_queue.front();
            m_queue.pop_front();
        }
        ++m_connections;
    }
    m_changed.notify_all();
    return script;
}

void ScriptServer::record(int index, const char *data, qsizetype size)
{
    std::lock_guard lock(m_mutex);
    m_requests[index].append(data, size);
}

void ScriptServer::connectionFinished(bool handshakeFailed)
{
    {
        // The counter is raised under the mutex although it is atomic: waitFor() tests it and goes
        // to sleep under the same lock, so the wake-up cannot fall in between.
        std::lock_guard lock(m_mutex);
        if (handshakeFailed)
            ++m_handshakeFailures;
        ++m_finished;
    }
    m_changed.notify_all();
}

}  // namespace pelorin
