#include "server.h"

#include "router.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <array>
#include <chrono>
#include <iostream>
#include <optional>
#include <type_traits>
#include <unordered_set>

namespace demo {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

// Log lines name the path and the action only: queries carry passwords and accounts.
std::string Describe(std::string_view method, std::string_view target)
{
    std::string out(method.substr(0, 16));
    out += ' ';
    std::string_view path = target.substr(0, target.find('?'));
    std::string_view action;
    if (const size_t at = target.find("?action="); at != std::string_view::npos) {
        action = target.substr(at + 8);
        action = action.substr(0, action.find('&'));
    }
    for (const char c : path.substr(0, 64))
        out += (c > 0x20 && c < 0x7F) ? c : '?';
    if (!action.empty()) {
        out += " action=";
        for (const char c : action.substr(0, 32))
            out += (c > 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

}  // namespace

// A connection as the server's table sees it.
class Connection {
public:
    virtual ~Connection() = default;
    // Closes the connection at once, to make room for a new one.
    virtual void Evict() = 0;

    // True from a complete request until its reply has been sent.
    bool answering = false;
    // Since when the connection has been waiting for a request head (or, once it is being
    // closed, for the client to go).
    std::chrono::steady_clock::time_point waitingSince = std::chrono::steady_clock::now();
};

// Failed TLS handshakes cost the log at most a line a second, however many arrive: the first
// after a quiet second is written at once; the ones after it are counted and written, with the
// last reason, when the second is over (or when the server stops).
class HandshakeFailureLog {
public:
    explicit HandshakeFailureLog(net::io_context &io) : m_timer(io) {}

    void Add(const std::string &reason)
    {
        if (m_quiet) {
            Write(1, reason);
            m_quiet = false;
            Wait();
            return;
        }
        ++m_count;
        m_lastReason = reason;
    }

    // Writes what is counted and not yet written.
    void Flush()
    {
        m_timer.cancel();
        if (m_count > 0)
            Write(m_count, m_lastReason);
        m_count = 0;
        m_quiet = true;
    }

private:
    static void Write(long long count, const std::string &reason)
    {
        std::cerr << "TLS handshake failed";
        if (count > 1)
            std::cerr << " (" << count << " in the last second)";
        std::cerr << ": " << reason << '\n';
    }

    void Wait()
    {
        m_timer.expires_after(std::chrono::seconds(1));
        m_timer.async_wait([this](beast::error_code ec) {
            if (ec)
                return;  // cancelled: stopped, or the log is gone
            if (m_count == 0) {
                m_quiet = true;
                return;
            }
            Write(m_count, m_lastReason);
            m_count = 0;
            Wait();
        });
    }

    net::steady_timer m_timer;
    bool m_quiet = true;  // no line written in the last second
    long long m_count = 0;  // failed since the last line
    std::string m_lastReason;
};

// Shared by the server and its connections; only ever touched on the I/O thread.
struct ServerState {
    explicit ServerState(net::io_context &io) : handshakeFailures(io) {}

    Server::Handler handler;
    ServerOptions options;
    std::unordered_set<Connection *> open;  // every connection that counts against the cap
    HandshakeFailureLog handshakeFailures;
};

namespace {

// Closes the connection that has waited longest without a complete request head; false when
// every connection is being answered.
bool MakeRoom(ServerState &state)
{
    Connection *oldest = nullptr;
    for (Connection *c : state.open) {
        if (!c->answering && (!oldest || c->waitingSince < oldest->waitingSince))
            oldest = c;
    }
    if (!oldest)
        return false;
    oldest->Evict();
    return true;
}

// One connection, over plain TCP (beast::tcp_stream) or TLS (beast::ssl_stream of one).
template <class Stream>
class Session : public Connection, public std::enable_shared_from_this<Session<Stream>> {
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

public:
    // `args`: the accepted socket, and for TLS the context.
    template <class... Args>
    explicit Session(std::shared_ptr<ServerState> state, Args &&...args)
        : m_stream(std::forward<Args>(args)...), m_state(std::move(state))
    {
        m_state->open.insert(this);
    }
    ~Session() override { m_state->open.erase(this); }

    void Start()
    {
        if constexpr (kTls) {
            // The handshake is part of the wait for the first request head.
            Tcp().expires_after(m_state->options.headTimeout);
            m_stream.async_handshake(net::ssl::stream_base::server,
                                     [self = this->shared_from_this()](beast::error_code ec) {
                                         if (ec) {
                                             if (ec != net::error::operation_aborted)
                                                 self->m_state->handshakeFailures.Add(ec.message());
                                             self->Tcp().close();
                                             return;
                                         }
                                         self->m_secured = true;
                                         self->Read();
                                     });
        } else {
            Read();
        }
    }

    void Evict() override
    {
        m_state->open.erase(this);
        Tcp().close();  // the pending operation ends with operation_aborted
    }

private:
    beast::tcp_stream &Tcp() { return beast::get_lowest_layer(m_stream); }

    void Read()
    {
        answering = false;
        waitingSince = std::chrono::steady_clock::now();
        m_parser.emplace();
        m_parser->header_limit(Server::kHeaderLimit);
        m_parser->body_limit(Server::kBodyLimit);
        Tcp().expires_after(m_state->options.headTimeout);
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                beast::bind_front_handler(&Session::OnHead, this->shared_from_this()));
    }

    void OnHead(beast::error_code ec, std::size_t)
    {
        if (ec)
            return Fail(ec);
        // A transfer coding that does not end in chunked leaves the body's length unknown, so
        // what follows the head cannot be told apart from a next request.
        if (m_parser->get().count(http::field::transfer_encoding) != 0 && !m_parser->chunked()) {
            std::cerr << "400 unreadable request: transfer coding other than chunked\n";
            return Refuse();
        }
        if (m_parser->is_done())
            return OnRequest();
        Tcp().expires_after(std::chrono::seconds(Server::kIdleSeconds));
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                             if (error)
                                 return self->Fail(error);
                             self->OnRequest();
                         });
    }

    void Fail(beast::error_code ec)
    {
        if (ec == http::error::end_of_stream || ec == http::error::partial_message
            || ec == beast::error::timeout || ec == net::error::operation_aborted
            || ec == net::error::connection_reset || ec == net::error::eof
            || ec == net::ssl::error::stream_truncated) {
            Close();
            return;
        }
        // Anything the parser refused (bad request line, a header or body over the limit, bytes
        // that cannot stand in a target): answer 400 and end the connection.
        std::cerr << "400 unreadable request: " << ec.message() << '\n';
        Refuse();
    }

    void Refuse()
    {
        answering = true;
        Send(Reply{400, "text/plain; charset=utf-8", "bad request\n", {}}, 11, false);
    }

    void OnRequest()
    {
        answering = true;
        const auto &request = m_parser->get();
        const std::string_view method(request.method_string().data(), request.method_string().size());
        const std::string_view target(request.target().data(), request.target().size());
        const bool wantsKeepAlive = request.keep_alive();
        m_state->handler(method, target,
                         [self = this->shared_from_this(), what = Describe(method, target),
                          version = request.version(), wantsKeepAlive](Reply reply) {
                             std::cerr << reply.status << ' ' << what;
                             if (!reply.note.empty())
                                 std::cerr << " (" << reply.note << ')';
                             std::cerr << '\n';
                             // Refused requests end the connection: nothing after them is trusted.
                             const bool keepAlive = wantsKeepAlive && reply.status < 400;
                             self->Send(std::move(reply), version, keepAlive);
                         });
    }

    void Send(Reply reply, unsigned version, bool keepAlive)
    {
        if (!Tcp().socket().is_open())
            return;  // evicted while the reply was being made (never while answering, but safe)
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(reply.status), version);
        response->set(http::field::server, "pelorin-demo-service");
        response->set(http::field::content_type, reply.contentType);
        if (!reply.location.empty())
            response->set(http::field::location, reply.location);
        response->body() = std::move(reply.body);
        response->keep_alive(keepAlive);
        response->prepare_payload();
        Tcp().expires_after(std::chrono::seconds(Server::kIdleSeconds));
        http::async_write(m_stream, *response,
                          [self = this->shared_from_this(), response](beast::error_code ec, std::size_t) {
                              if (ec || !response->keep_alive()) {
                                  self->Close();
                                  return;
                              }
                              self->Read();
                          });
    }

