/*
 * Runs libcurl transfers inside the Qt event loop. libcurl says which sockets and which time-out
 * it wants through two static callbacks, which set up the notifiers and the timer; when one of
 * those fires, act hands the event back to libcurl and then collects whatever finished. These
 * steps share the socket and completion maps without a lock, so an instance must be used from the
 * thread of its event loop.
 */
#include "curlloop.h"

#include <QSocketNotifier>

namespace pelorin {

CurlLoop::CurlLoop(QObject *parent) : QObject(parent)
{
    // A function-local static, so libcurl's global set-up runs once per process, before the first
    // multi handle is made, however many loops are created.
    static const bool globalInit = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)globalInit;
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlLoop::socketCallback);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlLoop::timerCallback);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
}

CurlLoop::~CurlLoop()
{
    // The handles leave while m_sockets and the multi handle still exist, because libcurl may call
    // socketCallback during removal. The easy handles themselves are not freed here.
    const auto easies = m_done.keys();
    for (CURL *easy : easies)
        curl_multi_remove_handle(m_multi, easy);
    m_done.clear();
    for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it) {
        delete it->read;
        delete it->write;
    }
    m_sockets.clear();
    curl_multi_cleanup(m_multi);
}

void CurlLoop::add(CURL *easy, Done done)
{
    m_done.insert(easy, std::move(done));
    curl_multi_add_handle(m_multi, easy);  // arms the timer through timerCallback
}

void CurlLoop::remove(CURL *easy)
{
    // The m_done entry marks a handle that is still in the multi, so one that has already finished
    // is not taken out twice.
    if (m_done.remove(easy))
        curl_multi_remove_handle(m_multi, easy);
}

int CurlLoop::socketCallback(CURL *, curl_socket_t fd, int what, void *loop, void *)
{
    auto *self = static_cast<CurlLoop *>(loop);
    if (what == CURL_POLL_REMOVE)
        self->unwatch(fd);
    else
        self->watch(fd, what);
    return 0;
}

int CurlLoop::timerCallback(CURLM *, long timeoutMs, void *loop)
{
    auto *self = static_cast<CurlLoop *>(loop);
    // A negative value means libcurl wants no time-out. Zero makes the timer fire on a later pass
    // of the event loop, outside this callback, where libcurl may be called again.
    if (timeoutMs < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(int(timeoutMs > INT_MAX ? INT_MAX : timeoutMs));
    return 0;
}

void CurlLoop::watch(curl_socket_t fd, int what)
{
    // operator[] adds a pair of null pointers for a new descriptor. Both notifiers are created
    // together, so testing read covers write too.
    Sockets &s = m_sockets[fd];
    if (!s.read) {
        s.read = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(s.read, &QSocketNotifier::activated, this,
                [this, fd](QSocketDescriptor, QSocketNotifier::Type) { act(fd, CURL_CSELECT_IN); });
        s.write = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
        connect(s.write, &QSocketNotifier::activated, this,
                [this, fd](QSocketDescriptor, QSocketNotifier::Type) { act(fd, CURL_CSELECT_OUT); });
    }
    s.read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    // Only when libcurl asks for it: an always-enabled write notifier would spin the loop.
    s.write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlLoop::unwatch(curl_socket_t fd)
{
    // May run inside this very notifier's activated(): disable now, delete later, and forget the
    // descriptor at once because its number can be reused by the next socket.
    const auto it = m_sockets.find(fd);
    if (it == m_sockets.end())
        return;
    for (QSocketNotifier *n : {it->read, it->write}) {
        n->setEnabled(false);
        n->disconnect(this);
        n->deleteLater();
    }
    m_sockets.erase(it);
}

void CurlLoop::act(curl_socket_t fd, int events)
{
    int running = 0;
    curl_multi_socket_action(m_multi, fd, events, &running);
    collectFinished();
}

void CurlLoop::collectFinished()
{
    int queued = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &queued)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        CURL *easy = msg->easy_handle;
        // Copied now, because curl_multi_remove_handle below invalidates msg.
        const CURLcode result = msg->data.result;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        auto it = m_done.find(easy);
        if (it == m_done.end())
            continue;
        // Moved out first, since erase destroys the stored function.
        Done done = std::move(it.value());
        m_done.erase(it);
        curl_multi_remove_handle(m_multi, easy);
        // Queued, so that a completion that opens a modal box never re-enters libcurl from here.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), result, status] { done(result, status); }, Qt::QueuedConnection);
    }
}

}  // namespace pelorin
