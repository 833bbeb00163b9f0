#pragma once
// Turns one HTTP request (method and raw target) into the reply of the rebate service.
#include <string>
#include <string_view>

namespace demo {

class Store;

struct Reply {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::string note;  // for the log: why a request was refused
};

class Router {
public:
    // `selfAddress` ("127.0.0.1:PORT") goes into the purchase links handed out.
    Router(Store &store, std::string selfAddress);

    // Never throws: a failure of the store becomes a 500 reply, a malformed request a 400 or 404,
    // and neither changes any state.
    Reply Handle(std::string_view method, std::string_view target);

    static constexpr int kRecordsPerPage = 20;
    static constexpr long long kNewAccountPoints = 10;

private:
    Reply Service(std::string_view target);
    Reply Buy(std::string_view target);

    Store &m_store;
    std::string m_self;
};

}  // namespace demo
