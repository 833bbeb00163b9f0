// pelorin-demo-service: a local stand-in for the rebate service, so the client can be tried and
// tested without the real one. Listens on loopback only.
#include "router.h"
#include "seed.h"
#include "server.h"
#include "store.h"

#include <pelorin/config.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/system/system_error.hpp>
#include <csignal>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr const char *kProgram = "pelorin-demo-service";

void PrintHelp()
{
    std::cout << "Usage: " << kProgram << " [--port N] [--data DIR]\n"
              << "A local demo of the rebate service for the Pelorin client, on 127.0.0.1.\n\n"
              << "  --port N    port to listen on (default " << PELORIN_DEMO_PORT
              << "; 0 picks a free one)\n"
              << "  --data DIR  folder of the database (default $XDG_DATA_HOME/pelorin-demo,\n"
              << "              else ~/.local/share/pelorin-demo); created and seeded on first start\n"
              << "  --help      show this text\n\n"
              << "Demo account: user name \"" << demo::kDemoUserName << "\", password \""
              << demo::kDemoPassword << "\" (account code " << demo::kDemoCode << ", "
              << demo::kDemoPurchases << " purchases, " << demo::FormatAmount(demo::kDemoWithdrawableFen)
              << " yuan to withdraw).\n"
              << "Stop it with Ctrl+C.\n";
}

std::optional<std::filesystem::path> DefaultDataDir()
{
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "pelorin-demo";
    const char *home = std::getenv("HOME");
    if (home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "pelorin-demo";
    return std::nullopt;
}

std::optional<std::uint16_t> ParsePort(const std::string &text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::stoul(text);
    if (value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Whole milliseconds from 1 to 10 minutes.
std::optional<std::chrono::milliseconds> ParseMilliseconds(const std::string &text)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long value = std::stol(text);
    if (value < 1 || value > 600000)
        return std::nullopt;
    return std::chrono::milliseconds(value);
}

// Password hashing gets its own threads and leaves the I/O thread a core: one fewer than the
// cores, at least one, at most four.
unsigned HasherThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores <= 2 ? 1 : std::min(cores - 1, 4u);
}

int Usage(const std::string &problem)
{
    std::cerr << kProgram << ": " << problem << "\nTry '" << kProgram << " --help'.\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    std::uint16_t port = PELORIN_DEMO_PORT;
    std::optional<std::filesystem::path> dataDir;
    demo::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        } else if (arg == "--port" || arg.rfind("--port=", 0) == 0) {
            if (arg == "--port" && !hasValue)
                return Usage("--port needs a number");
            value = arg == "--port" ? argv[++i] : arg.substr(7);
            const auto parsed = ParsePort(value);
            if (!parsed)
                return Usage("not a port number: " + value);
            port = *parsed;
        } else if (arg == "--data" || arg.rfind("--data=", 0) == 0) {
            if (arg == "--data" && !hasValue)
                return Usage("--data needs a folder");
            value = arg == "--data" ? argv[++i] : arg.substr(7);
            if (value.empty())
                return Usage("--data needs a folder");
            dataDir = std::filesystem::path(value);
        } else if (arg == "--head-timeout-ms" && hasValue) {
            // Not in --help: lets tests see the request-head time limit act in a second.
            value = argv[++i];
            const auto parsed = ParseMilliseconds(value);
            if (!parsed)
                return Usage("not a time in milliseconds (1 to 600000): " + value);
            options.headTimeout = *parsed;
        } else {
            return Usage("unknown option " + arg);
        }
    }
    if (!dataDir)
        dataDir = DefaultDataDir();
    if (!dataDir)
        return Usage("no HOME or XDG_DATA_HOME; give --data DIR");

    std::signal(SIGPIPE, SIG_IGN);
    try {
        demo::Store store(*dataDir / "demo.sqlite3");
        boost::asio::io_context io;
        demo::Server server(io, port, options);
        const std::string self = "127.0.0.1:" + std::to_string(server.port());
        // Declared after the server and the I/O context: on the way out the hashers are joined
        // first, and what they still post back is dropped with the I/O context.
        boost::asio::thread_pool hashers(HasherThreads());
        demo::Router router(store, self, io, hashers);
        server.Start([&router](std::string_view method, std::string_view target,
                               demo::Respond respond) {
            router.Handle(method, target, std::move(respond));
        });

        boost::asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](const boost::system::error_code &, int) {
            server.Stop();
            io.stop();
        });

        std::cout << kProgram << " listening on " << self << std::endl;
        io.run();
        std::cerr << kProgram << ": stopped\n";
        return 0;
    } catch (const boost::system::system_error &e) {
        std::cerr << kProgram << ": cannot listen on 127.0.0.1:" << port << ": "
                  << e.code().message() << '\n';
        return 1;
    } catch (const std::exception &e) {
        std::cerr << kProgram << ": " << e.what() << '\n';
        return 1;
    }
}
