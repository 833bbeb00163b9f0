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
#include <poll.h>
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

namespace {

enum class Wait { Ready, Stopped, Timeout };

class Connection
{
public:
    Connection(int fd, int wakeFd, std::function<void(const char *, qsizetype)> record)
        : m_fd(fd), m_wakeFd(wakeFd), m_record(std::move(record))
    {
    }

    // Runs the script; always leaves the socket closed.
    void run(const Script &script)
    {
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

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

    // One recv(): >0 bytes recorded (and kept in m_pending), 0 peer closed, -1 error, -2 EAGAIN.
    qsizetype receiveOnce()
    {
        char buf[16384];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n > 0) {
            m_record(buf, n);
            m_pending.append(buf, n);
            return n;
        }
        if (n == 0)
            return 0;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return -2;
        return -1;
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
            const ssize_t n = ::send(m_fd, data + done, size_t(size - done), MSG_NOSIGNAL);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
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
            const ssize_t n = ::send(m_fd, chunk.constData() + offset, size_t(want), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                return false;
            }
            sent += n;
            offset = (offset + n) % chunk.size();
        }
        return true;
    }

    int m_fd;
    int m_wakeFd;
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
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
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
    Connection connection(fd, m_wakeRead,
                          [this, index](const char *data, qsizetype size) { record(index, data, size); });
    connection.run(script);
    {
        std::lock_guard lock(m_mutex);
        ++m_finished;
    }
    m_changed.notify_all();
}