    // Ends the connection after our last reply: over TLS with a close_notify first (waiting for
    // the client's for at most 2 s), then on the TCP level.
    void Close()
    {
        answering = false;
        waitingSince = std::chrono::steady_clock::now();
        if (!Tcp().socket().is_open())
            return;  // timed out or evicted: already closed
        if constexpr (kTls) {
            if (m_secured) {
                m_secured = false;
                Tcp().expires_after(std::chrono::seconds(2));
                m_stream.async_shutdown(
                    [self = this->shared_from_this()](beast::error_code) { self->CloseTcp(); });
                return;
            }
        }
        CloseTcp();
    }

    // Closing with unread request bytes still queued would make the kernel send a reset, which
    // can destroy the reply before the client reads it; so stop sending, then drain what the
    // client still sends for a short while.
    void CloseTcp()
    {
        if (!Tcp().socket().is_open())
            return;
        beast::error_code ignored;
        Tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
        Tcp().expires_after(std::chrono::seconds(2));
        Drain();
    }

    void Drain()
    {
        Tcp().async_read_some(net::buffer(m_scratch),
                              [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (ec) {
                                      self->Tcp().close();
                                      return;
                                  }
                                  self->Drain();
                              });
    }

    Stream m_stream;
    bool m_secured = false;  // TLS: handshake done, no close_notify sent yet
    beast::flat_buffer m_buffer{Server::kHeaderLimit + Server::kBodyLimit};
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::array<char, 4096> m_scratch{};
    std::shared_ptr<ServerState> m_state;
};

}  // namespace

