#include "server.h"

#include "router.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <chrono>
#include <iostream>
#include <optional>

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

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::shared_ptr<Server::Handler> handler,
            std::shared_ptr<int> connections)
        : m_stream(std::move(socket)), m_handler(std::move(handler)),
          m_connections(std::move(connections))
    {
        ++*m_connections;
    }
    ~Session() { --*m_connections; }

    void Start() { Read(); }

private:
    void Read()
    {
        m_parser.emplace();
        m_parser->header_limit(Server::kHeaderLimit);
        m_parser->body_limit(Server::kBodyLimit);
        m_stream.expires_after(std::chrono::seconds(Server::kIdleSeconds));
        http::async_read(m_stream, m_buffer, *m_parser,
                         beast::bind_front_handler(&Session::OnRead, shared_from_this()));
    }

    void OnRead(beast::error_code ec, std::size_t)
    {
        if (ec == http::error::end_of_stream || ec == http::error::partial_message
            || ec == beast::error::timeout || ec == net::error::operation_aborted
            || ec == net::error::connection_reset || ec == net::error::eof) {
            Close();
            return;
        }
        if (ec) {
            // Anything the parser refused (bad request line, a header or body over the limit,
            // bytes that cannot stand in a target): answer 400 and end the connection.
            std::cerr << "400 unreadable request: " << ec.message() << '\n';
            Send(Reply{400, "text/plain; charset=utf-8", "bad request\n", {}}, 11, false);
            return;
        }
        const auto &request = m_parser->get();
        const std::string_view method(request.method_string().data(), request.method_string().size());
        const std::string_view target(request.target().data(), request.target().size());
        Reply reply = (*m_handler)(method, target);
        std::cerr << reply.status << ' ' << Describe(method, target);
        if (!reply.note.empty())
            std::cerr << " (" << reply.note << ')';
        std::cerr << '\n';
        // Refused requests end the connection: nothing after them is trusted.
        const bool keepAlive = request.keep_alive() && reply.status < 400;
        Send(std::move(reply), request.version(), keepAlive);
    }

    void Send(Reply reply, unsigned version, bool keepAlive)
    {
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(reply.status), version);
        response->set(http::field::server, "pelorin-demo-service");
        response->set(http::field::content_type, reply.contentType);
        response->body() = std::move(reply.body);
        response->keep_alive(keepAlive);
        response->prepare_payload();
        m_stream.expires_after(std::chrono::seconds(Server::kIdleSeconds));
        http::async_write(m_stream, *response,
                          [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                              if (ec || !response->keep_alive()) {
                                  self->Close();
                                  return;
                              }
                              self->Read();
                          });
    }

    // Ends the connection after our last reply. Closing with unread request bytes still queued
    // would make the kernel send a reset, which can destroy the reply before the client reads
    // it; so stop sending, then drain what the client still sends for a short while.
    void Close()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(std::chrono::seconds(2));
        Drain();
    }

    void Drain()
    {
        m_stream.async_read_some(net::buffer(m_scratch),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (ec) {
                                         self->m_stream.close();
                                         return;
                                     }
                                     self->Drain();
                                 });
    }

    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer{Server::kHeaderLimit + Server::kBodyLimit};
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::array<char, 4096> m_scratch{};
    std::shared_ptr<Server::Handler> m_handler;
    std::shared_ptr<int> m_connections;
};

}  // namespace

Server::Server(net::io_context &io, std::uint16_t port)
    : m_io(io), m_acceptor(io), m_retry(io), m_connections(std::make_shared<int>(0))
{
    const tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(net::socket_base::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(net::socket_base::max_listen_connections);
}

std::uint16_t Server::port() const
{
    return m_acceptor.local_endpoint().port();
}

void Server::Start(Handler handler)
{
    m_handler = std::make_shared<Handler>(std::move(handler));
    Accept();
}

void Server::Stop()
{
    beast::error_code ignored;
    m_acceptor.close(ignored);
    m_retry.cancel();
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
        if (*m_connections >= kMaxConnections) {
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            std::make_shared<Session>(std::move(socket), m_handler, m_connections)->Start();
        }
        Accept();
    });
}

}  // namespace demo
