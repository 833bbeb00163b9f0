// Signing in and out, and what both account dialogs share.
#include "account/login.h"

#include "Unit1.h"
#include "buttonkeys.h"
#include "ui_Unit1.h"
#include "ui_login.h"

#include "service/client.h"
#include "service/protocol.h"
#include "service/replies.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>

namespace {

const QString BoxTitle = QStringLiteral("提示信息");
const QString WaitCaption = QStringLiteral("请稍候..");
const QString SignInCaption = QStringLiteral(" 登 录 ");

// Assistive technology reads a button as its caption shows, without the spaces that spread
// out " 登 录 " and " 注 册 "; the name follows every change of the caption.
void ShowCaption(QPushButton *button, const QString &caption)
{
    button->setText(caption);
    button->setAccessibleName(QString(caption).remove(QLatin1Char(' ')));
}

}  // namespace

// ---- AccountDialog ----------------------------------------------------------------------------

AccountDialog::AccountDialog(TForm1 *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_form(owner)
{
    setWindowModality(Qt::ApplicationModal);
}

void AccountDialog::setClientSize(int width, int height)
{
    // A line edit takes its password character from the style only when its style changes,
    // and the layout's style sheet reached the boxes after they were made: polished with it,
    // they are told once, and show a "*" for each character.
    ensurePolished();
    for (QLineEdit *box : findChildren<QLineEdit *>()) {
        QEvent changed(QEvent::StyleChange);
        QCoreApplication::sendEvent(box, &changed);
    }
    setFixedSize(width, height);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void AccountDialog::send(QPushButton *button, const QByteArray &url,
                         std::function<void(const pelorin::ServiceReply &)> apply)
{
    ShowCaption(button, WaitCaption);
    button->setEnabled(false);
    m_waiting = true;
    try {
        m_form->IdHTTP1->ServiceGet(url, this, [this, apply](const pelorin::ServiceReply &reply) {
            m_form->Guarded([&] { apply(reply); });
            m_waiting = false;
            if (m_closeAsked)
                QDialog::done(m_closeResult);
        });
    } catch (const std::exception &) {
        // The request could not even be started: the same outcome as a failed one.
        pelorin::ServiceReply failure;
        failure.error = QStringLiteral("request not started");
        m_form->Guarded([&] { apply(failure); });
        m_waiting = false;
        if (m_closeAsked)
            QDialog::done(m_closeResult);
    }
}

void AccountDialog::restoreButton(QPushButton *button, const QString &caption)
{
    ShowCaption(button, caption);
    button->setEnabled(true);
}

void AccountDialog::closeAfterStep(int result)
{
    m_closeAsked = true;
    m_closeResult = result;
}

void AccountDialog::done(int result)
{
    if (m_waiting) {
        closeAfterStep(result);
        return;
    }
    QDialog::done(result);
}

void AccountDialog::keyPressEvent(QKeyEvent *event)
{
    // No default button and no cancel button: Enter and Esc press nothing here (Enter on a
    // focused button has pressed it already, see PressFocusedButtonsWithEnter).
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        break;
    }
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- Tfrmlogin --------------------------------------------------------------------------------

Tfrmlogin::Tfrmlogin(TForm1 *owner) : AccountDialog(owner), ui(new Ui::Tfrmlogin)
{
    ui->setupUi(this);
    setClientSize(304, 168);
    connect(ui->Button1, &QPushButton::clicked, this, [this] { form().Guarded([this] { Button1Click(); }); });
    connect(ui->Button2, &QPushButton::clicked, this, [this] { form().Guarded([this] { Button2Click(); }); });
    PressFocusedButtonsWithEnter(this);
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
        form().boxes().show(MessageIcon::Warning, BoxTitle, QStringLiteral("请填写用户名和密码！"));
        return;
    }
    const QByteArray url =
        pelorin::LoginRequest(form().environment().serviceHost, form().rndcode, userName, password);
    send(ui->Button1, url, [this, userName](const pelorin::ServiceReply &reply) {
        try {
            applyReply(userName, reply);
        } catch (...) {
            restoreButton(ui->Button1, SignInCaption);
            throw;
        }
    });
}

void Tfrmlogin::applyReply(const QString &userName, const pelorin::ServiceReply &reply)
{
    const pelorin::LoginReply login =
        reply.ok ? pelorin::ParseLogin(reply.text) : pelorin::LoginReply{};
    if (!reply.ok || login.kind == pelorin::LoginReply::Kind::Malformed) {
        // A success reply without a usable account code is treated as a broken reply: adopting
        // a fragment or an empty code would cut the shopper off from their purchases.
        form().ShowNetworkFailure();
        restoreButton(ui->Button1, SignInCaption);
        return;
    }
    if (login.kind == pelorin::LoginReply::Kind::WrongCredentials) {
        form().boxes().show(MessageIcon::Warning, BoxTitle, QStringLiteral("用户名或密码错误！"));
        restoreButton(ui->Button1, SignInCaption);
        return;
    }
    form().boxes().show(MessageIcon::Information, BoxTitle, QStringLiteral("登录成功！"));
    // The withdrawal tab's box shows the account's Alipay account; `alipay` itself changes only
    // when the shopper leaves that box.
    form().ui->Edit2->setText(login.alipay);
    // The name the account was signed in with, even if the box was edited during the wait.
    form().ShowSignedIn(userName, login.points);
    form().rndcode = login.code;
    closeAfterStep(QDialog::Accepted);
}

void Tfrmlogin::Button2Click() { close(); }

// ---- The main window's account links ----------------------------------------------------------

void TForm1::lblloginClick()
{
    auto *dialog = new Tfrmlogin(this);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->show();  // modal to the whole application
}

void TForm1::lblexitClick()
{
    // Only the indicator changes: rndcode keeps the account's code, the lists and the account
    // box keep what they show.
    ShowSignedOut();
}
