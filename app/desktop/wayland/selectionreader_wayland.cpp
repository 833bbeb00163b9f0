// Wayland: the compositor hands the clipboard only to the program that has the keyboard focus,
// so the fetch uses this program's own connection, on an event queue of its own that the fetch
// thread dispatches (Qt keeps reading its queue on its own threads meanwhile). Each fetch makes
// a data device, which the compositor at once tells of the present selection, asks the offer
// for plain text through a pipe and reads the pipe with the deadline. Drags are read by Qt.
#include "desktop/unix/selectionreader_unix.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace pelorin {

namespace {

// The offers a data device was given while a fetch ran, with the formats each one offers.
struct Offers {
    struct Offer {
        wl_data_offer *offer;
        std::vector<std::string> formats;
    };
    std::vector<Offer> all;
    wl_data_offer *selection = nullptr;

    Offer *find(wl_data_offer *offer)
    {
        auto it = std::find_if(all.begin(), all.end(), [offer](const Offer &o) { return o.offer == offer; });
        return it == all.end() ? nullptr : &*it;
    }
    ~Offers()
    {
        for (const Offer &o : all)
            wl_data_offer_destroy(o.offer);
    }
};

void OfferFormat(void *data, wl_data_offer *offer, const char *format)
{
    if (Offers::Offer *o = static_cast<Offers *>(data)->find(offer))
        o->formats.emplace_back(format);
}
void OfferSourceActions(void *, wl_data_offer *, uint32_t) {}
void OfferAction(void *, wl_data_offer *, uint32_t) {}
const wl_data_offer_listener OfferListener = {OfferFormat, OfferSourceActions, OfferAction};

void DeviceOffer(void *data, wl_data_device *, wl_data_offer *offer)
{
    auto *offers = static_cast<Offers *>(data);
    offers->all.push_back({offer, {}});
    wl_data_offer_add_listener(offer, &OfferListener, offers);
}
void DeviceEnter(void *, wl_data_device *, uint32_t, wl_surface *, wl_fixed_t, wl_fixed_t, wl_data_offer *) {}
void DeviceLeave(void *, wl_data_device *) {}
void DeviceMotion(void *, wl_data_device *, uint32_t, wl_fixed_t, wl_fixed_t) {}
void DeviceDrop(void *, wl_data_device *) {}
void DeviceSelection(void *data, wl_data_device *, wl_data_offer *offer)
{
    static_cast<Offers *>(data)->selection = offer;
}
const wl_data_device_listener DeviceListener = {DeviceOffer, DeviceEnter, DeviceLeave,
                                                DeviceMotion, DeviceDrop, DeviceSelection};

void CallbackDone(void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; }
const wl_callback_listener CallbackListener = {CallbackDone};

class WaylandFetcher final : public SessionFetcher {
public:
    explicit WaylandFetcher(wl_display *display) : m_display(display) {}

    ~WaylandFetcher() override
    {
        if (m_manager)
            wl_data_device_manager_destroy(m_manager);
        if (m_seat && m_seatVersion >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(m_seat);
        else if (m_seat)
            wl_seat_destroy(m_seat);
        if (m_registry)
            wl_registry_destroy(m_registry);
        if (m_wrapper)
            wl_proxy_wrapper_destroy(m_wrapper);
        if (m_queue)
            wl_event_queue_destroy(m_queue);
        wl_display_flush(m_display);
    }

    bool fetches(SelectionKind kind) const override { return kind == SelectionKind::Clipboard; }

    NativeFetchResult fetch(const NativeFetchRequest &request, int cancelFd) override
    {
        NativeFetchResult result;
        result.outcome = NativeFetchResult::Outcome::NotAnswered;
        if (!m_queue) {
            m_queue = wl_display_create_queue(m_display);
            m_wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(m_display));
            wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(m_wrapper), m_queue);
            m_registry = wl_display_get_registry(m_wrapper);
            wl_registry_add_listener(m_registry, &RegistryListener, this);
        }
        if ((!m_seat || !m_manager) && !roundTrip(request.deadline, cancelFd))
            return result;
        if (!m_seat || !m_manager) {
            result.outcome = NativeFetchResult::Outcome::Failed;
            return result;
        }

        Offers offers;
        wl_data_device *device = wl_data_device_manager_get_data_device(m_manager, m_seat);
        wl_data_device_add_listener(device, &DeviceListener, &offers);
        const auto release = [&] {
            if (wl_data_device_get_version(device) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
                wl_data_device_release(device);
            else
                wl_data_device_destroy(device);
        };
        // A new device is told of the selection at once while this program has the focus.
        if (!roundTrip(request.deadline, cancelFd)) {
            release();
            return result;
        }
        result.outcome = NativeFetchResult::Outcome::Answered;
        const Offers::Offer *selection = offers.selection ? offers.find(offers.selection) : nullptr;
        const char *format = selection ? TextFormat(selection->formats) : nullptr;
        if (format) {
            int pipe[2];
            if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
                result.outcome = NativeFetchResult::Outcome::Failed;
            } else {
                wl_data_offer_receive(selection->offer, format, pipe[1]);
                wl_display_flush(m_display);
                ::close(pipe[1]);
                QByteArray text;
                if (readAll(pipe[0], request, cancelFd, text))
                    result.text = QString::fromUtf8(text);
                else
                    result.outcome = NativeFetchResult::Outcome::NotAnswered;
                ::close(pipe[0]);
            }
        }
        release();
        wl_display_flush(m_display);
        return result;
    }

private:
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

    // Dispatches this fetcher's queue until the compositor has answered everything asked so far.
    bool roundTrip(const QDeadlineTimer &deadline, int cancelFd)
    {
        bool done = false;
        wl_callback *callback = wl_display_sync(m_wrapper);
        wl_callback_add_listener(callback, &CallbackListener, &done);
        const bool ok = dispatchUntil(done, deadline, cancelFd);
        wl_callback_destroy(callback);
        return ok;
    }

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

    static void Global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
    {
        auto *self = static_cast<WaylandFetcher *>(data);
        if (!self->m_seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
            self->m_seatVersion = std::min<uint32_t>(version, WL_SEAT_RELEASE_SINCE_VERSION);
            self->m_seat = static_cast<wl_seat *>(
                wl_registry_bind(registry, name, &wl_seat_interface, self->m_seatVersion));
        } else if (!self->m_manager && std::strcmp(interface, wl_data_device_manager_interface.name) == 0) {
            // Version 2 or later, so that each fetch's device can be released again.
            if (version >= 2) {
                self->m_manager = static_cast<wl_data_device_manager *>(
                    wl_registry_bind(registry, name, &wl_data_device_manager_interface, std::min<uint32_t>(version, 3)));
            }
        }
    }
    static void GlobalRemove(void *, wl_registry *, uint32_t) {}
    static constexpr wl_registry_listener RegistryListener = {Global, GlobalRemove};

    wl_display *m_display;
    wl_event_queue *m_queue = nullptr;
    wl_display *m_wrapper = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    uint32_t m_seatVersion = 0;
    wl_data_device_manager *m_manager = nullptr;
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
