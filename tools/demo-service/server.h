#pragma once
// The HTTP side: accepts loopback connections and serves each with Boost.Beast, over plain TCP
// or TLS, one request at a time per connection. All connections and the handler run on the one I/O thread (the store is
// not shared across threads); a handler may answer later, through its Respond.
#include "router.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace demo {

struct ServerState;

struct ServerOptions {
    // A connection has this long to send a whole request head, counted from the moment the
    // service waits for it (on a kept-alive connection: from the end of the last reply).
    std::chrono::milliseconds headTimeout{10000};
    // Set: every connection is served over TLS with this context (certificate and key loaded).
    std::shared_ptr<boost::asio::ssl::context> tls;
};

class Server {
public:
    using Handler = std::function<void(std::string_view method, std::string_view target, Respond)>;

    // Binds 127.0.0.1:`port` (0 = any free port); throws boost::system::system_error on failure.
    Server(boost::asio::io_context &io, std::uint16_t port, ServerOptions options = {});
    ~Server();

    std::uint16_t port() const;

    // Starts accepting; `handler` runs for every complete request.
    void Start(Handler handler);
    // Stops accepting; open connections end with their current exchange. Failed TLS handshakes
    // counted but not yet logged are logged now.
    void Stop();

    static constexpr std::size_t kHeaderLimit = 16 * 1024;
    static constexpr std::size_t kBodyLimit = 8 * 1024;
    // At this many open connections a new one makes room by closing the one that has waited
    // longest for a request head; one whose request is being answered is never closed for it.
    static constexpr int kMaxConnections = 256;
    static constexpr int kIdleSeconds = 30;  // for a request body and for sending a reply

private:
    void Accept();

    boost::asio::io_context &m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_retry;
    std::shared_ptr<ServerState> m_state;
};

}  // namespace demo
