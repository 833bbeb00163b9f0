// TForm1's intake of item addresses from outside the window: the clipboard, checked whenever
// the window becomes active, links and texts dropped anywhere on it, and addresses handed
// over by the command line or another start, which wait while the window is busy.
#include "window/Unit1.h"

#include "rules/itemaddress.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QClipboard>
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
    explicit ItemIntake(TForm1 &form) : QObject(&form), m_form(form)
    {
        m_retry.setInterval(100);
        connect(&m_retry, &QTimer::timeout, this, [this] { lookUpWaiting(); });
    }

    void receive(const QString &address)
    {
        m_waiting = address;
        lookUpWaiting();
    }

    void pickUpClipboard()
    {
        if (busy())
            return;
        const QClipboard *clipboard = QGuiApplication::clipboard();
        const QString address =
            itemaddress::ItemOwnAddress(itemaddress::FindItemAddress(clipboard ? clipboard->text() : QString()));
        if (address.isEmpty() || address == m_form.ui->bburl->text() || address == m_lastPickedUp)
            return;
        m_lastPickedUp = address;
        m_form.LookUpAddress(address);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ActivationChange:
            if (watched == &m_form && m_form.isActiveWindow())
                m_form.Guarded([this] { pickUpClipboard(); });
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Only item addresses are taken; any other drag goes on to the control under it
            // (text into an edit box, for instance).
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (!DroppedItemAddress(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            const QString address = DroppedItemAddress(drop->mimeData());
            if (!address.isEmpty()) {
                drop->acceptProposedAction();
                m_form.Guarded([this, address] { receive(address); });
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

    TForm1 &m_form;
    QString m_lastPickedUp;           // the last address taken from the clipboard in this run
    std::optional<QString> m_waiting;  // handed over while the window was busy
    QTimer m_retry;                    // checks whether the window is still busy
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
