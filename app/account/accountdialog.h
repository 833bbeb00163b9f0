#pragma once
// What the two account dialogs (SignInDialog in signindialog.h, SignUpDialog in signupdialog.h) share: the window
// frame, the key handling, one request at a time and the deferred close.
//
// Each dialog is modal to the whole application and created fresh for every use by the window
// that opens it; it is given what it needs (AccountContext) and reports what it learnt by a
// signal, which that window applies. Its one request runs asynchronously, so the windows keep
// repainting while it waits. A close asked for during the wait (the close box, " 关 闭 ") is
// remembered and carried out only after the reply has been applied. Neither button is a
// default or a cancel button: Enter in a box and Esc do nothing; Enter on a focused button
// presses it.
#include "desktop/messageboxes.h"
#include "service/request.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <functional>

class QKeyEvent;
class QLineEdit;
class QPushButton;


// What a dialog needs from the window that opens it.

namespace pelorin {

class ServiceClient;
struct ServiceReply;

struct AccountContext {
    pelorin::ServiceClient *client = nullptr;
    MessageBoxes *boxes = nullptr;  // null: real boxes, over the dialog
    QByteArray serviceHost;  // the service setting the requests go to
    QString code;            // this installation's code
};

class AccountDialog : public QDialog {
    Q_OBJECT
public:
    // True while the dialog's request waits for its reply.
    bool waiting() const { return m_waiting; }

    // Every way of closing ends here; while the request waits the close is only remembered.
    void done(int result) override;

protected:
    AccountDialog(QWidget *parent, AccountContext context);

    const AccountContext &context() const { return m_context; }
    MessageBoxes &boxes() const;

    // After setupUi: a fixed client area, centered on the screen; the password boxes take the
    // password character of the layout's style sheet; `act` runs `onAct` and `close` runs
    // `onClose`, each guarded by the top-level error box; Enter presses a focused button.
    void setUp(int width, int height, QPushButton *act, const std::function<void()> &onAct,
               QPushButton *close, const std::function<void()> &onClose);

    // Shows the wait caption on `button`, disables it and sends `request`. `apply` runs with the
    // reply (or the failure) from the event loop; when it throws, `button` gets `caption` back
    // and is enabled again. A close asked for meanwhile follows it.
    void send(QPushButton *button, const QString &caption, const pelorin::ServiceRequest &request,
              std::function<void(const pelorin::ServiceReply &)> apply);

    // Puts `caption` back on `button` and enables it.
    static void restoreButton(QPushButton *button, const QString &caption);

    // Puts the focus in `box`, its text selected, so the shopper types the mended value over
    // it. While the request waited its button was disabled and the focus went on to 关闭,
    // where the next Enter would close the dialog and lose what was typed.
    static void returnToBox(QLineEdit *box);

    // Asks for the dialog to close once the current step has finished.
    void closeAfterStep(int result);

    void keyPressEvent(QKeyEvent *event) override;

private:
    void finishStep(const std::function<void()> &apply);

    AccountContext m_context;
    mutable QtMessageBoxes m_ownBoxes{this};  // when the context gives none
    bool m_waiting = false;
    bool m_closeAsked = false;
    int m_closeResult = QDialog::Rejected;
};

}  // namespace pelorin
