// Signing in.
#include "account/login.h"

#include "ui_login.h"

#include "desktop/errors.h"
#include "service/client.h"
#include "service/protocol.h"
#include "service/replies.h"

namespace {

const QString SignInCaption = QStringLiteral(" 登 录 ");

}  // namespace

Tfrmlogin::Tfrmlogin(QWidget *parent, AccountContext context)
    : AccountDialog(parent, std::move(context)), ui(new Ui::Tfrmlogin)
{
    ui->setupUi(this);
    setUp(304, 168, ui->Button1, [this] { Button1Click(); }, ui->Button2, [this] { Button2Click(); });
}

Tfrmlogin::~Tfrmlogin() { delete ui; }

void Tfrmlogin::Button1Click()
{
    if (waiting())
        return;
    // Not trimmed: a name of spaces only is a name the service may know.
    const QString userName = ui->txtusername->text();
    const QString password = ui->txtpassword->text();
    if (userName.isEmpty() || password.isEmpty()) {
        boxes().show(MessageIcon::Warning, errors::NoticeTitle(), QStringLiteral("请填写用户名和密码！"));
        return;
    }
    const pelorin::ServiceRequest request =
        pelorin::LoginRequest(context().serviceHost, context().code, userName, password);
    send(ui->Button1, SignInCaption, request,
         [this, userName](const pelorin::ServiceReply &reply) { applyReply(userName, reply); });
}

void Tfrmlogin::applyReply(const QString &userName, const pelorin::ServiceReply &reply)
{
    const pelorin::LoginReply login =
        reply.ok ? pelorin::ParseLogin(reply.text) : pelorin::LoginReply{};
    if (!reply.ok || login.kind == pelorin::LoginReply::Kind::Malformed) {
        // A success reply without a usable account code is treated as a broken reply: adopting
        // a fragment or an empty code would cut the shopper off from their purchases.
        errors::ShowRequestFailure(boxes(), reply.refused, errors::SignInRefused());
        restoreButton(ui->Button1, SignInCaption);
        return;
    }
    if (login.kind == pelorin::LoginReply::Kind::WrongCredentials) {
        boxes().show(MessageIcon::Warning, errors::NoticeTitle(), QStringLiteral("用户名或密码错误！"));
        restoreButton(ui->Button1, SignInCaption);
        return;
    }
    boxes().show(MessageIcon::Information, errors::NoticeTitle(), QStringLiteral("登录成功！"));
    // The name the account was signed in with, even if the box was edited during the wait.
    emit signedIn({userName, login.points, login.alipay, login.code});
    closeAfterStep(QDialog::Accepted);
}

void Tfrmlogin::Button2Click() { close(); }
