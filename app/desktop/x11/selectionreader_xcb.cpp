// X11: each fetch opens a connection of its own to the display, asks the selection's owner to
// convert it into a property of a window made for the fetch, and reads that property (also
// in increments, ICCCM's INCR, up to the size limit). The owner's answer, a SelectionNotify
// event, is awaited with the deadline; the X server itself always answers at once.
#include "desktop/unix/selectionreader_unix.h"

#include <QByteArray>
#include <QList>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace pelorin {

namespace {

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XcbReply<T> Owned(T *reply)
{
    return XcbReply<T>(reply, &std::free);
}

struct Atoms {
    xcb_atom_t clipboard, dndSelection, property, incr, utf8String, utf8Plain, latin1String, uriList;
};

bool InternAtoms(xcb_connection_t *connection, Atoms &atoms)
{
    const char *names[] = {"CLIPBOARD", "XdndSelection", "PELORIN_SELECTION", "INCR",
                           "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/uri-list"};
    xcb_atom_t *into[] = {&atoms.clipboard, &atoms.dndSelection, &atoms.property, &atoms.incr,
                           &atoms.utf8String, &atoms.utf8Plain, &atoms.latin1String, &atoms.uriList};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(connection, 0, uint16_t(qstrlen(names[i])), names[i]);
    bool ok = true;
    for (size_t i = 0; i < std::size(names); ++i) {
        auto reply = Owned(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        ok = ok && reply;
        *into[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return ok;
}

class XcbFetch {
public:
    XcbFetch(xcb_connection_t *connection, xcb_window_t window, const Atoms &atoms,
             const NativeFetchRequest &request, int cancelFd)
        : m_connection(connection), m_window(window), m_atoms(atoms), m_request(request), m_cancelFd(cancelFd)
    {
    }

    enum class Got { Data, Refused, Late };

    // Converts `selection` to the first of `targets` its owner gives; `target` tells which.
    Got convert(xcb_atom_t selection, const QList<xcb_atom_t> &targets, QByteArray &data, xcb_atom_t &target)
    {
        for (xcb_atom_t wanted : targets) {
            xcb_convert_selection(m_connection, m_window, selection, wanted, m_atoms.property, XCB_CURRENT_TIME);
            xcb_flush(m_connection);
            XcbReply<xcb_generic_event_t> event = waitFor([&](const xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                    return false;
                // One request is out at a time; Qt's drag sources refuse with no target named.
                auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(e);
                return notify->requestor == m_window && notify->selection == selection;
            });
            if (!event)
                return Got::Late;
            if (reinterpret_cast<xcb_selection_notify_event_t *>(event.get())->property == XCB_ATOM_NONE)
                continue;  // not in this form
            target = wanted;
            return readProperty(data) ? Got::Data : Got::Late;
        }
        return Got::Refused;
    }

private:
    // The next event that `matches`, or null at the deadline, a cancel or a broken connection.
    template <typename Match>
    XcbReply<xcb_generic_event_t> waitFor(Match matches)
    {
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                if (matches(event))
                    return Owned(event);
                std::free(event);
            }
            if (xcb_connection_has_error(m_connection))
                return Owned<xcb_generic_event_t>(nullptr);
            if (WaitReadable(xcb_get_file_descriptor(m_connection), m_cancelFd, m_request.deadline) != 1)
                return Owned<xcb_generic_event_t>(nullptr);
        }
    }

    // One GetProperty that deletes what it read: at most what is left of the size limit.
    XcbReply<xcb_get_property_reply_t> take(qsizetype left)
    {
        const uint32_t words = uint32_t((left + 3) / 4);
        return Owned(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 1, m_window, m_atoms.property, XCB_ATOM_ANY, 0, words), nullptr));
    }

