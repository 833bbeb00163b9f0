#include "service/client.h"

#include "curlloop.h"
#include "service/text.h"
#include "service/url.h"

#include <QElapsedTimer>
#include <QTimer>
#include <curl/curl.h>

namespace pelorin {

namespace {

const char kUserAgent[] = "User-Agent: Mozilla/3.0 (compatible; Indy Library)";
const char kContentType[] = "Content-Type: application/x-www-form-urlencoded";
const char kAccept[] = "Accept: text/html, */*";
// A short link answers what a browser would be shown: the page or the redirect to the item.
const char kBrowserUserAgent[] =
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
const char kPageAccept[] = "Accept: text/html,application/xhtml+xml,*/*;q=0.8";

curl_slist *Append(curl_slist *list, const QByteArray &line)
{
    return curl_slist_append(list, line.constData());
}

// The header lines in the order the service expects: Content-Type, Host, Accept, User-Agent and
// Cookie when one is given. libcurl puts its own Host line first; the empty "Host:" suppresses
// it, and the list then gives the order.
curl_slist *RequestHeaders(const QByteArray &host, const QByteArray &cookie)
{
    curl_slist *list = nullptr;
    for (const QByteArray &line : {QByteArray("Host:"), QByteArray(kContentType), "Host: " + host,
                                   QByteArray(kAccept), QByteArray(kUserAgent)})
        list = Append(list, line);
    if (!cookie.isEmpty())
        list = Append(list, "Cookie: " + cookie);
    return list;
}

// A short link's header lines: Host, User-Agent, Accept; never a cookie.
curl_slist *ShortLinkHeaders(const QByteArray &host)
{
    curl_slist *list = nullptr;
    for (const QByteArray &line : {QByteArray("Host:"), "Host: " + host, QByteArray(kBrowserUserAgent), QByteArray(kPageAccept)})
        list = Append(list, line);
    return list;
}

// How the connection is made and how long it may take.
void SetConnectionOptions(CURL *easy, const ServiceOptions &options, curl_slist *connectTo)
{
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    // A fresh connection for every request, closed afterwards: libcurl re-sends a request on a
    // reused connection that died, and no request may ever be sent twice.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A reply that trickles in, a byte now and then, fails like a silent one.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    // Removing a transfer whose host name is still being resolved would otherwise wait for the
    // resolver thread to end, blocking the event loop until the name server answers or gives up.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    if (connectTo)
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);
}

// Over TLS the certificate and the host name are always verified: libcurl's defaults, stated so
// that nothing else can weaken them. `caFile` adds a CA bundle to trust (tests).
void SetTlsOptions(CURL *easy, const QByteArray &caFile)
{
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
}

}  // namespace

struct ServiceClient::Request {
    ServiceClient *client = nullptr;
    QByteArray url;
    QList<QByteArray> parameters;  // set by the request's builder
    http::Url parts;
    bool guarded = false;
    QPointer<QObject> context;
    QMetaObject::Connection contextGone;
    Callback done;
    // A short link's GET (ShortLinkGet): its own headers, no cookies, its policy and limits.
    bool shortLink = false;
    RedirectPolicy policy;
    ShortLinkCallback shortLinkDone;
    QTimer deadline;  // a short link's: all of its hops
    qint64 maxBodyBytes = 0;
    // Of the first hop; every redirect must keep it (a short link's may go from http to https,
    // and from then on keeps that).
    QByteArray scheme;
    int redirects = 0;
    bool finished = false;
    bool refusedByGate = false;  // never sent: its target failed SetsOnlyItsOwnParameters
    bool refusedScheme = false;  // a redirect to another scheme, not made

    // The current hop.
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    curl_slist *connectTo = nullptr;
    QByteArray target, curlUrl;
    QByteArray body, location, contentType;
    QList<QByteArray> setCookies;
    bool interimBlock = false;  // the header block being read belongs to a 1xx status
    bool headDone = false;      // the final header block has ended: what follows is body or trailer
    bool tooLarge = false;
    char curlError[CURL_ERROR_SIZE] = {};  // libcurl's detail, e.g. why a certificate was refused
    // The read time-out: `readTimer` runs from the connection on; each arrival only notes its
    // time in `lastRead`, and a timer that fires early is set again for what is left. Restarting
    // the timer for every header line and body chunk would cost a call into the system's timer
    // service each (on Windows a window timer), thousands of times in one turn of the loop.
    QTimer readTimer;
    QElapsedTimer clock;
    qint64 lastRead = 0;

    // Something arrived, or the connection was made: the read time-out counts from now.
    void readActivity()
    {
        lastRead = clock.elapsed();
        if (!readTimer.isActive())
            readTimer.start(client->m_options.readTimeoutMs);
    }
    // How long the hop has gone without a byte.
    qint64 idleMs() const { return clock.elapsed() - lastRead; }

