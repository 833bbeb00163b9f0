// Wayland: the compositor hands the clipboard and the primary selection (what was last
// selected anywhere, pasted with the middle button) only to the program that has the keyboard
// focus, so the fetch uses this program's own connection. The connection's session (below)
// keeps a device for each (a data device, a primary-selection device), each on an event queue
// of its own that the fetches dispatch (Qt keeps reading its queue on its own threads
// meanwhile), so that a clipboard fetch and a selection fetch may run side by side. A fetch
// brings its device up to date with the compositor, asks the present selection's offer for
// plain text through a pipe and reads the pipe with the deadline. Without the compositor's
// primary-selection manager nothing is fetched for the selection (Qt's own read of it would
// wait on the window's thread). Drags are read by Qt.
#include "desktop/unix/selectionreader_unix.h"

#include "primary-selection-unstable-v1-client-protocol.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace pelorin {

namespace {

// The offers a device was given and not yet destroyed, with the formats each one offers. An
// offer is destroyed once another selection (or none) replaces it, or its drag left.
template <typename Offer>
struct Offers {
    struct Entry {
        Offer *offer;
        std::vector<std::string> formats;
    };
    std::vector<Entry> all;
    Offer *selection = nullptr;
    void (*destroy)(Offer *) = nullptr;

    Entry *find(Offer *offer)
    {
        auto it = std::find_if(all.begin(), all.end(), [offer](const Entry &o) { return o.offer == offer; });
        return it == all.end() ? nullptr : &*it;
    }
    void add(Offer *offer) { all.push_back({offer, {}}); }
    void format(Offer *offer, const char *format)
    {
        if (Entry *o = find(offer))
            o->formats.emplace_back(format);
    }
    // `offer` (or none) is the selection now: every other offer is destroyed.
    void select(Offer *offer)
    {
        selection = offer;
        const auto stale = std::stable_partition(all.begin(), all.end(), [offer](const Entry &o) { return o.offer == offer; });
        for (auto it = stale; it != all.end(); ++it)
            destroy(it->offer);
        all.erase(stale, all.end());
    }
};

// The clipboard: wl_data_device and its offers.
struct ClipboardProtocol {
    using Manager = wl_data_device_manager;
    using Device = wl_data_device;
    using Offer = wl_data_offer;

    static void OfferFormat(void *data, wl_data_offer *offer, const char *format)
    {
        static_cast<Offers<Offer> *>(data)->format(offer, format);
    }
    static void OfferSourceActions(void *, wl_data_offer *, uint32_t) {}
    static void OfferAction(void *, wl_data_offer *, uint32_t) {}
    static constexpr wl_data_offer_listener OfferListener = {OfferFormat, OfferSourceActions, OfferAction};

    static void DeviceOffer(void *data, wl_data_device *, wl_data_offer *offer)
    {
        auto *offers = static_cast<Offers<Offer> *>(data);
        offers->add(offer);
        wl_data_offer_add_listener(offer, &OfferListener, offers);
    }
    static void DeviceEnter(void *, wl_data_device *, uint32_t, wl_surface *, wl_fixed_t, wl_fixed_t, wl_data_offer *) {}
    static void DeviceLeave(void *data, wl_data_device *)
    {
        auto *offers = static_cast<Offers<Offer> *>(data);
        offers->select(offers->selection);  // the drag's offer
    }
    static void DeviceMotion(void *, wl_data_device *, uint32_t, wl_fixed_t, wl_fixed_t) {}
    static void DeviceDrop(void *, wl_data_device *) {}
    static void DeviceSelection(void *data, wl_data_device *, wl_data_offer *offer)
    {
        static_cast<Offers<Offer> *>(data)->select(offer);
    }
    static constexpr wl_data_device_listener DeviceListener = {DeviceOffer, DeviceEnter, DeviceLeave,
                                                               DeviceMotion, DeviceDrop, DeviceSelection};

