// Service library throughput: the reply decoder, SplitText and the purchase-list parser on a
// 10,000-record reply, 1,000 sequential lookups through ServiceGet beside the same requests
// made by a plain blocking libcurl loop, and replies that set thousands of cookies (with the
// longest the event loop stood still meanwhile).
#include "service/client.h"
#include "service/protocol.h"
#include "service/replies.h"
#include "service/text.h"
#include "support/scriptserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

using namespace pelorin;

using namespace pelorin;

namespace {

// Builds records of four comma-separated fields, each record closed by "|", with the record count
// at the end. Record 123 ends in "123,5.5,23.44,1|".
QByteArray ListReplyBytes(int records)
{
    QByteArray reply;
    for (int i = 0; i < records; ++i)
        reply += QString::fromUtf8("纯棉中筒袜子男士四季款%1,5.5,%2.44,%3|").arg(i).arg(i % 100).arg(i % 2).toUtf8();
    return reply + QByteArray::number(records);
}

// The body is built once outside the loop. The rate counts encoded UTF-8 bytes, not characters or
// records.
void BM_DecodeReply(benchmark::State &state)
{
    const QByteArray body = ListReplyBytes(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeReply(body));
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}
BENCHMARK(BM_DecodeReply)->Unit(benchmark::kMillisecond);

// Decoding is done beforehand, so only the split is timed. DoNotOptimize keeps the otherwise
// unused result from being optimized away.
void BM_SplitText(benchmark::State &state)
{
    const QString text = DecodeReply(ListReplyBytes(10000));
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitText(text, QLatin1Char('|')));
}
BENCHMARK(BM_SplitText)->Unit(benchmark::kMillisecond);

// Works on the same decoded text as BM_SplitText, so the two times can be set side by side.
void BM_ParsePurchaseList(benchmark::State &state)
{
    const QString text = DecodeReply(ListReplyBytes(10000));
    for (auto _ : state)
        benchmark::DoNotOptimize(ParsePurchaseList(text));
}
BENCHMARK(BM_ParsePurchaseList)->Unit(benchmark::kMillisecond);

// Shared by both round-trip benchmarks, so they transfer and decode identical bodies.
const QByteArray kShopReply = QString::fromUtf8("棉袜,http://127.0.0.1/buy?item=1,99.00,5.5,5.44").toUtf8();

void BM_ServiceGetRoundTrips(benchmark::State &state)
{
    ScriptServer server;
    server.start();
    server.setDefaultScript(Script::reply(200, kShopReply));
    ServiceClient client;
    const ServiceRequest url = ShopInfoRequest(server.hostPort(), "http://item.taobao.com/item.htm?id=1001", "012345678901");
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            bool done = false;
            client.ServiceGet(url, nullptr, [&](const ServiceReply &r) {
                done = true;
                if (!r.ok)
                    std::abort();
            });
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    state.counters["requests/s"] = benchmark::Counter(double(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ServiceGetRoundTrips)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// libcurl treats a return value other than the number of bytes it passed as a write error and
// stops the transfer, so the full size is returned.
size_t Collect(char *data, size_t size, size_t count, void *out)
{
    static_cast<QByteArray *>(out)->append(data, qsizetype(size * count));
    return size * count;
}

void BM_BlockingEasyRoundTrips(benchmark::State &state)
{
    ScriptServer server;
    server.start();
    server.setDefaultScript(Script::reply(200, kShopReply));
    const QByteArray url = ShopInfoRequest(server.hostPort(), "http://item.taobao.com/item.htm?id=1001", "012345678901").url;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            CURL *easy = curl_easy_init();
            QByteArray body;
            curl_easy_setopt(easy, CURLOPT_URL, url.constData());
            curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
            if (curl_easy_perform(easy) != CURLE_OK)
                std::abort();
            curl_easy_cleanup(easy);
            benchmark::DoNotOptimize(DecodeReply(body));
        }
    }
    state.counters["requests/s"] = benchmark::Counter(double(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlockingEasyRoundTrips)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One reply with `cookies` Set-Cookie headers (all for one host, so the store keeps 50 of
// them), through ServiceGet. "worst gap ms": the longest a 5 ms timer waited meanwhile.
void BM_CookieFloodReply(benchmark::State &state)
{
    const int cookies = int(state.range(0));
    QByteArray headers;
    for (int i = 0; i < cookies; ++i)
        headers += "Set-Cookie: c" + QByteArray::number(i) + "=v; Path=/\r\n";
    ScriptServer server;
    server.start();
    server.setDefaultScript(Script::reply(200, "end", headers));
    ServiceClient client;
    const QByteArray url = "http://" + server.hostPort() + "/softconn.aspx?action=gettxlist&code=1";
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worst = std::max(worst, clock.elapsed() - last);
        last = clock.elapsed();
    });
    for (auto _ : state) {
        bool done = false;
        last = clock.elapsed();
        tick.start();
        client.ServiceGet(url, nullptr, [&](const ServiceReply &r) {
            done = true;
            if (!r.ok)
                std::abort();
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        tick.stop();
        worst = std::max(worst, clock.elapsed() - last);
    }
    state.counters["worst gap ms"] = double(worst);
}
BENCHMARK(BM_CookieFloodReply)->Arg(3000)->Arg(9500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, since the ServiceGet one processes events and relies
    // on timers.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
