#pragma once
// Tfrmreg, the sign-up dialog: creates an account at the rebate service for this installation's
// code and shows the window as signed in. The installation keeps its code. Frame, keys and the
// deferred close as for the sign-in dialog (AccountDialog, login.h).
#include "account/login.h"

#include <QString>

namespace Ui {
class Tfrmreg;
}

// `text` without its leading and trailing spaces and control characters (every character up
// to U+0020). Used only to test the sign-up fields for emptiness and to compare the two
// passwords; the values sent are the ones typed.
QString TrimSpacesAndControls(const QString &text);

class Tfrmreg : public AccountDialog {
    Q_OBJECT
public:
    explicit Tfrmreg(TForm1 *owner);
    ~Tfrmreg() override;

    Ui::Tfrmreg *ui;

    void Button1Click();  // sign up
    void Button2Click();  // close

private:
    void applyReply(const QString &userName, const pelorin::ServiceReply &reply);
};
