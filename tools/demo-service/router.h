#pragma once
// Turns one HTTP request (method and raw target) into the reply of the rebate service.
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace demo {

class Store;

struct Reply {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::string note;      // for the log: why a request was refused
    std::string location = {};  // a redirect's target, when not empty
};

// Receives the reply to one request, on the I/O thread.
using Respond = std::function<void(Reply)>;

class Router {
public:
    // `selfUrl` ("http://127.0.0.1:PORT", or https when served over TLS) starts the purchase
    // links handed out. Handle() runs on
    // `io`'s thread, the only one that touches the store; password hashing runs on `hashers`.
    Router(Store &store, std::string selfUrl, boost::asio::io_context &io,
           boost::asio::thread_pool &hashers);

    // Calls `respond` once, at once or (sign-in, sign-up) after the password has been hashed;
    // never throws: a failure of the store becomes a 500 reply, a malformed request a 400 or
    // 404, and neither changes any state.
    void Handle(std::string_view method, std::string_view target, Respond respond);

    static constexpr int kRecordsPerPage = 20;
    // Sign-ins and sign-ups waiting for or in password hashing, over all connections. One more
    // is refused at once with 503, so the connections of a flood are closed and their places in
    // the server's table turn over instead of all waiting in this line.
    static constexpr int kMaxHashing = 32;
    static constexpr long long kNewAccountPoints = 10;

private:
    // An empty std::optional: the reply comes later, through `respond`.
    std::optional<Reply> Service(std::string_view target, Respond &respond);
    Reply Buy(std::string_view target);
    Reply ShortLink(std::string_view target);
    // Runs `work` on a hasher, then `then(result)` (which returns the Reply) back on the I/O
    // thread; an exception from either becomes a 500 reply, a full hashing line a 503 at once.
    template <class Work, class Then>
    void OffThread(Work work, Then then, Respond respond);

    Store &m_store;
    std::string m_self;
    boost::asio::io_context &m_io;
    boost::asio::thread_pool &m_hashers;
    int m_hashing = 0;  // jobs posted to the hashers and not yet answered
};

}  // namespace demo
