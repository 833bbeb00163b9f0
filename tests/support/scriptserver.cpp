#include "scriptserver.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Script

Script &Script::atOnce()
{
    m_readHeadFirst = false;
    return *this;
}

Script &Script::readRequest()
{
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
    default: return "Status";
    }
}

QByteArray Script::response(int status, const QByteArray &body, const QByteArray &extraHeaders)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n"
                     + "Content-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders;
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
// One connection: every wait also watches the server's wake pipe, so stop() interrupts it.
// With `ssl` set, every byte read or written goes through TLS; the handshake comes first.

namespace {

enum class Wait { Ready, Stopped, Timeout };

class Connection
{
public:
    Connection(int fd, int wakeFd, SSL *ssl, std::function<void(const char *, qsizetype)> record)
        : m_fd(fd), m_wakeFd(wakeFd), m_ssl(ssl), m_record(std::move(record))
    {
    }

    bool handshakeFailed() const { return m_handshakeFailed; }

    // Runs the script; always leaves the socket closed.
    void run(const Script &script)
    {
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (m_ssl) {
            // OpenSSL writes with plain write(): a peer that is gone must not raise SIGPIPE.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            if (!handshake()) {
                m_handshakeFailed = true;
                ::close(m_fd);
                return;
            }
        }

        bool ok = !script.readsHeadFirst() || readHead();
        for (const Script::Step &step : script.steps()) {
            if (!ok)
                break;
            switch (step.op) {
            case Script::Op::ReadRequest:
                ok = readHead();
                break;
            case Script::Op::Send:
                ok = sendAll(step.bytes.constData(), step.bytes.size());
                break;
            case Script::Op::SendSplit:
                for (qsizetype i = 0; ok && i < step.bytes.size(); ++i) {
                    if (i > 0)
                        ok = sleepMs(1);
                    ok = ok && sendAll(step.bytes.constData() + i, 1);
                }
                break;
            case Script::Op::Delay:
                ok = sleepMs(step.value);
                break;
            case Script::Op::Close:
                closeGracefully();
                return;
            case Script::Op::Reset:
                resetNow();
                return;
            case Script::Op::Stall:
                drainUntilPeerGone();
                ok = false;  // the peer is gone (or the server stops): nothing left to do
                break;
            case Script::Op::Stream:
                ok = stream(step.bytes, step.value);
                break;
            }
        }
        if (ok)
            closeGracefully();
        else
            ::close(m_fd);
    }

private:
    // Waits for `events` on the socket (if any) or for the wake pipe.
    Wait waitFor(short events, qint64 timeoutMs, short *revents)
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
        if ((events & POLLIN) && m_ssl && SSL_has_pending(m_ssl)) {
            // Decrypted bytes wait inside OpenSSL; the socket may have nothing more to say.
            if (revents)
                *revents = POLLIN;
            return Wait::Ready;
        }
        for (;;) {
            pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_fd, events, 0}};
            int wait = -1;
            if (timeoutMs >= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                wait = left.count() > 0 ? int(left.count()) : 0;
            }
            const int n = ::poll(fds, events ? 2 : 1, wait);
            if (n < 0 && errno == EINTR)
                continue;
            if (fds[0].revents)
                return Wait::Stopped;
            if (n > 0 && fds[1].revents) {
                if (revents)
                    *revents = fds[1].revents;
                return Wait::Ready;
            }
            if (n < 0)
                return Wait::Stopped;  // poll itself failed: treat like shutdown
            if (timeoutMs >= 0 && Clock::now() >= deadline)
                return Wait::Timeout;
        }
    }

    // TLS server handshake, bounded in time. False: refused, broken, timed out or stopped.
    bool handshake()
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            ERR_clear_error();
            const int r = SSL_accept(m_ssl);
            if (r == 1)
                return true;
            const int error = SSL_get_error(m_ssl, r);
            const short events = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (!events || left.count() <= 0 || waitFor(events, left.count(), nullptr) != Wait::Ready)
                return false;
        }
    }

    // What a TLS read or write that returned `n` <= 0 means: 0 peer closed, -1 error, -2 again.
    qsizetype tlsOutcome(int n)
    {
        switch (SSL_get_error(m_ssl, n)) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return -2;
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        default:
            return -1;
        }
    }

    // One read: >0 bytes, 0 peer closed, -1 error, -2 nothing yet.
    qsizetype readSome(char *buf, qsizetype size)
    {
        if (m_ssl) {
            ERR_clear_error();
            const int n = SSL_read(m_ssl, buf, int(size));
            return n > 0 ? n : tlsOutcome(n);
        }
        const ssize_t n = ::recv(m_fd, buf, size_t(size), 0);
        if (n >= 0)
            return n;
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -2 : -1;
    }

    // One write of `size` > 0 bytes: >0 bytes written, -1 error (EPIPE, ECONNRESET, ...), -2 later.
    qsizetype writeSome(const char *data, qsizetype size)
    {
        if (m_ssl) {
            ERR_clear_error();
            const int n = SSL_write(m_ssl, data, int(size));
            return n > 0 ? n : tlsOutcome(n) == -2 ? -2 : -1;
        }
        const ssize_t n = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL);
        if (n >= 0)
            return n;
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -2 : -1;
    }

    // One read: >0 bytes recorded (and kept in m_pending), 0 peer closed, -1 error, -2 EAGAIN.
    qsizetype receiveOnce()
    {
        char buf[16384];
        const qsizetype n = readSome(buf, sizeof buf);
        if (n > 0) {
            m_record(buf, n);
            m_pending.append(buf, n);
        }
        return n;
    }

    bool readHead()
    {
        for (;;) {
            const qsizetype end = m_pending.indexOf("\r\n\r\n");
            if (end >= 0) {
                m_pending.remove(0, end + 4);
                return true;
            }
            if (waitFor(POLLIN, -1, nullptr) != Wait::Ready)
                return false;
            const qsizetype n = receiveOnce();
            if (n == 0 || n == -1)
                return false;
        }
    }

    bool sendAll(const char *data, qsizetype size)
    {
        qsizetype done = 0;
        while (done < size) {
            const qsizetype n = writeSome(data + done, size - done);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n == -2) {
                if (waitFor(POLLOUT, -1, nullptr) != Wait::Ready)
                    return false;
                continue;
            }
            return false;  // EPIPE, ECONNRESET, ...
        }
        return true;
    }

    bool sleepMs(qint64 ms) { return waitFor(0, ms, nullptr) == Wait::Timeout; }

    // Records whatever the peer sends until it closes, errs, or the server stops.
    void drainUntilPeerGone()
    {
        for (;;) {
            if (waitFor(POLLIN, -1, nullptr) != Wait::Ready)
                return;
            const qsizetype n = receiveOnce();
            if (n == 0 || n == -1)
                return;
            m_pending.clear();  // recorded; nobody parses it any more
        }
    }

    void closeGracefully()
    {
        if (m_ssl) {
            ERR_clear_error();
            SSL_shutdown(m_ssl);  // close_notify; the peer's answer is read by the drain below
        }
        ::shutdown(m_fd, SHUT_WR);
        drainUntilPeerGone();
        ::close(m_fd);
    }

    void resetNow()
    {
        while (receiveOnce() > 0)  // record what already arrived
            m_pending.clear();
        const linger hard{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(m_fd);
    }

    bool stream(const QByteArray &chunk, qint64 cap)
    {
        if (chunk.isEmpty())
            return true;
        qint64 sent = 0;
        qsizetype offset = 0;  // position inside chunk
        short events = POLLOUT | POLLIN;
        while (cap < 0 || sent < cap) {
            short revents = 0;
            if (waitFor(events, -1, &revents) != Wait::Ready)
                return false;
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                const qsizetype r = receiveOnce();
                if (r == -1 || (r == 0 && (revents & (POLLHUP | POLLERR))))
                    return false;  // the peer went away
                if (r == 0)
                    events = POLLOUT;  // half-closed: it may still read, so keep sending
                m_pending.clear();
            }
            if (!(revents & POLLOUT))
                continue;
            qint64 want = chunk.size() - offset;
            if (cap >= 0)
                want = std::min(want, cap - sent);
            const qsizetype n = writeSome(chunk.constData() + offset, want);
            if (n == -2)
                continue;
            if (n < 0)
                return false;
            sent += n;
            offset = (offset + n) % chunk.size();
        }
        return true;
    }

    int m_fd;
    int m_wakeFd;
    SSL *m_ssl;  // null: plain TCP
    bool m_handshakeFailed = false;
    std::function<void(const char *, qsizetype)> m_record;
    QByteArray m_pending;  // received but not yet consumed by readHead()
};

} // namespace

