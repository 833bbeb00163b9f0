#pragma once
// ServiceGet: one request to the rebate service, end to end, without blocking the event loop.
//
// The request line and headers are exactly what the service expects:
//   GET <target> HTTP/1.1
//   Content-Type: application/x-www-form-urlencoded
//   Host: <host>
//   Accept: text/html, */*
//   User-Agent: Mozilla/3.0 (compatible; Indy Library)
//   Cookie: ...            (only when a stored cookie matches)
// Every request uses a fresh connection that is closed afterwards, so nothing is ever re-sent.
// Redirects, cookies, time-outs and the body limit are handled here, not by libcurl.
//
// The same bytes travel over plain HTTP or over TLS ("https://" URLs). A request keeps the scheme
// it started with: a redirect to the other scheme fails, so nothing meant for TLS is ever sent in
// the clear. Over TLS the server's certificate and host name are always verified; there is no
// way to switch that off, only `ServiceOptions::caFile` to trust a further CA bundle (tests).
//
// ShortLinkGet: one GET of a marketplace short link on the same event loop, connection rules and
// TLS checks, with tighter limits, headers of its own and no cookies at all (see below).
#include "service/cookies.h"
#include "service/request.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace pelorin {

class CurlLoop;

struct ServiceReply {
    bool ok = false;
    QString text;   // the decoded reply (ok)
    QString error;  // what went wrong (not ok), for diagnostics; users see the network message
    // Not sent at all (not ok): the shopper's text in it would have set one of the service's
    // parameters (SetsOnlyItsOwnParameters). Users see what to check, not the network message.
    bool refused = false;
};

// What a redirect of a short link leads to, as the caller's policy judges its Location.
enum class RedirectVerdict {
    Answer,  // the Location is what the short link names: stop and report it, never fetch it
    Follow,  // fetch it
    Refuse,  // fail, never fetch it
};
// Given a redirect's Location, resolved against the address that sent it.
using RedirectPolicy = std::function<RedirectVerdict(const QString &location)>;

enum class ShortLinkFailure {
    None,
    Network,           // no connection, a broken or refused reply, an HTTP error status
    Refused,           // a redirect the policy refused, one from https to http, or not sent at all
    TooManyRedirects,  // more than ServiceOptions::shortLinkMaxRedirects to follow
    TooLarge,          // a body over ServiceOptions::shortLinkMaxBodyBytes
    TimedOut,          // not done within ServiceOptions::shortLinkTotalMs
};

struct ShortLinkReply {
    bool ok = false;
    QString location;  // ok: the Location the policy took as the answer (absolute); else empty
    QString text;      // ok without a location: the page, decoded (DecodePage)
    QString error;     // not ok: what went wrong, for diagnostics
    ShortLinkFailure failure = ShortLinkFailure::None;
};

struct ServiceOptions {
    int connectTimeoutMs = 120000;
    int readTimeoutMs = 60000;              // no byte for this long fails the request
    // A reply that trickles in slower than this for this long fails too (a byte now and then
    // would otherwise keep the read time-out from ever firing).
    long lowSpeedBytesPerSecond = 1;
    long lowSpeedSeconds = 60;
    qint64 maxBodyBytes = 16 * 1024 * 1024; // a larger body fails the request
    int maxRedirects = 14;                  // one more ends the request with an empty reply
    // Extra libcurl CONNECT_TO entries ("host:port:connect-host:connect-port"), so tests can
    // keep real host names and still reach a loopback server.
    QList<QByteArray> connectTo;
    // A PEM bundle of CAs that libcurl trusts in place of its default bundle file (the system's
    // CA directory stays in use). Empty: the system's trust store. Verification stays on either way.
    QByteArray caFile;
    // A short link's GET: all of it, connecting included, within this time; no larger body;
    // no more redirects followed.
    int shortLinkTotalMs = 5000;
    qint64 shortLinkMaxBodyBytes = 512 * 1024;
    int shortLinkMaxRedirects = 5;
};

class ServiceClient : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const ServiceReply &)>;
    using ShortLinkCallback = std::function<void(const ShortLinkReply &)>;

    explicit ServiceClient(QObject *parent = nullptr, ServiceOptions options = {});
    ~ServiceClient() override;

    // Starts a GET of `request.url` ("http[s]://host[:port]/path?query", the bytes as composed)
    // and returns at once. `done` is called exactly once, from the event loop, with the reply or
    // the failure, unless `context` is destroyed first: then the request is abandoned and `done`
    // never runs. The request target, as it would go on the wire, must pass
    // SetsOnlyItsOwnParameters with `request.parameters`; otherwise nothing is sent and the reply
    // is `refused`. The targets of the service's redirects are the service's own and go as given.
    void ServiceGet(const ServiceRequest &request, QObject *context, Callback done);

    // Starts a GET of the short link `url` ("http[s]://host[:port]/path?query") and returns at
    // once; `done` is called as for ServiceGet. Sent: the request line with the URL's path and
    // query, Host, a browser's User-Agent and Accept, nothing else: no cookie (the service's are
    // neither sent nor touched, and the short-link host's are not kept). Each redirect's Location
    // goes to `follow`: the answer, followed (never from https to http) or refused. A 2xx reply's
    // body is the answer. Limits: ServiceOptions' shortLink* fields. A URL whose query names one
    // of the service's parameters (SetsOnlyItsOwnParameters) is not sent: Refused.
    void ShortLinkGet(const QByteArray &url, RedirectPolicy follow, QObject *context, ShortLinkCallback done);

    // Requests started and not yet completed.
    int pending() const;

signals:
    // pending() changed: a request started, completed or was abandoned.
    void pendingChanged(int pending);

private:
    struct Request;
    std::shared_ptr<Request> track(const QByteArray &url, QObject *context);
    void startHop(const std::shared_ptr<Request> &request);
    // Fails the request from the event loop, never from inside the call that started it.
    void failSoon(const std::shared_ptr<Request> &request, const QString &why);
    // `failure` says why to a short link's caller.
    void failNow(const std::shared_ptr<Request> &request, const QString &why, ShortLinkFailure failure);
    void hopFinished(const std::shared_ptr<Request> &request, int curlCode, long status);
    void shortLinkHopFinished(const std::shared_ptr<Request> &request, int curlCode, long status);
    void finish(const std::shared_ptr<Request> &request, ServiceReply reply);
    void finishShortLink(const std::shared_ptr<Request> &request, ShortLinkReply reply);
    // Ends the request's bookkeeping; true when its caller is to be told.
    bool close(const std::shared_ptr<Request> &request);

    ServiceOptions m_options;
    CookieStore m_cookies;
    CurlLoop *m_loop;
    QList<std::shared_ptr<Request>> m_requests;
};
}  // namespace pelorin