    static Device *MakeDevice(Manager *manager, wl_seat *seat, Offers<Offer> &offers)
    {
        Device *device = wl_data_device_manager_get_data_device(manager, seat);
        wl_data_device_add_listener(device, &DeviceListener, &offers);
        return device;
    }
    static void Receive(Offer *offer, const char *format, int fd) { wl_data_offer_receive(offer, format, fd); }
    static void DestroyOffer(Offer *offer) { wl_data_offer_destroy(offer); }
};

// The primary selection: zwp_primary_selection_device_v1 and its offers.
struct PrimaryProtocol {
    using Manager = zwp_primary_selection_device_manager_v1;
    using Device = zwp_primary_selection_device_v1;
    using Offer = zwp_primary_selection_offer_v1;

    static void OfferFormat(void *data, Offer *offer, const char *format)
    {
        static_cast<Offers<Offer> *>(data)->format(offer, format);
    }
    static constexpr zwp_primary_selection_offer_v1_listener OfferListener = {OfferFormat};

    static void DeviceOffer(void *data, Device *, Offer *offer)
    {
        auto *offers = static_cast<Offers<Offer> *>(data);
        offers->add(offer);
        zwp_primary_selection_offer_v1_add_listener(offer, &OfferListener, offers);
    }
    static void DeviceSelection(void *data, Device *, Offer *offer)
    {
        static_cast<Offers<Offer> *>(data)->select(offer);
    }
    static constexpr zwp_primary_selection_device_v1_listener DeviceListener = {DeviceOffer, DeviceSelection};

    static Device *MakeDevice(Manager *manager, wl_seat *seat, Offers<Offer> &offers)
    {
        Device *device = zwp_primary_selection_device_manager_v1_get_device(manager, seat);
        zwp_primary_selection_device_v1_add_listener(device, &DeviceListener, &offers);
        return device;
    }
    static void Receive(Offer *offer, const char *format, int fd)
    {
        zwp_primary_selection_offer_v1_receive(offer, format, fd);
    }
    static void DestroyOffer(Offer *offer) { zwp_primary_selection_offer_v1_destroy(offer); }
};

void CallbackDone(void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; }
const wl_callback_listener CallbackListener = {CallbackDone};

// An event queue with the display's proxy whose requests' answers come to it.
class Queue {
public:
    explicit Queue(wl_display *display)
        : m_display(display), m_queue(wl_display_create_queue(display)),
          m_wrapper(static_cast<wl_display *>(wl_proxy_create_wrapper(display)))
    {
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(m_wrapper), m_queue);
    }
    Queue(const Queue &) = delete;
    Queue &operator=(const Queue &) = delete;

    wl_display *display() const { return m_wrapper; }

    // `proxy`'s requests, with their new objects' events on this queue.
    template <typename T>
    T *wrap(T *proxy) const
    {
        auto *wrapper = static_cast<T *>(wl_proxy_create_wrapper(proxy));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), m_queue);
        return wrapper;
    }

    // Dispatches this queue until the compositor has answered everything asked on it so far.
    bool roundTrip(const QDeadlineTimer &deadline, int cancelFd)
    {
        bool done = false;
        wl_callback *callback = wl_display_sync(m_wrapper);
        wl_callback_add_listener(callback, &CallbackListener, &done);
        const bool ok = dispatchUntil(done, deadline, cancelFd);
        wl_callback_destroy(callback);
        return ok;
    }

    // What has arrived for this queue, handled without waiting for more.
    void dispatchPending() { wl_display_dispatch_queue_pending(m_display, m_queue); }

private:
    // libwayland's way for several threads to share one connection: prepare, poll, read (or
    // cancel), then dispatch what arrived for this queue.
    bool dispatchUntil(const bool &done, const QDeadlineTimer &deadline, int cancelFd)
    {
        while (!done) {
            if (wl_display_prepare_read_queue(m_display, m_queue) != 0) {
                if (wl_display_dispatch_queue_pending(m_display, m_queue) < 0)
                    return false;
                continue;
            }
            wl_display_flush(m_display);
            if (WaitReadable(wl_display_get_fd(m_display), cancelFd, deadline) != 1) {
                wl_display_cancel_read(m_display);
                return false;
            }
            if (wl_display_read_events(m_display) < 0 ||
                wl_display_dispatch_queue_pending(m_display, m_queue) < 0)
                return false;
        }
        return true;
    }

    wl_display *m_display;
    wl_event_queue *m_queue;
    wl_display *m_wrapper;
};

