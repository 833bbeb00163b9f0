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
    m_selection.mode = QClipboard::Selection;
    if (const QClipboard *clipboard = QGuiApplication::clipboard()) {
        connect(clipboard, &QClipboard::dataChanged, this, [this] { ownerChanged(m_clipboard); });
        connect(clipboard, &QClipboard::selectionChanged, this, [this] { ownerChanged(m_selection); });
    }
}

// The fetches stop (and their threads end) before the session's fetcher goes.
SelectionReader::~SelectionReader()
{
    m_dragFetch.running.reset();
    m_clipboard.fetch.running.reset();
    m_selection.fetch.running.reset();
    m_retired.clear();
}

SelectionReader::Fetch SelectionReader::start(const NativeFetchRequest &request, Held *held)
{
    Fetch fetch;
    fetch.id = ++m_fetches;
    fetch.running = m_native->start(request, [this, id = fetch.id, held](NativeFetchResult result) {
        QMetaObject::invokeMethod(
            this,
            [this, id, held, result] {
                if (held)
                    fetched(*held, id, result);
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
    if (m_native->stopsRetired()) {
        fetch = Fetch{};  // stopped now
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

void SelectionReader::ownerChanged(Held &held)
{
    ++held.generation;
    // Its read asks an owner that is gone (or the owner this change names). The pick-up asks
    // again when it wants the new owner's text; a paste waits for it.
    retire(held.fetch);
    held.announce = false;
    if (held.mode == QClipboard::Clipboard && !QGuiApplication::clipboard()->ownsClipboard())
        emit clipboardChanged();
    if (!held.pastes.empty()) {
        if (readByQt(held))
            knownBy(held, true, QGuiApplication::clipboard()->text(held.mode));
        else
            startRead(held);
    }
}

bool SelectionReader::readByQt(const Held &held) const
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const SelectionKind kind = held.mode == QClipboard::Selection ? SelectionKind::Primary : SelectionKind::Clipboard;
    const bool owned = held.mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    return !m_native || !m_native->fetches(kind) || owned;
}

void SelectionReader::knownBy(Held &held, bool answered, const QString &text)
{
    held.readGeneration = held.generation;
    held.givenUp = !answered;
    held.text = answered ? text : QString();
    if (std::exchange(held.announce, false) && answered)
        emit clipboardText(held.text);
    for (quint64 request : std::exchange(held.pastes, {}))
        emit textRead(request, answered, held.text);
}

void SelectionReader::startRead(Held &held)
{
    if (held.fetch)
        return;  // under way for this owner; its answer is emitted when it comes
    NativeFetchRequest request;
    request.kind = held.mode == QClipboard::Selection ? SelectionKind::Primary : SelectionKind::Clipboard;
    request.text = true;
    request.maxBytes = m_limits.maxBytes;
    request.deadline = QDeadlineTimer(m_limits.timeoutMs);
    held.fetch = start(request, &held);
}

void SelectionReader::requestClipboard()
{
    if (m_clipboard.readGeneration == m_clipboard.generation) {
        if (!m_clipboard.givenUp)
            emit clipboardText(m_clipboard.text);
        return;  // an owner given up is not asked again
    }
    m_clipboard.announce = true;
    if (readByQt(m_clipboard)) {
        // Held in this program: Qt reads it without asking anyone.
        knownBy(m_clipboard, true, QGuiApplication::clipboard()->text());
        return;
    }
    startRead(m_clipboard);
}

quint64 SelectionReader::readText(QClipboard::Mode mode)
{
    Held &held = mode == QClipboard::Selection ? m_selection : m_clipboard;
    const quint64 request = ++m_reads;
    if (mode == QClipboard::Selection && !QGuiApplication::clipboard()->supportsSelection()) {
        QMetaObject::invokeMethod(this, [this, request] { emit textRead(request, true, QString()); },
                                  Qt::QueuedConnection);
        return request;
    }
    if (held.readGeneration == held.generation && !held.givenUp) {
        QMetaObject::invokeMethod(
            this, [this, request, text = held.text] { emit textRead(request, true, text); }, Qt::QueuedConnection);
        return request;
    }
    held.pastes.push_back(request);
    if (readByQt(held)) {
        // Answered after this returns, as a read would be.
        QMetaObject::invokeMethod(
            this,
            [this, &held] {
                if (!held.pastes.empty())
                    knownBy(held, true, QGuiApplication::clipboard()->text(held.mode));
            },
            Qt::QueuedConnection);
        return request;
    }
    startRead(held);
    return request;
}

void SelectionReader::stopReads()
{
    m_dragFetch = Fetch{};
    m_retired.clear();
    for (Held *held : {&m_clipboard, &m_selection}) {
        held->fetch = Fetch{};
        held->announce = false;
        for (quint64 request : std::exchange(held->pastes, {}))
            emit textRead(request, false, QString());
    }
}

void SelectionReader::fetched(Held &held, quint64 fetch, const NativeFetchResult &result)
{
    delivered(fetch);
    if (fetch != held.fetch.id)
        return;  // the owner changed while it was asked
    held.fetch = Fetch{};
    // Not answered in time, or not to be asked at all: this owner is given up.
    const bool answered = result.outcome == NativeFetchResult::Outcome::Answered;
    knownBy(held, answered, result.text);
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
    m_dragFetch = start(request, nullptr);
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
