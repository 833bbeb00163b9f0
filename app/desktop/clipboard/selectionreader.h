#pragma once
// What another program offers the window, the clipboard's text or the data of a drag over it,
// read without ever waiting for that program on the window's thread. Qt's own reads wait for
// the owner's answer (under X11 up to 5 s per format, under Wayland 1 s per chunk), and a hung
// program or a stuck clipboard bridge never answers. Here the desktop session's own connection
// is asked on a thread of its own (selectionreader_platform.h), with a time-out and a size
// limit; what is not answered in time is given up. The clipboard is read once per change of
// its owner (Qt reports the changes), a drag once per drag; a paste reads the clipboard (or
// the desktop's selection) again unless the present owner's text is already known. A read
// whose answer is no longer wanted (the owner changed, the drag ended) is not cut short under
// X11: the other program may be writing its answer into the window that asked, and a program
// on Xlib's defaults ends at the error of a window gone (taking its clipboard with it), so the
// read runs on to its answer or its time-out, at most a few at a time, and its answer is
// dropped. (Under Wayland the answer goes into a pipe, not into a window: there a read is
// stopped at once, closing the pipe, as Qt's own read gives one up.)
#include <QClipboard>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <vector>

class QMimeData;

namespace pelorin {

class NativeSelections;
class RunningFetch;
struct NativeFetchRequest;
struct NativeFetchResult;

struct SelectionReadLimits {
    int timeoutMs = 1000;                // an owner that has not answered by then is given up
    qsizetype maxBytes = 3 * 64 * 1024;  // read at most this much (64 Ki characters in UTF-8)
};

// What a drag carries, read as Qt would read it: its links and its text.
struct DragContents {
    QList<QUrl> urls;
    QString text;  // empty when the drag carries no text
};

class SelectionReader final : public QObject {
    Q_OBJECT
public:
    explicit SelectionReader(SelectionReadLimits limits = {}, QObject *parent = nullptr);
    ~SelectionReader() override;

    // ---- The clipboard ---------------------------------------------------------------------
    // Asks for the clipboard's text. clipboardText() follows at once when the text of the
    // present owner is known (this program's own clipboard is always read at once), after a
    // read when the owner changed since the last one, and never when the owner did not answer
    // in time: that owner is not asked again, only the next one.
    void requestClipboard();

    // ---- Pastes ----------------------------------------------------------------------------
    // Reads the text of the clipboard, or of the desktop's selection (QClipboard::Selection),
    // for a paste: textRead() follows once for the returned request, never before this returns,
    // with the present owner's text when it is known already, else after a read (also of an
    // owner that did not answer an earlier one); `answered` is false when the owner did not
    // answer in time.
    quint64 readText(QClipboard::Mode mode);

    // Stops every read under way now (nothing of theirs comes after this); pastes still
    // waiting are answered as not answered, and the next request reads again. Under Wayland
    // the reads share the program's connection: call it before a window that may have asked
    // is destroyed.
    void stopReads();

    // ---- Drags -----------------------------------------------------------------------------
    // Starts reading the data of a new drag over the window. Data made in this program, and
    // drags that Qt reads itself (Wayland: Qt waits at most 1 s per format), are read at once:
    // dragRead() is emitted before this returns.
    // `window`: the native window (winId()) of the top-level window the drag is over.
    void readDrag(const QMimeData *data, quintptr window);
    // The drag left the window or was dropped: a read still running for it is given up.
    void endDrag();

signals:
    void clipboardText(const QString &text);
    // The answer to readText()'s `request`; `text` is empty unless `answered`.
    void textRead(quint64 request, bool answered, const QString &text);
    // Another program took the clipboard.
    void clipboardChanged();
    // The data of the drag of the last readDrag(); `answered` is false when its source did not
    // answer in time. Never emitted after endDrag().
    void dragRead(bool answered, const DragContents &contents);

private:
    struct Fetch {
        quint64 id = 0;
        std::unique_ptr<RunningFetch> running;
        explicit operator bool() const { return bool(running); }
    };
    // What is known of one of the session's selections (the clipboard, the desktop's selection).
    struct Held {
        QClipboard::Mode mode = QClipboard::Clipboard;
        quint64 generation = 1;      // counts its changes of owner
        quint64 readGeneration = 0;  // the owner whose text `text` is (or that was given up)
        bool givenUp = false;        // that owner did not answer in time
        QString text;
        Fetch fetch;                 // the read of the present owner under way
        bool announce = false;       // requestClipboard() waits for that read
        std::vector<quint64> pastes; // readText() requests waiting for it
    };

    void ownerChanged(Held &held);
    void startRead(Held &held);
    void fetched(Held &held, quint64 fetch, const NativeFetchResult &result);
    // The text `held` has now, as Qt reads it without asking anyone: this program holds it,
    // or no other program's is read here.
    bool readByQt(const Held &held) const;
    void knownBy(Held &held, bool answered, const QString &text);
    void dragFetched(quint64 fetch, const NativeFetchResult &result);

    Fetch start(const NativeFetchRequest &request, Held *held);
    // The fetch's answer is not wanted any more; it runs on until it ends by itself.
    void retire(Fetch &fetch);
    // A fetch delivered: if it was retired, it is over now.
    void delivered(quint64 fetch);

    SelectionReadLimits m_limits;
    std::unique_ptr<NativeSelections> m_native;  // null: Qt's reads never wait here

    // The reads whose answers are wanted: the present owners', the present drag's. Whatever
    // makes an answer stale retires its read, so an answer counts only from these.
    Held m_clipboard;
    Held m_selection;
    Fetch m_dragFetch;

    quint64 m_fetches = 0;        // counts the fetches started; their ids
    quint64 m_reads = 0;          // counts readText()'s requests
    std::vector<Fetch> m_retired;  // oldest first; beyond the bound the oldest is stopped
};

}  // namespace pelorin