// Whether the deadline passed or the fetch was stopped.
bool Over(const QDeadlineTimer &deadline, int cancelFd)
{
    pollfd cancel = {cancelFd, POLLIN, 0};
    return deadline.hasExpired() || ::poll(&cancel, 1, 0) != 0;
}

// Takes `lock`, waiting with the fetch's own deadline and stop; false when they came first.
bool LockFor(std::unique_lock<std::timed_mutex> &lock, const QDeadlineTimer &deadline, int cancelFd)
{
    while (!lock.try_lock_for(std::chrono::milliseconds(5))) {
        if (Over(deadline, cancelFd))
            return false;
    }
    return true;
}

// One device of the connection with the offers it was given; one fetch at a time dispatches it.
template <typename Protocol>
struct Device {
    explicit Device(wl_display *display) : queue(display) { offers.destroy = &Protocol::DestroyOffer; }
    std::timed_mutex lock;  // guards what follows
    Queue queue;
    typename Protocol::Device *device = nullptr;
    Offers<typename Protocol::Offer> offers;
};

// What the fetches keep of one connection: the compositor's seat and managers, bound once on a
// queue of their own, and the two devices. It lasts as long as the process (so as long as Qt's
// connection), and nothing of it is destroyed. The compositor may have sent a device an event
// that announces a new offer before it learns that the device is gone, and libwayland (1.21)
// drops such an event without taking the offer's number; the compositor's next new object
// then breaks the whole connection ("not a valid new object id"). So a device, once made, is
// kept, and so is its queue, which its offers are on.
struct Session {
    explicit Session(wl_display *connection)
        : display(connection), globals(connection), clipboard(connection), primary(connection)
    {
    }

    static Session &Of(wl_display *display)
    {
        static std::mutex lock;
        static auto *sessions = new std::map<wl_display *, Session *>;
        std::lock_guard guard(lock);
        Session *&session = (*sessions)[display];
        if (!session)
            session = new Session(display);
        return *session;
    }

    wl_display *display;
    std::timed_mutex bindLock;  // guards what follows up to the devices
    Queue globals;              // the queue of the registry, the seat and the managers
    bool told = false;          // the compositor has told of its globals
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    wl_data_device_manager *manager = nullptr;
    zwp_primary_selection_device_manager_v1 *primaryManager = nullptr;
    Device<ClipboardProtocol> clipboard;
    Device<PrimaryProtocol> primary;
};

class WaylandFetcher final : public SessionFetcher {
public:
    explicit WaylandFetcher(wl_display *display) : m_session(Session::Of(display)) {}

    bool fetches(SelectionKind kind) const override { return kind != SelectionKind::Drag; }

    NativeFetchResult fetch(const NativeFetchRequest &request, int cancelFd) override
    {
        NativeFetchResult result;
        result.outcome = NativeFetchResult::Outcome::NotAnswered;
        Globals globals;
        if (!bound(request.deadline, cancelFd, globals))
            return result;
        if (request.kind == SelectionKind::Primary)
            return fetchFrom(m_session.primary, globals.seat, globals.primary, request, cancelFd);
        return fetchFrom(m_session.clipboard, globals.seat, globals.manager, request, cancelFd);
    }

private:
    struct Globals {
        wl_seat *seat = nullptr;
        wl_data_device_manager *manager = nullptr;
        zwp_primary_selection_device_manager_v1 *primary = nullptr;
    };

    // The compositor's seat and managers; false when the deadline passed or the fetch was
    // stopped first.
    bool bound(const QDeadlineTimer &deadline, int cancelFd, Globals &globals)
    {
        Session &s = m_session;
        std::unique_lock lock(s.bindLock, std::defer_lock);
        if (!LockFor(lock, deadline, cancelFd))
            return false;
        if (!s.registry) {
            s.registry = wl_display_get_registry(s.globals.display());
            wl_registry_add_listener(s.registry, &RegistryListener, &s);
        }
        // Until the compositor has told of its globals (a first fetch given up meanwhile).
        if (!s.told && !s.globals.roundTrip(deadline, cancelFd))
            return false;
        s.told = true;
        // The seat's and the registry's later events: a new output, a change of the keyboard.
        s.globals.dispatchPending();
        globals = {s.seat, s.manager, s.primaryManager};
        return true;
    }

