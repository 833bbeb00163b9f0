#pragma once
// The HTTP side: accepts loopback connections and serves each with Boost.Beast, one request at a
// time per connection, all on one thread (the store is not shared across threads).
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace demo {

struct Reply;

class Server {
public:
    using Handler = std::function<Reply(std::string_view method, std::string_view target)>;

    // Binds 127.0.0.1:`port` (0 = any free port); throws boost::system::system_error on failure.
    Server(boost::asio::io_context &io, std::uint16_t port);

    std::uint16_t port() const;

    // Starts accepting; `handler` runs for every complete request.
    void Start(Handler handler);
    // Stops accepting; open connections end with their current exchange.
    void Stop();

    static constexpr std::size_t kHeaderLimit = 16 * 1024;
    static constexpr std::size_t kBodyLimit = 8 * 1024;
    static constexpr int kMaxConnections = 256;
    static constexpr int kIdleSeconds = 30;

private:
    void Accept();

    boost::asio::io_context &m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_retry;
    std::shared_ptr<Handler> m_handler;
    std::shared_ptr<int> m_connections;
};

}  // namespace demo
