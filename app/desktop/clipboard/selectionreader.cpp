#include "desktop/clipboard/selectionreader.h"

#include "desktop/clipboard/selectionreader_platform.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <utility>

namespace pelorin {

namespace {

// What Qt makes of `data`: the drop's links, and its text if it has any.
DragContents ReadThroughQt(const QMimeData *data)
{
    DragContents contents;
    if (!data)
        return contents;
    contents.urls = data->urls();
    if (data->hasText())
        contents.text = data->text();
    return contents;
}

// Fetched bytes, made into what Qt would have made of them.
DragContents FromFetched(const NativeFetchResult &result)
{
    QMimeData data;
    if (!result.uriList.isEmpty())
        data.setData(QStringLiteral("text/uri-list"), result.uriList);
    if (!result.text.isEmpty())
        data.setText(result.text);
    return ReadThroughQt(&data);
}

// Data of a drag from another program (or from the platform's own drag, which may come from
// anywhere) is Qt's internal kind, read from the source on demand; anything else was made in
// this program and holds its contents already.
bool FromDragSource(const QMimeData *data)
{
    return data && data->inherits("QInternalMimeData");
}

// Reads left running after their answer stopped mattering. Each ends by its time-out at the
// latest; an owner that keeps changing is what would pile them up.
constexpr size_t MaxRetiredFetches = 4;

}  // namespace

SelectionReader::SelectionReader(SelectionReadLimits limits, QObject *parent)
    : QObject(parent), m_limits(limits), m_native(MakeNativeSelections())
{
    if (const QClipboard *clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, &SelectionReader::clipboardOwnerChanged);
}

// The fetches stop (and their threads end) before the session's fetcher goes.
SelectionReader::~SelectionReader()
{
    m_dragFetch.running.reset();
    m_clipboardFetch.running.reset();
    m_retired.clear();
}

SelectionReader::Fetch SelectionReader::start(const NativeFetchRequest &request)
{
    Fetch fetch;
    fetch.id = ++m_fetches;
    const bool clipboard = request.kind == SelectionKind::Clipboard;
    fetch.running = m_native->start(request, [this, id = fetch.id, clipboard](NativeFetchResult result) {
        QMetaObject::invokeMethod(
            this,
            [this, id, clipboard, result] {
                if (clipboard)
                    clipboardFetched(id, result);
                else
                    dragFetched(id, result);
            },
            Qt::QueuedConnection);
    });
    return fetch;
}

void SelectionReader::retire(Fetch &fetch)
{
    if (!fetch)
        return;
    if (!m_native->overlaps()) {
        fetch = Fetch{};  // stopped now: the next fetch shares its connection
        return;
    }
    if (m_retired.size() >= MaxRetiredFetches)
        m_retired.erase(m_retired.begin());  // stopped now
    m_retired.push_back(std::exchange(fetch, Fetch{}));
}

void SelectionReader::delivered(quint64 fetch)
{
    for (auto it = m_retired.begin(); it != m_retired.end(); ++it) {
        if (it->id == fetch) {
            m_retired.erase(it);  // its thread has nothing left to do
            return;
        }
    }
}

void SelectionReader::clipboardOwnerChanged()
{
    ++m_generation;
    retire(m_clipboardFetch);  // it asks an owner that is gone (or the owner this change names)
    if (!QGuiApplication::clipboard()->ownsClipboard())
        emit clipboardChanged();
}

void SelectionReader::requestClipboard()
{
    if (m_readGeneration == m_generation) {
        if (!m_givenUp)
            emit clipboardText(m_text);
        return;
    }
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!m_native || !m_native->fetches(SelectionKind::Clipboard) || clipboard->ownsClipboard()) {
        // Held in this program: Qt reads it without asking anyone.
        m_readGeneration = m_generation;
        m_givenUp = false;
        m_text = clipboard->text();
        emit clipboardText(m_text);
        return;
    }
    if (m_clipboardFetch)
        return;  // under way for this owner; its answer is emitted when it comes

    NativeFetchRequest request;
    request.kind = SelectionKind::Clipboard;
    request.text = true;
    request.maxBytes = m_limits.maxBytes;
    request.deadline = QDeadlineTimer(m_limits.timeoutMs);
    m_clipboardFetch = start(request);
}

void SelectionReader::clipboardFetched(quint64 fetch, const NativeFetchResult &result)
{
    delivered(fetch);
    if (fetch != m_clipboardFetch.id)
        return;  // the owner changed while it was asked
    m_clipboardFetch = Fetch{};
    m_readGeneration = m_generation;
    // Not answered in time, or not to be asked at all: this owner is given up.
    m_givenUp = result.outcome != NativeFetchResult::Outcome::Answered;
    m_text = m_givenUp ? QString() : result.text;
    if (!m_givenUp)
        emit clipboardText(m_text);
}

void SelectionReader::readDrag(const QMimeData *data, quintptr window)
{
    retire(m_dragFetch);
    if (!FromDragSource(data) || !m_native || !m_native->fetches(SelectionKind::Drag)) {
        emit dragRead(true, ReadThroughQt(data));
        return;
    }
    // What the source offers is known without asking it; only the contents are fetched.
    NativeFetchRequest request;
    request.kind = SelectionKind::Drag;
    request.uriList = data->hasUrls();
    request.text = data->hasText();
    request.maxBytes = m_limits.maxBytes;
    request.dropWindow = window;
    request.deadline = QDeadlineTimer(m_limits.timeoutMs);
    if (!request.uriList && !request.text) {
        emit dragRead(true, DragContents{});
        return;
    }
    m_dragFetch = start(request);
}

void SelectionReader::dragFetched(quint64 fetch, const NativeFetchResult &result)
{
    delivered(fetch);
    if (fetch != m_dragFetch.id)
        return;  // an earlier drag's, or the drag ended
    m_dragFetch = Fetch{};
    const bool answered = result.outcome == NativeFetchResult::Outcome::Answered;
    emit dragRead(answered, answered ? FromFetched(result) : DragContents{});
}

void SelectionReader::endDrag()
{
    retire(m_dragFetch);  // an answer still on its way belongs to no drag now
}

}  // namespace pelorin