    template <typename Protocol>
    NativeFetchResult fetchFrom(Device<Protocol> &device, wl_seat *seat, typename Protocol::Manager *manager,
                                const NativeFetchRequest &request, int cancelFd)
    {
        NativeFetchResult result;
        if (!seat || !manager) {
            result.outcome = NativeFetchResult::Outcome::Failed;
            return result;
        }
        result.outcome = NativeFetchResult::Outcome::NotAnswered;
        std::unique_lock lock(device.lock, std::defer_lock);
        if (!LockFor(lock, request.deadline, cancelFd))
            return result;
        if (!device.device) {
            typename Protocol::Manager *onQueue = device.queue.wrap(manager);
            device.device = Protocol::MakeDevice(onQueue, seat, device.offers);
            wl_proxy_wrapper_destroy(onQueue);
        }
        // A new device is told of the selection at once while this program has the focus; one
        // made before has been told of every change since, up to the compositor's answer.
        if (!device.queue.roundTrip(request.deadline, cancelFd))
            return result;
        result.outcome = NativeFetchResult::Outcome::Answered;
        auto &offers = device.offers;
        auto *selection = offers.selection ? offers.find(offers.selection) : nullptr;
        const char *format = selection ? TextFormat(selection->formats) : nullptr;
        if (!format)
            return result;
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            result.outcome = NativeFetchResult::Outcome::Failed;
            return result;
        }
        Protocol::Receive(selection->offer, format, pipe[1]);
        wl_display_flush(m_session.display);
        ::close(pipe[1]);
        QByteArray text;
        if (readAll(pipe[0], request, cancelFd, text))
            result.text = QString::fromUtf8(text);
        else
            result.outcome = NativeFetchResult::Outcome::NotAnswered;
        ::close(pipe[0]);
        return result;
    }

    static const char *TextFormat(const std::vector<std::string> &formats)
    {
        for (const char *format : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"}) {
            if (std::find(formats.begin(), formats.end(), format) != formats.end())
                return format;
        }
        return nullptr;
    }

    // Reads the pipe until its writer closes it, the size limit, the deadline or a cancel.
    static bool readAll(int fd, const NativeFetchRequest &request, int cancelFd, QByteArray &data)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got == 0)
                return true;
            if (got > 0) {
                data.append(buffer, std::min<qsizetype>(got, request.maxBytes - data.size()));
                if (data.size() >= request.maxBytes)
                    return true;  // enough: the rest is not examined anyway
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN || WaitReadable(fd, cancelFd, request.deadline) != 1)
                return false;
        }
    }

    static void Global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
    {
        auto *self = static_cast<Session *>(data);
        if (!self->seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
            self->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (!self->manager && std::strcmp(interface, wl_data_device_manager_interface.name) == 0) {
            self->manager = static_cast<wl_data_device_manager *>(
                wl_registry_bind(registry, name, &wl_data_device_manager_interface, std::min<uint32_t>(version, 3)));
        } else if (!self->primaryManager &&
                   std::strcmp(interface, zwp_primary_selection_device_manager_v1_interface.name) == 0) {
            self->primaryManager = static_cast<zwp_primary_selection_device_manager_v1 *>(
                wl_registry_bind(registry, name, &zwp_primary_selection_device_manager_v1_interface, 1));
        }
    }
    static void GlobalRemove(void *, wl_registry *, uint32_t) {}
    static constexpr wl_registry_listener RegistryListener = {Global, GlobalRemove};

    Session &m_session;
};

}  // namespace

std::unique_ptr<SessionFetcher> MakeWaylandFetcher()
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    auto *display = native ? static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display)
        return nullptr;
    return std::make_unique<WaylandFetcher>(display);
}

}  // namespace pelorin
