#include "window/itemintake.h"

#include "rules/itemaddress.h"
#include "window/lookuptab.h"
#include "window/session.h"

#include <QApplication>
#include <QDropEvent>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <optional>

namespace pelorin {

namespace {

// The item address a drag carries: a dropped link, else the first one in its text.
QString DroppedItemAddress(const DragContents &data)
{
    for (const QUrl &url : data.urls) {
        const QString link = QString::fromLatin1(url.toEncoded());
        if (itemaddress::IsItemAddress(link))
            return link;
    }
    return itemaddress::FindItemAddress(data.text);
}

}  // namespace

ItemIntake::ItemIntake(QWidget &window, LookupTab &lookup, Session &session)
    : QObject(&window), m_window(window), m_lookup(lookup), m_session(session)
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
    connect(&m_outside, &SelectionReader::dragRead, this, [this](bool answered, const DragContents &data) {
        if (!m_drag.open)
            return;
        m_drag.read = true;
        m_drag.answered = answered;
        m_drag.address = DroppedItemAddress(data);
    });
    m_window.setAcceptDrops(true);
    m_window.installEventFilter(this);
    // Edit boxes take drops themselves; an item address dropped on one goes to the lookup.
    for (QWidget *child : m_window.findChildren<QWidget *>()) {
        if (child->acceptDrops())
            child->installEventFilter(this);
    }
}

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
        // A new drag, or one whose source was given up: a hung source sends no more
        // events, so this one comes from a source that is alive (the drag of a source that
        // ended without leaving the window goes on as this drag in Qt).
        if (!m_drag.open || (m_drag.read && !m_drag.answered)) {
            m_drag = Drag{};
            m_drag.open = true;
            m_outside.readDrag(drag->mimeData(), quintptr(m_window.winId()));
        }
        // Until its source has answered, and for good when it did not answer in time, the
        // drag is kept from the controls too: an edit box would wait for the source.
        if (!m_drag.read || !m_drag.answered) {
            if (event->type() == QEvent::DragEnter) {
                drag->setDropAction(Qt::IgnoreAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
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
        const Drag drag = m_drag;
        endDrag();
        if (!drag.open || !drag.read || !drag.answered) {
            drop->ignore();
            return true;
        }
        if (!drag.address.isEmpty()) {
            drop->acceptProposedAction();
            m_session.guarded([this, &drag] { receive(drag.address); });
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// A dialog or message box is open, or a lookup waits for its reply.
bool ItemIntake::busy() const
{
    return QApplication::activeModalWidget() != nullptr || m_lookup.lookingUp();
}

void ItemIntake::pickUpClipboard(const QString &text)
{
    if (busy())
        return;
    const QString address = itemaddress::ItemOwnAddress(itemaddress::FindItemAddress(text));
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

void ItemIntake::endDrag()
{
    m_drag = Drag{};
    m_outside.endDrag();
}

}  // namespace pelorin
