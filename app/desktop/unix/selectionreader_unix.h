#pragma once
// The session fetchers of Linux and other systems with X11 or Wayland desktops: each fetches
// on the calling thread and gives up when `cancelFd` becomes readable or the deadline passes.
#include "desktop/clipboard/selectionreader_platform.h"

#include <memory>

namespace pelorin {

class SessionFetcher {
public:
    virtual ~SessionFetcher() = default;
    virtual bool fetches(SelectionKind kind) const = 0;
    // Whether a fetch no longer wanted is stopped at once (NativeSelections::stopsRetired).
    virtual bool stopsRetired() const { return true; }
    virtual NativeFetchResult fetch(const NativeFetchRequest &request, int cancelFd) = 0;
};

// X11: a connection of its own to the display (selectionreader_xcb.cpp).
std::unique_ptr<SessionFetcher> MakeXcbFetcher();
// Wayland: a queue of its own on the program's connection (selectionreader_wayland.cpp).
std::unique_ptr<SessionFetcher> MakeWaylandFetcher();

// Waits until `fd` or `cancelFd` is readable, or the deadline passes: 1 for `fd`, 0 for
// the deadline or the cancel, -1 for an error.
int WaitReadable(int fd, int cancelFd, const QDeadlineTimer &deadline);

}  // namespace pelorin
