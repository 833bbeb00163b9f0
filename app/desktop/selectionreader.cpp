#include "desktop/selectionreader.h"

#include "desktop/selectionreader_platform.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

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
    m_dragFetch.reset();
    m_clipboardFetch.reset();
}

void SelectionReader::clipboardOwnerChanged()
{
    ++m_generation;
    m_clipboardFetch.reset();  // it asks an owner that is gone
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
    if (m_clipboardFetch && m_fetchGeneration == m_generation)
        return;  // under way; its answer is emitted when it comes

    NativeFetchRequest request;
    request.kind = SelectionKind::Clipboard;
    request.text = true;
    request.maxBytes = m_limits.maxBytes;
    request.deadline = QDeadlineTimer(m_limits.timeoutMs);
    const quint64 generation = m_generation;
    m_fetchGeneration = generation;
    m_clipboardFetch.reset();
    m_clipboardFetch = m_native->start(request, [this, generation](NativeFetchResult result) {
        QMetaObject::invokeMethod(
            this, [this, generation, result] { clipboardFetched(generation, result); }, Qt::QueuedConnection);
    });
}

void SelectionReader::clipboardFetched(quint64 generation, const NativeFetchResult &result)
{
    if (generation != m_generation || generation != m_fetchGeneration)
        return;  // the owner changed while it was asked
    m_clipboardFetch.reset();
    m_readGeneration = generation;
    // Not answered in time, or not to be asked at all: this owner is given up.
    m_givenUp = result.outcome != NativeFetchResult::Outcome::Answered;
    m_text = m_givenUp ? QString() : result.text;
    if (!m_givenUp)
        emit clipboardText(m_text);
}

void SelectionReader::readDrag(const QMimeData *data, quintptr window)
{
    m_dragFetch.reset();
    const quint64 drag = ++m_drag;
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
    m_dragFetch = m_native->start(request, [this, drag](NativeFetchResult result) {
        QMetaObject::invokeMethod(this, [this, drag, result] { dragFetched(drag, result); }, Qt::QueuedConnection);
    });
}

void SelectionReader::dragFetched(quint64 drag, const NativeFetchResult &result)
{
    if (drag != m_drag)
        return;
    m_dragFetch.reset();
    const bool answered = result.outcome == NativeFetchResult::Outcome::Answered;
    emit dragRead(answered, answered ? FromFetched(result) : DragContents{});
}

void SelectionReader::endDrag()
{
    m_dragFetch.reset();
    ++m_drag;  // an answer still on its way belongs to no drag now
}