// ---------------------------------------------------------------------------------------------
// ScriptServer

struct ScriptServer::Worker
{
    std::thread thread;
    std::atomic<bool> done{false};
};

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
    if (m_acceptThread.joinable())
        return true;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int pipeFds[2] = {-1, -1};
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0
        || ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }

    {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
        m_connections = 0;
        m_finished = 0;
        m_handshakeFailures = 0;
    }
    m_listenFd = fd;
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    try {
        m_acceptThread = std::thread([this] { acceptLoop(); });
    } catch (...) {
        ::close(m_listenFd);
        ::close(m_wakeRead);
        ::close(m_wakeWrite);
        m_listenFd = m_wakeRead = m_wakeWrite = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    return true;
}

void ScriptServer::stop()
{
    if (!m_acceptThread.joinable())
        return;
    const char byte = 'x';
    while (::write(m_wakeWrite, &byte, 1) < 0 && errno == EINTR) {
    }
    m_acceptThread.join();  // the accept thread joins every connection thread before it ends
    ::close(m_listenFd);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    m_listenFd = m_wakeRead = m_wakeWrite = -1;
    m_port = 0;
    SSL_CTX_free(m_tls);
    m_tls = nullptr;
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}

bool ScriptServer::startTls(const QString &certChainFile, const QString &keyFile)
{
    if (m_acceptThread.joinable())
        return m_tls != nullptr;
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    if (!context)
        return false;
    // A client that closes without close_notify has just closed, as over plain TCP.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Writes behave like send(): partial writes, retried from wherever the data now is.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const QByteArray cert = certChainFile.toLocal8Bit();
    const QByteArray key = keyFile.toLocal8Bit();
    if (SSL_CTX_use_certificate_chain_file(context, cert.constData()) != 1
        || SSL_CTX_use_PrivateKey_file(context, key.constData(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key(context) != 1) {
        ERR_clear_error();
        SSL_CTX_free(context);
        return false;
    }
    m_tls = context;
    if (!start()) {
        SSL_CTX_free(m_tls);
        m_tls = nullptr;
        return false;
    }
    return true;
}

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

bool ScriptServer::waitFor(const std::atomic<int> &counter, int n, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    QCoreApplication *app = QCoreApplication::instance();
    const bool pumpEvents = app && QThread::currentThread() == app->thread();
    std::unique_lock lock(m_mutex);
    while (counter < n) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        if (pumpEvents) {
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

void ScriptServer::record(int index, const char *data, qsizetype size)
{
    std::lock_guard lock(m_mutex);
    m_requests[index].append(data, size);
}

void ScriptServer::reapWorkers(bool all)
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (all || (*it)->done) {
            (*it)->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void ScriptServer::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_wakeRead, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, 100);
        reapWorkers(false);
        if (n < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        if (n <= 0 || !fds[1].revents)
            continue;
        for (;;) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    ::poll(fds, 1, 10);  // out of resources: let connections finish first
                break;
            }
            int index = 0;
            Script script;
            {
                std::lock_guard lock(m_mutex);
                m_requests.append(QByteArray());
                index = int(m_requests.size() - 1);
                if (m_queue.empty()) {
                    script = m_default;
                } else {
                    script = m_queue.front();
                    m_queue.pop_front();
                }
                ++m_connections;
            }
            m_changed.notify_all();

            auto worker = std::make_unique<Worker>();
            Worker *w = worker.get();
            try {
                w->thread = std::thread([this, fd, index, script, w] {
                    runConnection(fd, index, script);
                    w->done = true;
                });
                m_workers.push_back(std::move(worker));
            } catch (...) {
                ::close(fd);
                {
                    std::lock_guard lock(m_mutex);
                    ++m_finished;
                }
                m_changed.notify_all();
            }
        }
    }
    reapWorkers(true);
}

void ScriptServer::runConnection(int fd, int index, Script script)
{
    SSL *ssl = m_tls ? SSL_new(m_tls) : nullptr;
    if (ssl)
        SSL_set_fd(ssl, fd);
    Connection connection(fd, m_wakeRead, ssl,
                          [this, index](const char *data, qsizetype size) { record(index, data, size); });
    if (m_tls && !ssl) {
        ::close(fd);  // out of memory: as good as a failed handshake
        ++m_handshakeFailures;
    } else {
        connection.run(script);
        if (connection.handshakeFailed())
            ++m_handshakeFailures;
    }
    SSL_free(ssl);
    {
        std::lock_guard lock(m_mutex);
        ++m_finished;
    }
    m_changed.notify_all();
}
