// TForm1's intake of item addresses from outside the window: the clipboard, checked whenever
// the window becomes active, links and texts dropped anywhere on it, and addresses handed
// over by the command line or another start, which wait while the window is busy.
//
// What other programs offer is read through the program's SelectionReader, which never waits
// for them on this thread: the clipboard's text arrives when its owner answered. A drag from
// another program reaches the window's controls only once it was read, carrying what was read
// (editboxreads.h); a drag source that does not answer in time never reaches them.
#include "window/Unit1.h"

#include "desktop/editboxreads.h"
#include "desktop/selectionreader.h"
#include "rules/itemaddress.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <optional>

namespace {

// The item address a drag carries: a dropped link, else the first one in its text.
QString DroppedItemAddress(const QMimeData *data)
{
    if (!data)
        return {};
    for (const QUrl &url : data->urls()) {
        const QString link = QString::fromLatin1(url.toEncoded());
        if (itemaddress::IsItemAddress(link))
            return link;
    }
    return data->hasText() ? itemaddress::FindItemAddress(data->text()) : QString();
}

}  // namespace

class TForm1::ItemIntake final : public QObject {
public:
    explicit ItemIntake(TForm1 &form) : QObject(&form), m_form(form), m_outside(ReadOutsideDataWithoutWaiting())
    {
        m_retry.setInterval(100);
        connect(&m_retry, &QTimer::timeout, this, [this] { lookUpWaiting(); });
        connect(&m_outside, &SelectionReader::clipboardText, this, [this](const QString &text) {
            if (m_form.isActiveWindow())
                m_form.Guarded([this, &text] { pickUpClipboard(text); });
        });
        // Another program took the clipboard while the window is active. Under Wayland this is
        // how the window learns of the clipboard at all: with the keyboard focus, which may
        // come after the window became active.
        connect(&m_outside, &SelectionReader::clipboardChanged, this, [this] {
            if (m_form.isActiveWindow())
                m_outside.requestClipboard();
        });
    }

    // The reads the window may have started stop before its surfaces go.
    ~ItemIntake() override { m_outside.stopReads(); }

    void receive(const QString &address)
    {
        m_waiting = address;
        lookUpWaiting();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ActivationChange:
            if (watched == &m_form && m_form.isActiveWindow())
                m_form.Guarded([this] { m_outside.requestClipboard(); });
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
                m_form.Guarded([this, &address] { receive(address); });
                return true;
            }
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A dialog or message box is open, or a lookup waits for its reply.
    bool busy() const
    {
        return QApplication::activeModalWidget() != nullptr || !m_form.ui->Button1->isEnabled();
    }

    void pickUpClipboard(const QString &text)
    {
        if (busy())
            return;
        const QString address = itemaddress::ItemOwnAddress(itemaddress::FindItemAddress(text));
        if (address.isEmpty() || address == m_form.ui->bburl->text() || address == m_lastPickedUp)
            return;
        m_lastPickedUp = address;
        m_form.LookUpAddress(address);
    }

    void lookUpWaiting()
    {
        if (!m_waiting)
            return m_retry.stop();
        if (busy())
            return m_retry.start();
        const QString address = *std::exchange(m_waiting, std::nullopt);
        m_retry.stop();
        m_form.Guarded([this, &address] { m_form.LookUpAddress(address); });
    }

    void endDrag() { m_drag = Drag{}; }

    // The drag over the window.
    struct Drag {
        bool open = false;      // a drag is over the window
        bool leaving = false;   // it left a control and has entered none since
        QString address;        // the item address it carries
    };

    TForm1 &m_form;
    SelectionReader &m_outside;        // the clipboard's text, read without waiting
    QString m_lastPickedUp;            // the last address taken from the clipboard in this run
    std::optional<QString> m_waiting;  // handed over while the window was busy
    QTimer m_retry;                    // checks whether the window is still busy
    Drag m_drag;
};

void TForm1::setUpItemIntake()
{
    m_intake = new ItemIntake(*this);
    setAcceptDrops(true);
    installEventFilter(m_intake);
    // Edit boxes take drops themselves; an item address dropped on one goes to the lookup.
    for (QWidget *child : findChildren<QWidget *>()) {
        if (child->acceptDrops())
            child->installEventFilter(m_intake);
    }
}

void TForm1::ReceiveAddress(const QString &address)
{
    static_cast<ItemIntake *>(m_intake)->receive(address);
}