    // A reply's Set-Cookie headers beyond what the store holds: only the last ones count, as the
    // store itself keeps the newest. Bounds the work one reply gives the store at its end.
    void keepSetCookie(const QByteArray &value)
    {
        if (setCookies.size() >= CookieStore::kMaxCookies)
            setCookies.removeFirst();
        setCookies.append(value);
    }

    ~Request() { releaseHop(); }

    // Forgets what the previous hop left behind.
    void beginHop()
    {
        releaseHop();
        body.clear();
        location.clear();
        contentType.clear();
        setCookies.clear();
        interimBlock = false;
        headDone = false;
        tooLarge = false;
        curlError[0] = '\0';
    }

    // Reads the hop's URL into what goes on the wire. Empty when the hop may go ahead, else why not.
    QString aim()
    {
        if (!http::SplitUrl(url, &parts))
            return QStringLiteral("malformed URL");
        if (parts.scheme != "http" && parts.scheme != "https")
            return QStringLiteral("unsupported scheme %1").arg(QString::fromLatin1(parts.scheme));
        if (redirects == 0)
            scheme = parts.scheme;
        if (parts.scheme != scheme) {
            // No downgrade from TLS, and a plain service does not hand its requests to another
            // one. A short link on plain HTTP may lead on to TLS, and then stays there.
            if (!(shortLink && scheme == "http" && parts.scheme == "https")) {
                refusedScheme = true;
                return QStringLiteral("redirect from %1 to %2 refused")
                    .arg(QString::fromLatin1(scheme), QString::fromLatin1(parts.scheme));
            }
            scheme = parts.scheme;
        }
        target = http::RequestTarget(parts.target);
        if (redirects == 0 && !SetsOnlyItsOwnParameters(target, parameters)) {
            refusedByGate = true;
            return QStringLiteral("not sent: text in the request would set a parameter of the service");
        }
        curlUrl = scheme + "://" + parts.hostName + ':' + QByteArray::number(parts.port) + '/';
        return {};
    }

    bool overTls() const { return scheme == "https"; }

    // What goes on the wire: the request target and headers exactly as given, over HTTP/1.1, and
    // only in the request's scheme.
    void setRequestOptions()
    {
        curl_easy_setopt(easy, CURLOPT_URL, curlUrl.constData());
        curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, target.constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, scheme.constData());
    }

    // What comes back: the body, the headers, the moment of connecting and libcurl's detail of a
    // failure, all into this request.
    void setCallbacks()
    {
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curlError);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Request::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Request::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Request::onConnected);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    }

    void releaseHop()
    {
        if (easy)
            curl_easy_cleanup(easy);
        easy = nullptr;
        curl_slist_free_all(headers);
        headers = nullptr;
        curl_slist_free_all(connectTo);
        connectTo = nullptr;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *self)
    {
        auto *r = static_cast<Request *>(self);
        const size_t n = size * count;
        r->readActivity();
        if (r->body.size() + qint64(n) > r->maxBodyBytes) {
            r->tooLarge = true;
            return 0;  // makes libcurl stop the transfer
        }
        r->body.append(data, qsizetype(n));
        return n;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *self)
    {
        auto *r = static_cast<Request *>(self);
        const size_t n = size * count;
        r->readActivity();
        // Trailer fields of a chunked reply arrive here too, after the body: they count for nothing.
        if (r->headDone)
            return n;
        const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A new status block (after a 1xx one): forget the previous block's headers.
            r->location.clear();
            r->setCookies.clear();
            const QByteArray code = line.split(' ').value(1);
            r->interimBlock = code.size() == 3 && code.startsWith('1');
            return n;
        }
        if (line.isEmpty()) {
            r->headDone = !r->interimBlock;
            return n;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return n;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "location")
            r->location = value;
        else if (name == "content-type")
            r->contentType = value;
        else if (name == "set-cookie" || name == "set-cookie2")
            r->keepSetCookie(value);  // a short link's go nowhere (shortLinkHopFinished)
        return n;
    }

    static int onConnected(void *self, char *, char *, int, int)
    {
        // Connected: from now on the read time-out counts.
        static_cast<Request *>(self)->readActivity();
        return CURL_PREREQFUNC_OK;
    }
};

ServiceClient::ServiceClient(QObject *parent, ServiceOptions options)
    : QObject(parent), m_options(std::move(options)), m_loop(new CurlLoop(this))
{
}

ServiceClient::~ServiceClient()
{
    for (const auto &r : std::as_const(m_requests)) {
        r->finished = true;
        if (r->easy)
            m_loop->remove(r->easy);
        QObject::disconnect(r->contextGone);
    }
    m_requests.clear();
}

