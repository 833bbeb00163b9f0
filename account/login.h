#pragma once
// The account dialogs: Tfrmlogin (sign-in) here, Tfrmreg (sign-up) in reg.h, both built on
// AccountDialog.
//
// Each dialog is modal to the whole application and created fresh for every use by the main
// window, which owns it. Its one request runs asynchronously, so the window keeps repainting
// while it waits. A close asked for during the wait (the close box, " 关 闭 ") is remembered
// and carried out only after the reply has been applied. Neither button is a default or a
// cancel button: Enter in a box and Esc do nothing; Enter on a focused button presses it.
#include <QByteArray>
#include <QDialog>
#include <QString>
#include <functional>

class QKeyEvent;
class QPushButton;
class TForm1;

namespace pelorin {
struct ServiceReply;
}

namespace Ui {
class Tfrmlogin;
}

// What the two account dialogs share: the window frame, the key handling, one request at a
// time and the deferred close.
class AccountDialog : public QDialog {
    Q_OBJECT
public:
    // True while the dialog's request waits for its reply.
    bool waiting() const { return m_waiting; }

    // Every way of closing ends here; while the request waits the close is only remembered.
    void done(int result) override;

protected:
    explicit AccountDialog(TForm1 *owner);

    // After setupUi: a fixed client area, centered on the screen; the password boxes take the
    // password character of the layout's style sheet.
    void setClientSize(int width, int height);

    // Shows the wait caption on `button`, disables it and sends `url`. `apply` runs with the
    // reply (or the failure) from the event loop; a close asked for meanwhile follows it.
    void send(QPushButton *button, const QByteArray &url,
              std::function<void(const pelorin::ServiceReply &)> apply);

    // Puts `caption` back on `button` and enables it.
    static void restoreButton(QPushButton *button, const QString &caption);

    // Asks for the dialog to close once the current step has finished.
    void closeAfterStep(int result);

    void keyPressEvent(QKeyEvent *event) override;

    TForm1 &form() const { return *m_form; }

private:
    TForm1 *m_form;
    bool m_waiting = false;
    bool m_closeAsked = false;
    int m_closeResult = QDialog::Rejected;
};

class Tfrmlogin : public AccountDialog {
    Q_OBJECT
public:
    explicit Tfrmlogin(TForm1 *owner);
    ~Tfrmlogin() override;

    Ui::Tfrmlogin *ui;

    void Button1Click();  // sign in
    void Button2Click();  // close

private:
    void applyReply(const QString &userName, const pelorin::ServiceReply &reply);
};
