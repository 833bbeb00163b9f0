#include "desktop/clipboard/editboxreads.h"

#include "desktop/clipboard/selectionreader.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace pelorin {

namespace {

// Data of a drag from another program (or from the platform's own drag) is Qt's internal
// kind, read from the source on demand; anything else was made in this program.
bool FromAnotherProgram(const QMimeData *data)
{
    return data && data->inherits("QInternalMimeData");
}

// The same event, carrying `data` in place of the source's: what the control makes of it
// (its acceptance, the drop action) is handed back to Qt's event.
void Forward(QWidget *widget, QDropEvent *original, const QMimeData *data)
{
    const QPoint at = original->position().toPoint();
    const auto send = [&](QDropEvent &copy) {
        copy.setDropAction(original->dropAction());
        copy.setAccepted(original->isAccepted());
        QCoreApplication::sendEvent(widget, &copy);
        original->setDropAction(copy.dropAction());
        original->setAccepted(copy.isAccepted());
    };
    if (original->type() == QEvent::DragEnter) {
        QDragEnterEvent copy(at, original->possibleActions(), data, original->buttons(), original->modifiers());
        send(copy);
    } else if (original->type() == QEvent::DragMove) {
        QDragMoveEvent copy(at, original->possibleActions(), data, original->buttons(), original->modifiers());
        send(copy);
    } else {
        QDropEvent copy(original->position(), original->possibleActions(), data, original->buttons(),
                        original->modifiers());
        send(copy);
    }
}

// An entry's text as Qt's own edit menu writes it: Qt's translation, and the shortcut where
// the desktop shows shortcuts in menus.
QString EntryText(const char *text, QKeySequence::StandardKey key = QKeySequence::UnknownKey)
{
    QString entry = QLineEdit::tr(text);
    if (key != QKeySequence::UnknownKey && !QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus) &&
        QGuiApplication::styleHints()->showShortcutsInContextMenus()) {
        const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
        if (!shortcut.isEmpty())
            entry += QLatin1Char('\t') + shortcut;
    }
    return entry;
}

// What of `text` the box can take in place of its selection, as its insert() would keep it
// (which is much slower at cutting a long text short).
QString Fitting(const QLineEdit &box, const QString &text)
{
    if (!box.inputMask().isEmpty())
        return text;
    const qsizetype room = box.maxLength() - (box.text().size() - box.selectedText().size());
    return text.left(std::max<qsizetype>(room, 0));
}

class EditBoxReads final : public QObject {
public:
    SelectionReader &reader() { return m_reader; }

