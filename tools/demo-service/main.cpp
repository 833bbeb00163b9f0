// pelorin-demo-service: a local stand-in for the rebate service, so the client can be tried and
// tested without the real one. Listens on loopback only.
#include "router.h"
#include "seed.h"
#include "server.h"
#include "store.h"

#include <pelorin/config.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/system/system_error.hpp>
#include <csignal>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <latch>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char *kProgram = "pelorin-demo-service";

void PrintHelp()
{
    std::cout << "Usage: " << kProgram << " [--port N] [--data DIR] [--tls-cert FILE --tls-key FILE]\n"
              << "A local demo of the rebate service for the Pelorin client, on 127.0.0.1.\n\n"
              << "  --port N         port to listen on (default " << PELORIN_DEMO_PORT
              << "; 0 picks a free one)\n"
              << "  --data DIR       folder of the database (default $XDG_DATA_HOME/pelorin-demo,\n"
              << "                   else ~/.local/share/pelorin-demo); created and seeded on first start\n"
              << "  --tls-cert FILE  serve HTTPS with this PEM certificate (chain)\n"
              << "  --tls-key FILE   and this PEM private key; without both, plain HTTP\n"
              << "  --help           show this text\n\n"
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

// A TLS server context with the certificate chain and its private key, both PEM; throws
// std::runtime_error naming the file that cannot be used, and why.
std::shared_ptr<boost::asio::ssl::context> TlsContext(const std::string &certFile,
                                                      const std::string &keyFile)
{
    namespace ssl = boost::asio::ssl;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2
                         | ssl::context::no_sslv3 | ssl::context::no_tlsv1
                         | ssl::context::no_tlsv1_1);
    const auto use = [](const char *what, const std::string &file, auto load) {
        const auto fail = [&](const std::string &why) {
            throw std::runtime_error("cannot use the " + std::string(what) + " " + file + ": " + why);
        };
        // OpenSSL reports an unreadable file only as "asio.ssl error".
        if (std::FILE *f = std::fopen(file.c_str(), "rb"))
            std::fclose(f);
        else
            fail(std::strerror(errno));
        boost::system::error_code ec;
        load(ec);
        if (ec)
            fail(ec.message());
    };
    use("TLS certificate", certFile,
        [&](auto &ec) { context->use_certificate_chain_file(certFile, ec); });
    // Fails too when the key does not belong to the certificate.
    use("TLS key", keyFile,
        [&](auto &ec) { context->use_private_key_file(keyFile, ssl::context::pem, ec); });
    return context;
}

// Hashing yields the CPU to the I/O thread whenever both want it: every hasher runs at a lower
// priority (nice +10; on Linux the nice value is per thread). The jobs wait for one another, so
// each lands on its own thread.
void LowerPriority(boost::asio::thread_pool &pool, unsigned threads)
{
    // Shared, so it outlives the last job's return from arrive_and_wait.
    const auto started = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(threads));
    for (unsigned i = 0; i < threads; ++i) {
        boost::asio::post(pool, [started] {
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);  // best effort
            started->arrive_and_wait();
        });
    }
    started->wait();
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
    std::string tlsCert, tlsKey;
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
        } else if (arg == "--tls-cert" || arg == "--tls-key" || arg.rfind("--tls-cert=", 0) == 0
                   || arg.rfind("--tls-key=", 0) == 0) {
            const bool cert = arg.rfind("--tls-cert", 0) == 0;
            const std::string name = cert ? "--tls-cert" : "--tls-key";
            if (arg == name && !hasValue)
                return Usage(name + " needs a file");
            value = arg == name ? argv[++i] : arg.substr(name.size() + 1);
            if (value.empty())
                return Usage(name + " needs a file");
            (cert ? tlsCert : tlsKey) = value;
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
    if (tlsCert.empty() != tlsKey.empty())
        return Usage(tlsCert.empty() ? "--tls-key needs --tls-cert" : "--tls-cert needs --tls-key");
    if (!dataDir)
        dataDir = DefaultDataDir();
    if (!dataDir)
        return Usage("no HOME or XDG_DATA_HOME; give --data DIR");

    std::signal(SIGPIPE, SIG_IGN);
    try {
        if (!tlsCert.empty())
            options.tls = TlsContext(tlsCert, tlsKey);
        demo::Store store(*dataDir / "demo.sqlite3");
        boost::asio::io_context io;
        demo::Server server(io, port, options);
        const std::string self = "127.0.0.1:" + std::to_string(server.port());
        const std::string selfUrl = (options.tls ? "https://" : "http://") + self;
        // Declared after the server and the I/O context: on the way out the hashers are joined
        // first, and what they still post back is dropped with the I/O context.
        const unsigned hasherThreads = HasherThreads();
        boost::asio::thread_pool hashers(hasherThreads);
        LowerPriority(hashers, hasherThreads);
        demo::Router router(store, selfUrl, io, hashers);
        server.Start([&router](std::string_view method, std::string_view target,
                               demo::Respond respond) {
            router.Handle(method, target, std::move(respond));
        });

        boost::asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](const boost::system::error_code &, int) {
            server.Stop();
            io.stop();
        });

        if (options.tls)
            std::cerr << "serving HTTPS: " << selfUrl << "/softconn.aspx\n";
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
