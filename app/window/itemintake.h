#pragma once
// The window's intake of item addresses from outside: the clipboard, checked whenever the
// window becomes active, links and texts dropped anywhere on it, and addresses handed over by
// the command line or another start, which wait while the window is busy. Each goes to the
// lookup tab, and so does a text whose first marketplace link is a short link (a share from the
// phone app). A short link being resolved does not make the window busy: a newer text
// replaces it.
//
// What other programs offer is read through the program's SelectionReader, which never waits
// for them on this thread: the clipboard's text arrives when its owner answered. A drag from
// another program reaches the window's controls only once it was read, carrying what was read
// (editboxreads.h); a drag source that does not answer in time never reaches them.
#include "desktop/clipboard/selectionreader.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class QWidget;

namespace pelorin {

class LookupTab;
class Session;

class ItemIntake final : public QObject {
public:
    // Watches `window` and every control in it that takes drops; `window` owns the intake.
    ItemIntake(QWidget &window, LookupTab &lookup, Session &session);
    ~ItemIntake() override;

    // Looked up at once, or once the window is no longer busy (a newer one replaces one
    // still waiting).
    void receive(const QString &address);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A dialog or message box is open, or a lookup waits for its reply (not a short link for
    // its item).
    bool busy() const;
    void pickUpClipboard(const QString &text);
    void lookUpWaiting();
    void endDrag();

    // The drag over the window.
    struct Drag {
        bool open = false;      // a drag is over the window
        bool leaving = false;   // it left a control and has entered none since
        QString address;        // the item address it carries
    };

    QWidget &m_window;
    LookupTab &m_lookup;
    Session &m_session;
    SelectionReader &m_outside;        // the clipboard's text, read without waiting
    QString m_lastPickedUp;            // the last address taken from the clipboard in this run
    std::optional<QString> m_waiting;  // handed over while the window was busy
    QTimer m_retry;                    // checks whether the window is still busy
    Drag m_drag;
};

}  // namespace pelorin
