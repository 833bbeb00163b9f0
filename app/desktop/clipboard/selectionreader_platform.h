#pragma once
// How SelectionReader asks the desktop session itself for the clipboard or a drag's data,
// away from the window's thread (selectionreader_unix.cpp, selectionreader_win.cpp).
#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <functional>
#include <memory>

namespace pelorin {

// Primary: the desktop's selection, what was last selected anywhere (pasted with the middle
// button): X11's PRIMARY, Wayland's primary selection.
enum class SelectionKind { Clipboard, Primary, Drag };

struct NativeFetchRequest {
    SelectionKind kind = SelectionKind::Clipboard;
    bool uriList = false;  // drags: fetch the links (text/uri-list)
    bool text = true;      // fetch the text
    qsizetype maxBytes = 0;  // of each, at most
    quintptr dropWindow = 0;  // drags: the native window the drag is over
    QDeadlineTimer deadline;
};

struct NativeFetchResult {
    // Answered: the owner answered (maybe with nothing); NotAnswered: not before the deadline;
    // Failed: the session could not be asked (no connection, nothing to ask it with).
    enum class Outcome { Answered, NotAnswered, Failed };
    Outcome outcome = Outcome::Failed;
    QByteArray uriList;
    QString text;
};

// A fetch running on a thread of its own. Destroying it stops the fetch: nothing is delivered
// after that. Under X11 and Wayland it waits for the thread, which ends at once; under Windows
// a thread waiting for the clipboard's owner cannot be stopped, and is let go (a bounded few).
// Each fetch delivers by its deadline at the latest.
class RunningFetch {
public:
    virtual ~RunningFetch() = default;
};

class NativeSelections {
public:
    virtual ~NativeSelections() = default;
    // Whether `kind` is fetched here; otherwise Qt reads it on the window's thread.
    virtual bool fetches(SelectionKind kind) const = 0;
    // Whether a fetch whose answer is no longer wanted is stopped at once; otherwise it runs
    // on to its answer or its deadline.
    virtual bool stopsRetired() const = 0;
    // Starts a fetch; `done` runs on the fetch's thread with the result. Fetches of different
    // kinds may run side by side.
    virtual std::unique_ptr<RunningFetch> start(const NativeFetchRequest &request,
                                                std::function<void(NativeFetchResult)> done) = 0;
};

// The fetcher of the session this program runs in (call on the window's thread, after the
// application object exists); null where Qt's reads never wait for another program.
std::unique_ptr<NativeSelections> MakeNativeSelections();

}  // namespace pelorin
