// Signing in.
#include "account/signindialog.h"

#include "ui_signindialog.h"

#include "desktop/errors.h"
#include "service/client.h"
#include "service/protocol.h"
#include "service/replies.h"

namespace pelorin {

namespace {

const QString SignInCaption = QStringLiteral(" 登 录 ");

}  // namespace

SignInDialog::SignInDialog(QWidget *parent, AccountContext context)
    : AccountDialog(parent, std::move(context)), m_ui(new Ui::SignInDialog)
{
    m_ui->setupUi(this);
    setUp(304, 168, m_ui->signInButton, [this] { submit(); }, m_ui->closeButton, [this] { close(); });
}

SignInDialog::~SignInDialog() { delete m_ui; }

void SignInDialog::submit()
{
    if (waiting())
        return;
    // Not trimmed: a name of spaces only is a name the service may know.
    const QString userName = m_ui->userNameEdit->text();
    const QString password = m_ui->passwordEdit->text();
    if (userName.isEmpty() || password.isEmpty()) {
        boxes().show(MessageIcon::Warning, errors::NoticeTitle(), QStringLiteral("请填写用户名和密码！"));
        return;
    }
    const pelorin::ServiceRequest request =
        pelorin::LoginRequest(context().serviceHost, context().code, userName, password);
    send(m_ui->signInButton, SignInCaption, request,
         [this, userName](const pelorin::ServiceReply &reply) { applyReply(userName, reply); });
}

void SignInDialog::applyReply(const QString &userName, const pelorin::ServiceReply &reply)
{
    const pelorin::LoginReply login =
        reply.ok ? pelorin::ParseLogin(reply.text) : pelorin::LoginReply{};
    if (!reply.ok || login.kind == pelorin::LoginReply::Kind::Malformed) {
        // A success reply without a usable account code is treated as a broken reply: adopting
        // a fragment or an empty code would cut the shopper off from their purchases.
        errors::ShowRequestFailure(boxes(), reply.refused, errors::SignInRefused());
        restoreButton(m_ui->signInButton, SignInCaption);
        return;
    }
    if (login.kind == pelorin::LoginReply::Kind::WrongCredentials) {
        boxes().show(MessageIcon::Warning, errors::NoticeTitle(), QStringLiteral("用户名或密码错误！"));
        restoreButton(m_ui->signInButton, SignInCaption);
        returnToBox(m_ui->passwordEdit);
        return;
    }
    boxes().show(MessageIcon::Information, errors::NoticeTitle(), QStringLiteral("登录成功！"));
    // The name the account was signed in with, even if the box was edited during the wait.
    emit signedIn({userName, login.points, login.alipay, login.code});
    closeAfterStep(QDialog::Accepted);
}

}  // namespace pelorin
