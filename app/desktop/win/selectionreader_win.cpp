// Windows: the clipboard's text is read on a thread of its own. A program that copies with
// delayed rendering hands its data over only when asked: GetClipboardData sends it
// WM_RENDERFORMAT and waits for its answer, with no time-out, and a hung program never gives
// one. So the window's thread never reads another program's clipboard itself (Qt's read goes
// through the same call); it waits for a fetch's answer until the deadline, and then gives the
// owner up.
//
// A thread inside GetClipboardData cannot be stopped: a fetch whose answer is no longer wanted
// (or came too late) is let go and left to end when the owner answers, and its answer is
// dropped. At most MaxFetchThreads such threads exist at a time; beyond that a fetch is not
// started and counts as not answered. While one of them holds the clipboard open, no other
// program can change it, so a new owner (and a new fetch) waits for it to end anyway.
//
// Drags are read by Qt: OLE's drag and drop hands the drop target the source's data object
// on the window's thread, and Qt keeps it to itself.
#include "desktop/clipboard/selectionreader_platform.h"

#include <QGuiApplication>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <windows.h>

namespace pelorin {

namespace {

// Fetch threads still running: waiting for the clipboard, or for its owner inside
// GetClipboardData. Each ends by itself (at its deadline, or once the owner answers).
std::atomic<int> g_fetchThreads{0};
constexpr int MaxFetchThreads = 4;

// How often another program's hold on the clipboard is tried again until the deadline.
constexpr DWORD OpenRetryMs = 10;

// The clipboard opened by this thread, closed when it goes.
class OpenedClipboard {
public:
    explicit OpenedClipboard(const QDeadlineTimer &deadline)
    {
        // Another program (or a fetch of this one) may hold it open for a moment.
        while (!(m_open = OpenClipboard(nullptr) != FALSE) && !deadline.hasExpired())
            Sleep(OpenRetryMs);
    }
    ~OpenedClipboard()
    {
        if (m_open)
            CloseClipboard();
    }
    OpenedClipboard(const OpenedClipboard &) = delete;
    OpenedClipboard &operator=(const OpenedClipboard &) = delete;
    explicit operator bool() const { return m_open; }

private:
    bool m_open = false;
};

// At most `maxUnits` UTF-16 units of the text in `data`, up to its terminating zero, never
// ending in the first half of a pair.
QString TextOf(HANDLE data, qsizetype maxUnits)
{
    const SIZE_T size = GlobalSize(data);
    const auto *units = static_cast<const wchar_t *>(GlobalLock(data));
    if (!units)
        return {};
    const qsizetype available = qsizetype(std::min<SIZE_T>(size / sizeof(wchar_t), SIZE_T(maxUnits)));
    qsizetype length = 0;
    while (length < available && units[length] != L'\0')
        ++length;
    if (length > 0 && length == maxUnits && QChar::isHighSurrogate(char16_t(units[length - 1])))
        --length;
    QString text = QString::fromWCharArray(units, length);
    GlobalUnlock(data);
    return text;
}

NativeFetchResult FetchClipboard(const NativeFetchRequest &request)
{
    NativeFetchResult result;
    const OpenedClipboard clipboard(request.deadline);
    if (!clipboard) {
        result.outcome = NativeFetchResult::Outcome::NotAnswered;
        return result;
    }
    result.outcome = NativeFetchResult::Outcome::Answered;
    // Windows makes Unicode text of any other text format the owner offers.
    if (!request.text || !IsClipboardFormatAvailable(CF_UNICODETEXT))
        return result;
    // The owner renders its data now, if it delays it: the wait that may never end.
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT))
        result.text = TextOf(data, request.maxBytes);
    if (request.deadline.hasExpired()) {
        result.outcome = NativeFetchResult::Outcome::NotAnswered;
        result.text.clear();
    }
    return result;
}

// The answer, delivered once: by the fetch's thread, or as not answered at the deadline.
class Delivery {
public:
    explicit Delivery(std::function<void(NativeFetchResult)> done) : m_done(std::move(done)) {}

    void deliver(NativeFetchResult result)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (const auto done = std::exchange(m_done, nullptr))
            done(std::move(result));
    }
    void notAnswered()
    {
        NativeFetchResult late;
        late.outcome = NativeFetchResult::Outcome::NotAnswered;
        deliver(std::move(late));
    }
    // Not wanted any more: nothing is delivered from now on.
    void drop() { const std::lock_guard<std::mutex> lock(m_mutex); m_done = nullptr; }

private:
    std::mutex m_mutex;
    std::function<void(NativeFetchResult)> m_done;
};

class ThreadFetch final : public RunningFetch {
public:
    // Made on the window's thread, whose event loop gives the fetch up at its deadline.
    ThreadFetch(const NativeFetchRequest &request, std::function<void(NativeFetchResult)> done)
        : m_delivery(std::make_shared<Delivery>(std::move(done)))
    {
        if (g_fetchThreads.fetch_add(1) >= MaxFetchThreads) {
            g_fetchThreads.fetch_sub(1);
            m_delivery->notAnswered();
            return;
        }
        if (!request.deadline.isForever()) {
            QTimer::singleShot(std::max<qint64>(0, request.deadline.remainingTime()), &m_deadline,
                               [delivery = m_delivery] { delivery->notAnswered(); });
        }
        std::thread([request, delivery = m_delivery] {
            delivery->deliver(FetchClipboard(request));
            g_fetchThreads.fetch_sub(1);
        }).detach();
    }

    // Never waits for the thread: it may be waiting for a hung owner.
    ~ThreadFetch() override { m_delivery->drop(); }

private:
    std::shared_ptr<Delivery> m_delivery;
    QObject m_deadline;  // the deadline's timer goes with the fetch
};

class WindowsSelections final : public NativeSelections {
public:
    bool fetches(SelectionKind kind) const override { return kind == SelectionKind::Clipboard; }
    bool stopsRetired() const override { return false; }
    std::unique_ptr<RunningFetch> start(const NativeFetchRequest &request,
                                        std::function<void(NativeFetchResult)> done) override
    {
        return std::make_unique<ThreadFetch>(request, std::move(done));
    }
};

}  // namespace

std::unique_ptr<NativeSelections> MakeNativeSelections()
{
    // Any other platform (offscreen, minimal) keeps a clipboard of its own in this program.
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        return nullptr;
    return std::make_unique<WindowsSelections>();
}

}  // namespace pelorin
