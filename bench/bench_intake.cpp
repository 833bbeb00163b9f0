// The window's stalls while another program holds the clipboard and never answers (a hung
// program, a stuck clipboard bridge): the shown main window is activated again and again, and
// a 5 ms precise timer measures the event loop's largest gap (wall clock) over each activation
// and the 300 ms after it. Beside it, the same with a clipboard owner that answers (xclip or
// wl-copy), and one read of the clipboard through Qt's own QClipboard::text() with the hung
// owner, which is what the window did before: the window's thread waits for the owner there.
// Needs a real desktop and xclip (X11) or wl-copy (Wayland); the hung owner is one of those,
// stopped (SIGSTOP). For instance:
//
//   bash tests/support/on_display.sh x11 /tmp/bench-x11 build/bench/bench_intake
//   bash tests/support/on_display.sh wayland /tmp/bench-wl build/bench/bench_intake
#include "fakes.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <functional>
#include <signal.h>

using namespace pelorin;

namespace {

const QString ShareText = QStringLiteral(
    "【淘宝】限时好价 https://item.taobao.com/item.htm?id=1001&spm=a1.b2 「纯棉袜」点击链接直接打开");

bool Wayland() { return QGuiApplication::platformName() == QLatin1String("wayland"); }

void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Another program that takes the clipboard with ShareText; stopped, it never answers.
class Owner {
public:
    explicit Owner(bool hung)
    {
        if (Wayland()) {
            m_process.start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), ShareText});
        } else {
            m_process.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                      QStringLiteral("clipboard"), QStringLiteral("-i")});
            m_process.write(ShareText.toUtf8());
            m_process.closeWriteChannel();
        }
        m_started = m_process.waitForStarted(5000);
        Wait(500);  // it holds the clipboard
        if (m_started && hung)
            ::kill(pid_t(m_process.processId()), SIGSTOP);
    }
    ~Owner()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool started() const { return m_started; }

private:
    QProcess m_process;
    bool m_started = false;
};

// The largest time between two turns of the event loop while it runs for `ms`.
qint64 LargestGapMs(const std::function<void()> &during, int ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 largest = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        largest = std::max(largest, now - last);
        last = now;
    });
    timer.start();
    during();
    Wait(ms);
    const qint64 now = clock.elapsed();
    return std::max(largest, now - last);
}

void Activate(QWidget &window)
{
    if (Wayland()) {
        QProcess::startDetached(QStringLiteral("swaymsg"),
                                {QStringLiteral("[title=\"^%1$\"] focus").arg(window.windowTitle())});
    } else {
        window.activateWindow();
    }
}

void Activations(benchmark::State &state, bool hung)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return state.SkipWithError("needs a real desktop (X11 or Wayland)");
    Owner owner(hung);
    if (!owner.started())
        return state.SkipWithError("xclip or wl-copy did not start");
    FakeSeams seams;
    seams.settings.set(QStringLiteral("rndcode"), QStringLiteral("000123456789"));
    // The pick-up looks up the address at a port nothing listens on: the lookup fails at once.
    MainWindow form(seams.environment("127.0.0.1:9"));
    form.show();
    QWidget other;
    other.setWindowTitle(QStringLiteral("browser"));
    other.resize(200, 100);
    other.show();
    Wait(500);
    qint64 largest = 0;
    for (auto _ : state) {
        Activate(other);
        Wait(300);
        largest = std::max(largest, LargestGapMs([&] { Activate(form); }, 300));
    }
    state.counters["largest_gap_ms"] = double(largest);
}

void BM_ActivationHungOwner(benchmark::State &state) { Activations(state, true); }
BENCHMARK(BM_ActivationHungOwner)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_ActivationAnsweringOwner(benchmark::State &state) { Activations(state, false); }
BENCHMARK(BM_ActivationAnsweringOwner)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// What the window did before: Qt's synchronous read, with the hung owner.
void BM_QtClipboardTextHungOwner(benchmark::State &state)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return state.SkipWithError("needs a real desktop (X11 or Wayland)");
    Owner owner(true);
    QWidget window;  // Wayland hands the clipboard only to a window with the focus
    window.show();
    Wait(500);
    qint64 largest = 0;
    for (auto _ : state)
        largest = std::max(largest, LargestGapMs([] { benchmark::DoNotOptimize(QGuiApplication::clipboard()->text()); }, 0));
    state.counters["largest_gap_ms"] = double(largest);
}
BENCHMARK(BM_QtClipboardTextHungOwner)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
