#include "window/itemintake.h"

#include "desktop/clipboard/editboxreads.h"
#include "rules/itemaddress.h"
#include "window/lookuptab.h"
#include "window/session.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <optional>

namespace pelorin {

namespace {

bool IsShortLink(const QString &text)
{
    return itemaddress::FirstMarketplaceLink(text).kind == itemaddress::MarketplaceLink::Kind::ShortLink;
}

// What a drag carries for the lookup: a dropped item address or short link, else the text when
// its first marketplace link is a short link, else the first item address in it.
QString DroppedItemAddress(const QMimeData *data)
{
    if (!data)
        return {};
    for (const QUrl &url : data->urls()) {
        const QString link = QString::fromLatin1(url.toEncoded());
        if (itemaddress::IsItemAddress(link) || IsShortLink(link))
            return link;
    }
    if (!data->hasText())
        return {};
    const QString text = data->text();
    return IsShortLink(text) ? text : itemaddress::FindItemAddress(text);
}

}  // namespace

ItemIntake::ItemIntake(QWidget &window, LookupTab &lookup, Session &session)
    : QObject(&window), m_window(window), m_lookup(lookup), m_session(session),
      m_outside(ReadOutsideDataWithoutWaiting())
{
    m_retry.setInterval(100);
    connect(&m_retry, &QTimer::timeout, this, [this] { lookUpWaiting(); });
    connect(&m_outside, &SelectionReader::clipboardText, this, [this](const QString &text) {
        if (m_window.isActiveWindow())
            m_session.guarded([this, &text] { pickUpClipboard(text); });
    });
    // Another program took the clipboard while the window is active. Under Wayland this is
    // how the window learns of the clipboard at all: with the keyboard focus, which may
    // come after the window became active.
    connect(&m_outside, &SelectionReader::clipboardChanged, this, [this] {
        if (m_window.isActiveWindow())
            m_outside.requestClipboard();
    });
    m_window.setAcceptDrops(true);
    m_window.installEventFilter(this);
    // Edit boxes take drops themselves; an item address dropped on one goes to the lookup.
    for (QWidget *child : m_window.findChildren<QWidget *>()) {
        if (child->acceptDrops())
            child->installEventFilter(this);
    }
}

// The reads the window may have started stop before its surfaces go.
ItemIntake::~ItemIntake() { m_outside.stopReads(); }

void ItemIntake::receive(const QString &address)
{
    m_waiting = address;
    lookUpWaiting();
}

bool ItemIntake::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ActivationChange:
        if (watched == &m_window && m_window.isActiveWindow())
            m_session.guarded([this] { m_outside.requestClipboard(); });
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        m_drag.leaving = false;
        if (!m_drag.open) {
            m_drag.open = true;
            m_drag.address = DroppedItemAddress(drag->mimeData());
        }
        // Only item addresses are taken; any other drag goes on to the control under it
        // (text into an edit box, for instance).
        if (!m_drag.address.isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::DragLeave:
        // Moving from one control to another, the drag leaves the one and enters the other
        // at once; otherwise it has left the window.
        m_drag.leaving = true;
        QTimer::singleShot(0, this, [this] {
            if (m_drag.leaving)
                endDrag();
        });
        break;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QString address = m_drag.open ? m_drag.address : DroppedItemAddress(drop->mimeData());
        endDrag();
        if (!address.isEmpty()) {
            drop->acceptProposedAction();
            m_session.guarded([this, &address] { receive(address); });
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool ItemIntake::busy() const
{
    // A short link still being resolved gives way to a newer text.
    return QApplication::activeModalWidget() != nullptr || (m_lookup.lookingUp() && !m_lookup.resolving());
}

void ItemIntake::pickUpClipboard(const QString &text)
{
    if (busy())
        return;
    // An item's own address or a short link, as the address box would show it.
    const QString address = itemaddress::FirstMarketplaceLink(text).address;
    if (address.isEmpty() || address == m_lookup.address() || address == m_lastPickedUp)
        return;
    m_lastPickedUp = address;
    m_lookup.lookUpAddress(address);
}

void ItemIntake::lookUpWaiting()
{
    if (!m_waiting)
        return m_retry.stop();
    if (busy())
        return m_retry.start();
    const QString address = *std::exchange(m_waiting, std::nullopt);
    m_retry.stop();
    m_session.guarded([this, &address] { m_lookup.lookUpAddress(address); });
}

void ItemIntake::endDrag() { m_drag = Drag{}; }

}  // namespace pelorin
