#pragma once
// libcurl's multi interface driven by the Qt event loop: one QTimer for libcurl's time-outs and
// a read and a write QSocketNotifier per socket. The only code that touches curl_multi.
#include <QHash>
#include <QObject>
#include <QTimer>
#include <curl/curl.h>
#include <functional>

class QSocketNotifier;

namespace pelorin {

class CurlLoop : public QObject {
    Q_OBJECT
public:
    // Called once per transfer, from the event loop (never from inside libcurl), with the
    // transfer's result code and HTTP status.
    using Done = std::function<void(CURLcode result, long status)>;

    explicit CurlLoop(QObject *parent = nullptr);
    ~CurlLoop() override;

    void add(CURL *easy, Done done);
    // Stops a transfer without calling its Done.
    void remove(CURL *easy);
    int transfers() const { return int(m_done.size()); }

private:
    struct Sockets {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };
    static int socketCallback(CURL *easy, curl_socket_t fd, int what, void *loop, void *);
    static int timerCallback(CURLM *multi, long timeoutMs, void *loop);
    void watch(curl_socket_t fd, int what);
    void unwatch(curl_socket_t fd);
    void act(curl_socket_t fd, int events);
    void collectFinished();

    CURLM *m_multi = nullptr;
    QTimer m_timer;
    QHash<curl_socket_t, Sockets> m_sockets;
    QHash<CURL *, Done> m_done;
};

}  // namespace pelorin