Server::Server(net::io_context &io, std::uint16_t port, ServerOptions options)
    : m_io(io), m_acceptor(io), m_retry(io), m_state(std::make_shared<ServerState>(io))
{
    m_state->options = options;
    const tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(net::socket_base::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(net::socket_base::max_listen_connections);
}

Server::~Server() = default;

std::uint16_t Server::port() const
{
    return m_acceptor.local_endpoint().port();
}

void Server::Start(Handler handler)
{
    m_state->handler = std::move(handler);
    Accept();
}

void Server::Stop()
{
    beast::error_code ignored;
    m_acceptor.close(ignored);
    m_retry.cancel();
    m_state->handshakeFailures.Flush();
}

void Server::Accept()
{
    m_acceptor.async_accept(m_io, [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !m_acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors and the like: wait a moment rather than spin.
            std::cerr << "accept failed: " << ec.message() << '\n';
            m_retry.expires_after(std::chrono::milliseconds(200));
            m_retry.async_wait([this](beast::error_code waitError) {
                if (!waitError)
                    Accept();
            });
            return;
        }
        if (m_state->open.size() >= static_cast<std::size_t>(kMaxConnections) && !MakeRoom(*m_state)) {
            beast::error_code ignored;
            socket.close(ignored);  // every connection is being answered
        } else {
            if (m_state->options.tls) {
                std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
                    m_state, std::move(socket), *m_state->options.tls)
                    ->Start();
            } else {
                std::make_shared<Session<beast::tcp_stream>>(m_state, std::move(socket))->Start();
            }
        }
        Accept();
    });
}

}  // namespace demo