int ServiceClient::pending() const
{
    return int(m_requests.size());
}

std::shared_ptr<ServiceClient::Request> ServiceClient::track(const QByteArray &url, QObject *context)
{
    auto request = std::make_shared<Request>();
    request->client = this;
    request->url = url;
    request->guarded = context != nullptr;
    request->context = context;
    request->maxBodyBytes = m_options.maxBodyBytes;
    request->readTimer.setSingleShot(true);
    request->clock.start();
    std::weak_ptr<Request> weak = request;
    connect(&request->readTimer, &QTimer::timeout, this, [this, weak] {
        if (auto r = weak.lock()) {
            const qint64 idle = r->idleMs();
            if (idle < m_options.readTimeoutMs) {
                r->readTimer.start(int(m_options.readTimeoutMs - idle));
                return;
            }
            if (r->easy)
                m_loop->remove(r->easy);
            failNow(r, QStringLiteral("read time-out"), ShortLinkFailure::TimedOut);
        }
    });
    if (context) {
        // The requester went away: abandon the request and never call back.
        request->contextGone = connect(context, &QObject::destroyed, this, [this, weak] {
            if (auto r = weak.lock()) {
                r->finished = true;
                r->readTimer.stop();
                r->deadline.stop();
                if (r->easy)
                    m_loop->remove(r->easy);
                m_requests.removeOne(r);
                emit pendingChanged(pending());
            }
        });
    }
    return request;
}

void ServiceClient::ServiceGet(const ServiceRequest &serviceRequest, QObject *context, Callback done)
{
    auto request = track(serviceRequest.url, context);
    request->parameters = serviceRequest.parameters;
    request->done = std::move(done);
    m_requests.append(request);
    emit pendingChanged(pending());
    startHop(request);
}

void ServiceClient::ShortLinkGet(const QByteArray &url, RedirectPolicy follow, QObject *context, ShortLinkCallback done)
{
    auto request = track(url, context);
    request->shortLink = true;
    request->policy = std::move(follow);
    request->shortLinkDone = std::move(done);
    request->maxBodyBytes = m_options.shortLinkMaxBodyBytes;
    request->deadline.setSingleShot(true);
    request->deadline.setTimerType(Qt::PreciseTimer);  // a coarse one may end it 5 % early
    std::weak_ptr<Request> weak = request;
    connect(&request->deadline, &QTimer::timeout, this, [this, weak] {
        if (auto r = weak.lock()) {
            if (r->easy)
                m_loop->remove(r->easy);
            failNow(r, QStringLiteral("no answer within %1 ms").arg(m_options.shortLinkTotalMs),
                    ShortLinkFailure::TimedOut);
        }
    });
    request->deadline.start(m_options.shortLinkTotalMs);
    m_requests.append(request);
    emit pendingChanged(pending());
    startHop(request);
}

void ServiceClient::startHop(const std::shared_ptr<Request> &r)
{
    r->beginHop();
    const QString refused = r->aim();
    if (!refused.isEmpty()) {
        failSoon(r, refused);
        return;
    }
    r->easy = curl_easy_init();
    if (!r->easy) {
        failSoon(r, QStringLiteral("out of resources"));
        return;
    }
    if (r->shortLink) {
        r->headers = ShortLinkHeaders(r->parts.host);
    } else {
        const QByteArray cookie =
            m_cookies.headerFor(r->parts.hostName, r->target, QDateTime::currentDateTimeUtc(), r->overTls());
        r->headers = RequestHeaders(r->parts.host, cookie);
    }
    for (const QByteArray &entry : std::as_const(m_options.connectTo))
        r->connectTo = Append(r->connectTo, entry);
    r->setRequestOptions();
    SetConnectionOptions(r->easy, m_options, r->connectTo);
    if (r->overTls())
        SetTlsOptions(r->easy, m_options.caFile);
    r->setCallbacks();

    std::weak_ptr<Request> weak = r;
    m_loop->add(r->easy, [this, weak, easy = r->easy](CURLcode result, long status) {
        auto request = weak.lock();
        if (!request || request->finished || request->easy != easy)
            return;
        if (request->shortLink)
            shortLinkHopFinished(request, int(result), status);
        else
            hopFinished(request, int(result), status);
    });
}

void ServiceClient::failSoon(const std::shared_ptr<Request> &r, const QString &why)
{
    const bool refused = r->refusedScheme || r->refusedByGate;
    const ShortLinkFailure failure = refused ? ShortLinkFailure::Refused : ShortLinkFailure::Network;
    QMetaObject::invokeMethod(this, [this, r, why, failure] { failNow(r, why, failure); }, Qt::QueuedConnection);
}

