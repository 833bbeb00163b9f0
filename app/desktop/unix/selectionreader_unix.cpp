#include "desktop/unix/selectionreader_unix.h"

#include <QGuiApplication>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace pelorin {

namespace {

class ThreadFetch final : public RunningFetch {
public:
    ThreadFetch(SessionFetcher &fetcher, const NativeFetchRequest &request,
                std::function<void(NativeFetchResult)> done)
    {
        if (::pipe2(m_cancel, O_CLOEXEC) != 0) {
            m_cancel[0] = m_cancel[1] = -1;
            done(NativeFetchResult{});
            return;
        }
        m_thread = std::thread([&fetcher, request, done = std::move(done), cancelFd = m_cancel[0]] {
            done(fetcher.fetch(request, cancelFd));
        });
    }

    ~ThreadFetch() override
    {
        if (m_cancel[1] >= 0) {
            const char stop = 1;
            while (::write(m_cancel[1], &stop, 1) < 0 && errno == EINTR) {
            }
        }
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_cancel) {
            if (fd >= 0)
                ::close(fd);
        }
    }

private:
    int m_cancel[2] = {-1, -1};
    std::thread m_thread;
};

class SessionSelections final : public NativeSelections {
public:
    explicit SessionSelections(std::unique_ptr<SessionFetcher> fetcher) : m_fetcher(std::move(fetcher)) {}
    bool fetches(SelectionKind kind) const override { return m_fetcher->fetches(kind); }
    bool stopsRetired() const override { return m_fetcher->stopsRetired(); }
    std::unique_ptr<RunningFetch> start(const NativeFetchRequest &request,
                                        std::function<void(NativeFetchResult)> done) override
    {
        return std::make_unique<ThreadFetch>(*m_fetcher, request, std::move(done));
    }

private:
    std::unique_ptr<SessionFetcher> m_fetcher;
};

}  // namespace

int WaitReadable(int fd, int cancelFd, const QDeadlineTimer &deadline)
{
    for (;;) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            return 0;
        pollfd fds[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, remaining < 0 ? -1 : int(std::min<qint64>(remaining, 60000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (fds[1].revents != 0)
            return 0;
        if (fds[0].revents & (POLLIN | POLLHUP))
            return 1;
        if (fds[0].revents != 0)
            return -1;
    }
}

std::unique_ptr<NativeSelections> MakeNativeSelections()
{
    const QString platform = QGuiApplication::platformName();
    std::unique_ptr<SessionFetcher> fetcher;
    if (platform == QLatin1String("xcb"))
        fetcher = MakeXcbFetcher();
    else if (platform == QLatin1String("wayland"))
        fetcher = MakeWaylandFetcher();
    // Any other platform (offscreen, a framebuffer) holds no other program's clipboard.
    if (!fetcher)
        return nullptr;
    return std::make_unique<SessionSelections>(std::move(fetcher));
}

}  // namespace pelorin
