// The purchased-items list with a long page: a getlist reply of 10,000 records parsed and shown
// in purchasesList, beside filling the same list with the same rows directly (the floor set by the
// widget itself). Also the whole load through a loopback service, for scale. Prints the ratio
// of the first two at the end.
//
//   bench_purchases [--benchmark_repetitions=5 ...]
#include "controls.h"
#include "fakes.h"
#include "support/scriptserver.h"

#include "service/replies.h"

#include <QApplication>
#include <QTreeWidget>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace pelorin;

namespace {

constexpr int Records = 10000;

// Record i has four comma-separated fields and ends in "|"; the record count follows the last bar.
// For i = 4 the fields after the name are "5%", "4.50" and "0"; for i = 3 they are "5%", "3.50"
// and "1". Taking i modulo 97 keeps the third field between 0.50 and 96.50.
QByteArray LongReply()
{
    QByteArray reply;
    for (int i = 0; i < Records; ++i) {
        reply += "宝贝名称" + QByteArray::number(i) + " 纯棉袜子男士中筒袜,5%,";
        reply += QByteArray::number(i % 97) + ".50," + (i % 3 == 0 ? "1" : "0") + "|";
    }
    return reply + QByteArray::number(Records);
}

struct Window {
    FakeSeams seams;
    std::unique_ptr<MainWindow> form;
    explicit Window(const QByteArray &host = "127.0.0.1:9")
    {
        seams.settings.set(QStringLiteral("rndcode"), QStringLiteral("000123456789"));
        form = std::make_unique<MainWindow>(seams.environment(host));
    }
};

void BM_ReplyParsedAndShown(benchmark::State &state)
{
    Window window;
    const QString reply = QString::fromUtf8(LongReply());
    for (auto _ : state) {
        Controls(*window.form).purchasesList->clear();
        window.form->purchasesTab()->showPage(reply);
    }
    if (Controls(*window.form).purchasesList->topLevelItemCount() != Records)
        state.SkipWithError("rows missing");
    state.SetItemsProcessed(state.iterations() * Records);
}
BENCHMARK(BM_ReplyParsedAndShown)->Unit(benchmark::kMillisecond);

void BM_RowsFilledDirectly(benchmark::State &state)
{
    Window window;
    // The same display texts, split beforehand.
    const QList<QStringList> rows = pelorin::ParsePurchaseList(QString::fromUtf8(LongReply())).rows;
    QTreeWidget *list = Controls(*window.form).purchasesList;
    for (auto _ : state) {
        list->clear();
        QList<QTreeWidgetItem *> items;
        items.reserve(rows.size());
        for (const QStringList &row : rows)
            items.append(new QTreeWidgetItem(row));
        list->addTopLevelItems(items);
    }
    state.SetItemsProcessed(state.iterations() * Records);
}
BENCHMARK(BM_RowsFilledDirectly)->Unit(benchmark::kMillisecond);

void BM_WholeLoadOverLoopback(benchmark::State &state)
{
    ScriptServer server;
    if (!server.start()) {
        state.SkipWithError("no loopback server");
        return;
    }
    server.setDefaultScript(Script::reply(200, LongReply()));
    Window window(server.hostPort());
    for (auto _ : state) {
        window.form->purchasesTab()->reload();
        if (!WaitForReplies(*window.form, 30000)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    if (Controls(*window.form).purchasesList->topLevelItemCount() != Records)
        state.SkipWithError("rows missing");
    state.SetItemsProcessed(state.iterations() * Records);
}
BENCHMARK(BM_WholeLoadOverLoopback)->Unit(benchmark::kMillisecond);

// Console output plus the ratio of the mean times of the first two benchmarks.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // May be called several times during a run, so times are added up here and compared only in
    // Finalize. The base class still prints its usual lines.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Single runs, or only their means when the aggregates alone are reported.
        for (const Run &run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.iterations > 0;
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (!single && !mean)
                continue;
            // Single runs and reported means get separate keys. With five repetitions the plain
            // name collects five times, and the "/mean" key collects the one aggregate.
            const std::string name = run.run_name.function_name + (single ? "" : "/mean");
            // Time per iteration in the benchmark's own unit. Both compared benchmarks use
            // milliseconds, so the unit cancels out in the ratio.
            m_total[name] += run.GetAdjustedRealTime();
            m_count[name] += 1;
        }
    }
    // Runs after the last report. If either benchmark was filtered out or gave no usable run, its
    // mean is 0 and no ratio is printed, which also avoids dividing by zero. Means of 30 ms and 20
    // ms print 1.50.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double shown = mean("BM_ReplyParsedAndShown");
        const double direct = mean("BM_RowsFilledDirectly");
        if (shown > 0 && direct > 0)
            std::printf("\nreply parsed and shown / rows filled directly: %.2f\n", shown / direct);
    }

private:
    // Prefers the average of the single runs and falls back to the reported mean when only
    // aggregates were seen; 0.0 stands for no data.
    double mean(const std::string &name) const
    {
        for (const std::string &key : {name, name + "/mean"}) {
            const auto count = m_count.find(key);
            if (count != m_count.end())
                return m_total.at(key) / count->second;
        }
        return 0.0;
    }
    std::map<std::string, double> m_total;
    std::map<std::string, int> m_count;
};

}  // namespace

int main(int argc, char **argv)
{
    // QApplication picks its platform plugin when constructed, so the default must be set before
    // that. A platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt removes the options it knows from argv first, then the benchmark library removes its own.
    // Whatever is left counts as unrecognized and ends the program with 1.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