void ServiceClient::failNow(const std::shared_ptr<Request> &r, const QString &why, ShortLinkFailure failure)
{
    if (r->shortLink)
        finishShortLink(r, ShortLinkReply{false, {}, {}, why, failure});
    else
        finish(r, ServiceReply{false, {}, why, r->refusedByGate});
}

void ServiceClient::hopFinished(const std::shared_ptr<Request> &r, int curlCode, long status)
{
    r->readTimer.stop();
    for (const QByteArray &value : std::as_const(r->setCookies))
        m_cookies.receive(value, r->parts.hostName, r->target);
    if (r->tooLarge) {
        finish(r, ServiceReply{false, {}, QStringLiteral("reply larger than %1 bytes").arg(m_options.maxBodyBytes)});
        return;
    }
    if (curlCode != CURLE_OK) {
        const QString detail = QString::fromUtf8(r->curlError);
        finish(r, ServiceReply{false, {},
                               detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode))) : detail});
        return;
    }
    const bool redirect = (status >= 300 && status < 400 && status != 304) || !r->location.isEmpty();
    if (redirect) {
        if (r->redirects >= m_options.maxRedirects) {
            finish(r, ServiceReply{true, QString(), {}});
            return;
        }
        if (r->location.isEmpty()) {
            finish(r, ServiceReply{false, {}, QStringLiteral("redirect without Location")});
            return;
        }
        ++r->redirects;
        r->url = http::ResolveLocation(r->url, r->location);
        startHop(r);
        return;
    }
    if (status >= 200 && status < 300) {
        finish(r, ServiceReply{true, DecodeReply(r->body), {}});
        return;
    }
    finish(r, ServiceReply{false, {}, QStringLiteral("HTTP status %1").arg(status)});
}

void ServiceClient::shortLinkHopFinished(const std::shared_ptr<Request> &r, int curlCode, long status)
{
    r->readTimer.stop();
    if (r->tooLarge) {
        r->body.clear();
        failNow(r, QStringLiteral("reply larger than %1 bytes").arg(r->maxBodyBytes), ShortLinkFailure::TooLarge);
        return;
    }
    if (curlCode != CURLE_OK) {
        const QString detail = QString::fromUtf8(r->curlError);
        failNow(r, detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode))) : detail,
                ShortLinkFailure::Network);
        return;
    }
    if (status >= 200 && status < 300) {
        finishShortLink(r, ShortLinkReply{true, {}, DecodePage(r->body, r->contentType), {}});
        return;
    }
    // As a browser goes: a Location counts on a redirect status only.
    if (status < 300 || status >= 400 || status == 304) {
        failNow(r, QStringLiteral("HTTP status %1").arg(status), ShortLinkFailure::Network);
        return;
    }
    if (r->location.isEmpty()) {
        failNow(r, QStringLiteral("redirect without Location"), ShortLinkFailure::Network);
        return;
    }
    const QByteArray next = http::ResolveLocation(r->url, r->location);
    const QString nextText = QString::fromUtf8(next);
    const RedirectVerdict verdict = r->policy ? r->policy(nextText) : RedirectVerdict::Refuse;
    if (r->finished)  // the policy's caller went away meanwhile
        return;
    switch (verdict) {
    case RedirectVerdict::Answer:
        finishShortLink(r, ShortLinkReply{true, nextText, {}, {}});
        return;
    case RedirectVerdict::Refuse:
        failNow(r, QStringLiteral("redirect to %1 refused").arg(nextText), ShortLinkFailure::Refused);
        return;
    case RedirectVerdict::Follow:
        break;
    }
    if (r->redirects >= m_options.shortLinkMaxRedirects) {
        failNow(r, QStringLiteral("more than %1 redirects").arg(m_options.shortLinkMaxRedirects),
                ShortLinkFailure::TooManyRedirects);
        return;
    }
    ++r->redirects;
    r->url = next;
    startHop(r);
}

bool ServiceClient::close(const std::shared_ptr<Request> &r)
{
    if (r->finished)
        return false;
    r->finished = true;
    r->readTimer.stop();
    r->deadline.stop();
    r->releaseHop();
    QObject::disconnect(r->contextGone);
    m_requests.removeOne(r);
    emit pendingChanged(pending());
    return !(r->guarded && !r->context);
}

void ServiceClient::finish(const std::shared_ptr<Request> &r, ServiceReply reply)
{
    if (!close(r))
        return;
    auto done = std::move(r->done);
    if (done)
        done(reply);
}

void ServiceClient::finishShortLink(const std::shared_ptr<Request> &r, ShortLinkReply reply)
{
    if (!close(r))
        return;
    auto done = std::move(r->shortLinkDone);
    if (done)
        done(reply);
}

}  // namespace pelorin
