// Signing up.
#include "account/signupdialog.h"

#include "ui_signupdialog.h"

#include "desktop/errors.h"
#include "service/client.h"
#include "service/protocol.h"
#include "service/replies.h"

namespace pelorin {

namespace {

const QString SignUpCaption = QStringLiteral(" 注 册 ");
// A new account starts with these points.
const QString NewAccountPoints = QStringLiteral("10");

bool IsSpaceOrControl(QChar c) { return c.unicode() <= 0x20; }

// `text` without its leading and trailing spaces and control characters (every character up
// to U+0020). Used only to test the sign-up fields for emptiness and to compare the two
// passwords; the values sent are the ones typed.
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

}  // namespace

SignUpDialog::SignUpDialog(QWidget *parent, AccountContext context)
    : AccountDialog(parent, std::move(context)), m_ui(new Ui::SignUpDialog)
{
    m_ui->setupUi(this);
    setUp(303, 175, m_ui->signUpButton, [this] { submit(); }, m_ui->closeButton, [this] { close(); });
}

SignUpDialog::~SignUpDialog() { delete m_ui; }

void SignUpDialog::submit()
{
    if (waiting())
        return;
    const QString userName = m_ui->userNameEdit->text();
    const QString password = m_ui->passwordEdit->text();
    const QString trimmedPassword = TrimSpacesAndControls(password);
    if (TrimSpacesAndControls(userName).isEmpty() || trimmedPassword.isEmpty()) {
        boxes().show(MessageIcon::Warning, errors::NoticeTitle(), QStringLiteral("请填写用户名和密码！"));
        return;
    }
    if (trimmedPassword != TrimSpacesAndControls(m_ui->confirmPasswordEdit->text())) {
        boxes().show(MessageIcon::Warning, errors::NoticeTitle(), QStringLiteral("两次填写密码不一致！"));
        return;
    }
    // The values go as typed, outer spaces included.
    const pelorin::ServiceRequest request =
        pelorin::RegisterRequest(context().serviceHost, context().code, userName, password);
    send(m_ui->signUpButton, SignUpCaption, request,
         [this, userName](const pelorin::ServiceReply &reply) { applyReply(userName, reply); });
}

void SignUpDialog::applyReply(const QString &userName, const pelorin::ServiceReply &reply)
{
    if (!reply.ok) {
        errors::ShowRequestFailure(boxes(), reply.refused, errors::SignInRefused());
        restoreButton(m_ui->signUpButton, SignUpCaption);
        return;
    }
    if (!pelorin::ParseRegister(reply.text)) {
        boxes().show(MessageIcon::Warning, errors::NoticeTitle(), QStringLiteral("用户名已存在，请换用其它用户名！"));
        restoreButton(m_ui->signUpButton, SignUpCaption);
        returnToBox(m_ui->userNameEdit);
        return;
    }
    boxes().show(MessageIcon::Information, errors::NoticeTitle(), QStringLiteral("注册成功！"));
    // The account was created for this installation's code, which therefore stays.
    emit signedUp({userName, NewAccountPoints});
    closeAfterStep(QDialog::Accepted);
}

}  // namespace pelorin
