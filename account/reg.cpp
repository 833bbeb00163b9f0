// Signing up.
#include "account/reg.h"

#include "Unit1.h"
#include "buttonkeys.h"
#include "ui_reg.h"

#include "service/client.h"
#include "service/protocol.h"
#include "service/replies.h"

namespace {

const QString BoxTitle = QStringLiteral("提示信息");
const QString SignUpCaption = QStringLiteral(" 注 册 ");
// A new account starts with these points.
const QString NewAccountPoints = QStringLiteral("10");

bool IsSpaceOrControl(QChar c) { return c.unicode() <= 0x20; }

}  // namespace

QString TrimSpacesAndControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsSpaceOrControl(text.at(begin)))
        ++begin;
    while (end > begin && IsSpaceOrControl(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

Tfrmreg::Tfrmreg(TForm1 *owner) : AccountDialog(owner), ui(new Ui::Tfrmreg)
{
    ui->setupUi(this);
    setClientSize(303, 175);
    connect(ui->Button1, &QPushButton::clicked, this, [this] { form().Guarded([this] { Button1Click(); }); });
    connect(ui->Button2, &QPushButton::clicked, this, [this] { form().Guarded([this] { Button2Click(); }); });
    PressFocusedButtonsWithEnter(this);
}

Tfrmreg::~Tfrmreg() { delete ui; }

void Tfrmreg::Button1Click()
{
    if (waiting())
        return;
    const QString userName = ui->txtusername->text();
    const QString password = ui->txtpassword->text();
    const QString trimmedPassword = TrimSpacesAndControls(password);
    if (TrimSpacesAndControls(userName).isEmpty() || trimmedPassword.isEmpty()) {
        form().boxes().show(MessageIcon::Warning, BoxTitle, QStringLiteral("请填写用户名和密码！"));
        return;
    }
    if (trimmedPassword != TrimSpacesAndControls(ui->txtpassword1->text())) {
        form().boxes().show(MessageIcon::Warning, BoxTitle, QStringLiteral("两次填写密码不一致！"));
        return;
    }
    // The values go as typed, outer spaces included.
    const QByteArray url =
        pelorin::RegisterRequest(form().environment().serviceHost, form().rndcode, userName, password);
    send(ui->Button1, url, [this, userName](const pelorin::ServiceReply &reply) {
        try {
            applyReply(userName, reply);
        } catch (...) {
            restoreButton(ui->Button1, SignUpCaption);
            throw;
        }
    });
}

void Tfrmreg::applyReply(const QString &userName, const pelorin::ServiceReply &reply)
{
    if (!reply.ok) {
        form().ShowNetworkFailure();
        restoreButton(ui->Button1, SignUpCaption);
        return;
    }
    if (!pelorin::ParseRegister(reply.text)) {
        form().boxes().show(MessageIcon::Warning, BoxTitle,
                            QStringLiteral("用户名已存在，请换用其它用户名！"));
        restoreButton(ui->Button1, SignUpCaption);
        return;
    }
    form().boxes().show(MessageIcon::Information, BoxTitle, QStringLiteral("注册成功！"));
    // The account was created for this installation's code, which therefore stays.
    form().ShowSignedIn(userName, NewAccountPoints);
    closeAfterStep(QDialog::Accepted);
}

void Tfrmreg::Button2Click() { close(); }

void TForm1::lblregClick()
{
    auto *dialog = new Tfrmreg(this);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->show();  // modal to the whole application
}