    EditBoxReads()
    {
        connect(&m_reader, &SelectionReader::textRead, this, &EditBoxReads::textRead);
        connect(&m_reader, &SelectionReader::dragRead, this, [this](bool answered, const DragContents &contents) {
            if (!m_drag.open)
                return;
            m_drag.read = true;
            m_drag.answered = answered;
            m_drag.data.clear();
            if (!contents.urls.isEmpty())
                m_drag.data.setUrls(contents.urls);
            if (!contents.text.isEmpty())
                m_drag.data.setText(contents.text);
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (auto *box = editable(watched); box && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste)) {
                paste(box, QClipboard::Clipboard);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            // The paste of the desktop's selection (X11's, Wayland's primary selection) where
            // the cursor went at the press; where the desktop has none, Qt's box pastes nothing.
            if (auto *box = editable(watched); box && static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton &&
                                               QGuiApplication::clipboard()->supportsSelection()) {
                box->deselect();
                paste(box, QClipboard::Selection);
                return true;
            }
            break;
        case QEvent::ContextMenu: {
            auto *box = qobject_cast<QLineEdit *>(watched);
            if (box && box->contextMenuPolicy() == Qt::DefaultContextMenu) {
                showMenu(box, static_cast<QContextMenuEvent *>(event)->globalPos());
                return true;
            }
            break;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            if (auto *widget = qobject_cast<QWidget *>(watched))
                return drag(widget, static_cast<QDropEvent *>(event));
            break;
        case QEvent::DragLeave:
            // Moving from one control to another, the drag leaves the one and enters the other
            // at once; otherwise it has left the window.
            if (watched->isWidgetType() && m_drag.open) {
                m_drag.leaving = true;
                QTimer::singleShot(0, this, [this] {
                    if (m_drag.leaving)
                        endDrag();
                });
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static QLineEdit *editable(QObject *watched)
    {
        auto *box = qobject_cast<QLineEdit *>(watched);
        return box && !box->isReadOnly() ? box : nullptr;
    }

    void paste(QLineEdit *box, QClipboard::Mode mode)
    {
        m_pastes.push_back({m_reader.readText(mode), box});
    }

    void textRead(quint64 request, bool answered, const QString &text)
    {
        if (request == m_menuRead) {
            // An owner that did not answer may answer the paste itself, which asks again.
            if (m_menuPaste)
                m_menuPaste->setEnabled(!answered || !text.isEmpty());
            return;
        }
        for (auto it = m_pastes.begin(); it != m_pastes.end(); ++it) {
            if (it->request != request)
                continue;
            const QPointer<QLineEdit> box = it->box;
            m_pastes.erase(it);
            // As Qt pastes: an empty clipboard still replaces a selection.
            if (answered && box && !box->isReadOnly() && (!text.isEmpty() || box->hasSelectedText()))
                box->insert(Fitting(*box, text));
            return;
        }
    }

    // Qt's standard menu of an edit box, the same entries in the same states, except that
    // the paste entry waits for the clipboard's text (off when it is known to be empty).
    void showMenu(QLineEdit *box, const QPoint &at)
    {
        auto *menu = new QMenu(box);
        menu->setObjectName(QStringLiteral("qt_edit_menu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const bool editable = !box->isReadOnly();
        const bool shown = box->echoMode() == QLineEdit::Normal;
        const auto add = [menu](const QString &text, const char *icon, bool enabled, auto slot) {
            QAction *action = menu->addAction(text);
            action->setObjectName(QLatin1String(icon));
            action->setEnabled(enabled);
            const QIcon themed = QIcon::fromTheme(QLatin1String(icon));
            if (!themed.isNull())
                action->setIcon(themed);
            connect(action, &QAction::triggered, menu, slot);
            return action;
        };
        const QPointer<QLineEdit> target = box;
        if (editable) {
            add(EntryText("&Undo", QKeySequence::Undo), "edit-undo", box->isUndoAvailable(), [target] {
                if (target)
                    target->undo();
            });
            add(EntryText("&Redo", QKeySequence::Redo), "edit-redo", box->isRedoAvailable(), [target] {
                if (target)
                    target->redo();
            });
            menu->addSeparator();
            add(EntryText("Cu&t", QKeySequence::Cut), "edit-cut", box->hasSelectedText() && shown, [target] {
                if (target)
                    target->cut();
            });
        }
        add(EntryText("&Copy", QKeySequence::Copy), "edit-copy", box->hasSelectedText() && shown, [target] {
            if (target)
                target->copy();
        });
        if (editable) {
            m_menuPaste = add(EntryText("&Paste", QKeySequence::Paste), "edit-paste", false, [this, target] {
                if (target && !target->isReadOnly())
                    paste(target, QClipboard::Clipboard);
            });
            m_menuRead = m_reader.readText(QClipboard::Clipboard);
            add(EntryText("Delete"), "edit-delete", !box->text().isEmpty() && box->hasSelectedText(), [target] {
                if (target && target->hasSelectedText())
                    target->del();
            });
        }
        menu->addSeparator();
        const QString all = box->text();
        add(EntryText("Select All", QKeySequence::SelectAll), "edit-select-all",
            !all.isEmpty() && box->selectedText().size() != all.size(), [target] {
                if (target)
                    target->selectAll();
            });
        menu->popup(at);
    }

    // A drag from another program: read once; kept from the controls until its source
    // answered, and for good when it did not answer in time; then each control is given
    // what was read.
    bool drag(QWidget *widget, QDropEvent *event)
    {
        if (!FromAnotherProgram(event->mimeData()))
            return false;
        if (event->type() == QEvent::Drop) {
            const bool ready = m_drag.open && m_drag.read && m_drag.answered;
            if (ready)
                Forward(widget, event, &m_drag.data);
            else
                event->ignore();
            endDrag();
            return true;
        }
        m_drag.leaving = false;
        // A new drag, or one whose source was given up: a hung source sends no more events,
        // so this one comes from a source that is alive (the drag of a source that ended
        // without leaving the window goes on as this drag in Qt).
        if (!m_drag.open || (m_drag.read && !m_drag.answered)) {
            endDrag();
            m_drag.open = true;
            m_reader.readDrag(event->mimeData(), quintptr(widget->window()->winId()));
        }
        if (m_drag.read && m_drag.answered) {
            Forward(widget, event, &m_drag.data);
        } else if (event->type() == QEvent::DragEnter) {
            // Taken, so that the moves over this control keep coming, but nothing would drop.
            event->setDropAction(Qt::IgnoreAction);
            event->accept();
        } else {
            event->ignore();
        }
        return true;
    }

    void endDrag()
    {
        m_drag.open = m_drag.read = m_drag.answered = m_drag.leaving = false;
        m_drag.data.clear();
        m_reader.endDrag();
    }

    struct Paste {
        quint64 request;
        QPointer<QLineEdit> box;
    };
    // The drag over the program's windows, read once.
    struct Drag {
        bool open = false;      // a drag is over a window
        bool read = false;      // its source answered, or was given up
        bool answered = false;  // it answered in time
        bool leaving = false;   // it left a control and has entered none since
        QMimeData data;         // what it carries, as read
    };

    SelectionReader m_reader;
    std::vector<Paste> m_pastes;  // each is answered by the reader's time-out at the latest
    QPointer<QAction> m_menuPaste;
    quint64 m_menuRead = 0;
    Drag m_drag;
};

EditBoxReads *g_reads = nullptr;

}  // namespace

SelectionReader &ReadOutsideDataWithoutWaiting()
{
    if (g_reads)
        return g_reads->reader();
    g_reads = new EditBoxReads;
    qApp->installEventFilter(g_reads);
    // Gone before the application's platform connection, which its reads use.
    qAddPostRoutine([] {
        delete g_reads;
        g_reads = nullptr;
    });
    return g_reads->reader();
}

}  // namespace pelorin
