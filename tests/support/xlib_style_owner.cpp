// A clipboard owner as simple X11 programs are (xclip and others on Xlib's defaults): an X
// error ends it. It holds TEXT as UTF8_STRING (and says so to TARGETS) and answers a request
// for the text DELAY_MS after it came. The first time it is asked for the text it takes the
// clipboard once more, as a program does that puts its own new copy in place, so the asking
// program hears of a change of owner while its request is still out.
//
//   xlib_style_owner answer TEXT DELAY_MS
//   xlib_style_owner churn TEXT COUNT    takes the clipboard COUNT times, 20 ms apart, and
//                                         answers nothing (prints "churn done" after it)
//
// Prints "owner ready" once it holds the clipboard and "asked <target>" for each request.
// When the window it answers is gone it prints "asking window gone" and ends with status 1,
// as Xlib's default error handler would end it; when another program takes the clipboard it
// ends with status 0.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

xcb_atom_t Atom(xcb_connection_t *connection, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void Say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "answer" && mode != "churn") {
        std::fprintf(stderr, "usage: %s answer TEXT DELAY_MS | churn TEXT COUNT\n", argv[0]);
        return 2;
    }
    const std::string text = argv[2];
    const int number = std::atoi(argv[3]);

    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t clipboard = Atom(connection, "CLIPBOARD");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    const xcb_atom_t targets = Atom(connection, "TARGETS");

    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    auto takeClipboard = [&] {
        xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr),
            &std::free);
        return owner && owner->owner == window;
    };
    if (!takeClipboard()) {
        std::fprintf(stderr, "could not take the clipboard\n");
        return 2;
    }
    Say("owner ready");
    if (mode == "churn") {
        for (int i = 1; i < number; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
            xcb_flush(connection);
        }
        Say("churn done");
    }

    bool retaken = false;
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            return 0;
        }
        if (type != XCB_SELECTION_REQUEST || mode == "churn") {
            std::free(event);
            continue;
        }
        const auto request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
        std::free(event);
        std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> name(
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, request.target), nullptr), &std::free);
        Say("asked " + (name ? std::string(xcb_get_atom_name_name(name.get()),
                                           size_t(xcb_get_atom_name_name_length(name.get())))
                             : std::string("?")));

        xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        xcb_void_cookie_t written{};
        if (request.target == utf8) {
            if (!retaken) {
                retaken = true;
                takeClipboard();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(number));
            written = xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                                  utf8, 8, uint32_t(text.size()), text.data());
        } else if (request.target == targets) {
            const xcb_atom_t offered[] = {targets, utf8};
            written = xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                                  XCB_ATOM_ATOM, 32, 2, offered);
        } else {
            property = XCB_ATOM_NONE;  // not in that form
        }
        if (property != XCB_ATOM_NONE) {
            if (xcb_generic_error_t *error = xcb_request_check(connection, written)) {
                std::free(error);
                Say("asking window gone");
                return 1;
            }
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
        xcb_flush(connection);
    }
    return 1;  // the display went away
}