    bool readProperty(QByteArray &data)
    {
        auto reply = take(m_request.maxBytes);
        if (!reply)
            return false;
        if (reply->type != m_atoms.incr) {
            data = QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                              xcb_get_property_value_length(reply.get()))
                       .left(m_request.maxBytes);
            return true;
        }
        // Incremental: reading (and so deleting) the INCR property asked for the first part;
        // each part is a new value of the property, and an empty one ends the transfer.
        for (;;) {
            XcbReply<xcb_generic_event_t> event = waitFor([&](const xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                return notify->window == m_window && notify->atom == m_atoms.property &&
                       notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!event)
                return false;
            auto part = take(m_request.maxBytes - data.size());
            if (!part)
                return false;
            const int length = xcb_get_property_value_length(part.get());
            if (length == 0)
                return true;
            data.append(static_cast<const char *>(xcb_get_property_value(part.get())), length);
            if (data.size() >= m_request.maxBytes) {
                data.truncate(m_request.maxBytes);
                return true;  // enough: the rest is not examined anyway
            }
        }
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    const Atoms &m_atoms;
    const NativeFetchRequest &m_request;
    int m_cancelFd;
};

class XcbFetcher final : public SessionFetcher {
public:
    explicit XcbFetcher(QByteArray display) : m_display(std::move(display)) {}

    bool fetches(SelectionKind) const override { return true; }
    bool stopsRetired() const override { return false; }

    NativeFetchResult fetch(const NativeFetchRequest &request, int cancelFd) override
    {
        NativeFetchResult result;
        int screenNumber = 0;
        std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
            xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), &screenNumber), &xcb_disconnect);
        if (xcb_connection_has_error(connection.get()))
            return result;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        Atoms atoms{};
        if (screens.rem == 0 || !InternAtoms(connection.get(), atoms))
            return result;
        // A drag's source answers requests from the window it drags over (Qt's sources tell
        // the drop target by the requestor's XdndAware ancestor), so the drag's data is asked
        // for from a window inside that one.
        const xcb_window_t parent = request.kind == SelectionKind::Drag && request.dropWindow
                                        ? xcb_window_t(request.dropWindow)
                                        : screens.data->root;
        const xcb_window_t window = xcb_generate_id(connection.get());
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, window, parent, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);

        XcbFetch fetch(connection.get(), window, atoms, request, cancelFd);
        const xcb_atom_t selection = request.kind == SelectionKind::Drag      ? atoms.dndSelection
                                     : request.kind == SelectionKind::Primary ? xcb_atom_t(XCB_ATOM_PRIMARY)
                                                                              : atoms.clipboard;
        result.outcome = NativeFetchResult::Outcome::Answered;
        xcb_atom_t target = XCB_ATOM_NONE;
        if (request.uriList) {
            if (fetch.convert(selection, {atoms.uriList}, result.uriList, target) == XcbFetch::Got::Late)
                result.outcome = NativeFetchResult::Outcome::NotAnswered;
        }
        if (request.text && result.outcome == NativeFetchResult::Outcome::Answered) {
            QByteArray text;
            switch (fetch.convert(selection, {atoms.utf8String, atoms.utf8Plain, atoms.latin1String}, text, target)) {
            case XcbFetch::Got::Data:
                result.text = target == atoms.latin1String ? QString::fromLatin1(text) : QString::fromUtf8(text);
                break;
            case XcbFetch::Got::Refused:
                break;
            case XcbFetch::Got::Late:
                result.outcome = NativeFetchResult::Outcome::NotAnswered;
                break;
            }
        }
        if (result.outcome != NativeFetchResult::Outcome::Answered) {
            result.uriList.clear();
            result.text.clear();
        }
        xcb_destroy_window(connection.get(), window);
        xcb_flush(connection.get());
        return result;
    }

private:
    QByteArray m_display;
};

}  // namespace

std::unique_ptr<SessionFetcher> MakeXcbFetcher()
{
    // Qt's xcb platform opens the display that DISPLAY names.
    return std::make_unique<XcbFetcher>(qgetenv("DISPLAY"));
}

}  // namespace pelorin
