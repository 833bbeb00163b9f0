#include "window/accountbar.h"

#include "ui_accountbar.h"

#include "account/signindialog.h"
#include "account/signupdialog.h"
#include "rules/weblinks.h"
#include "window/session.h"

#include <QEvent>

namespace pelorin {

AccountBar::AccountBar(Session &session, QWidget *parent)
    : QWidget(parent), m_ui(new Ui::AccountBar), m_session(session)
{
    m_ui->setupUi(this);
    connect(m_ui->homeLink, &LinkLabel::clicked, this, m_session.guardedSlot(this, &AccountBar::openHomePage));
    connect(m_ui->feedbackLink, &LinkLabel::clicked, this, m_session.guardedSlot(this, &AccountBar::openFeedbackPage));
    connect(m_ui->giftsLink, &LinkLabel::clicked, this, m_session.guardedSlot(this, &AccountBar::openGiftsPage));
    connect(m_ui->signInLink, &LinkLabel::clicked, this, m_session.guardedSlot(this, &AccountBar::signIn));
    connect(m_ui->signUpLink, &LinkLabel::clicked, this, m_session.guardedSlot(this, &AccountBar::signUp));
    connect(m_ui->signOutLink, &LinkLabel::clicked, this, m_session.guardedSlot(this, &AccountBar::signOut));
    m_ui->userNameLabel->installEventFilter(this);  // fitUserName
}

AccountBar::~AccountBar() { delete m_ui; }

QWidget *AccountBar::signOutLink() const { return m_ui->signOutLink; }

QList<QWidget *> AccountBar::tabStops() const
{
    return {m_ui->homeLink, m_ui->feedbackLink, m_ui->giftsLink, m_ui->signInLink, m_ui->signOutLink, m_ui->signUpLink};
}

void AccountBar::openHomePage() { m_session.openUrl(weblinks::ServicePage(m_session.serviceHost(), "/")); }

void AccountBar::openFeedbackPage() { m_session.openUrl(weblinks::ServicePage(m_session.serviceHost(), "/ly.aspx")); }

void AccountBar::openGiftsPage() { m_session.openUrl(weblinks::ServicePage(m_session.serviceHost(), "/jfgift.aspx")); }

bool AccountBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->userNameLabel) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            fitUserName();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AccountBar::fitUserName()
{
    // A name longer than the label is cut between whole characters and marked with "…"
    // (the label would otherwise cut a glyph in half); the whole name is a hover away.
    QLabel *label = m_ui->userNameLabel;
    label->ensurePolished();  // the style sheet's font, also while the label is still hidden
    const QString full = QStringLiteral("用户名：") + m_userName;
    const QString shown = label->fontMetrics().elidedText(full, Qt::ElideRight, label->contentsRect().width());
    label->setText(shown);
    label->setToolTip(shown == full ? QString() : m_userName);
}

void AccountBar::showSignedIn(const QString &name, const QString &points)
{
    m_userName = name;
    fitUserName();
    m_ui->pointsLabel->setText(QStringLiteral("积分：") + points);
    m_ui->userNameLabel->setVisible(true);
    m_ui->pointsLabel->setVisible(true);
    m_ui->giftsLink->setVisible(true);
    m_ui->signOutLink->setVisible(true);
    m_ui->signUpLink->setVisible(false);
    m_ui->signInLink->setVisible(false);
}

void AccountBar::showSignedOut()
{
    m_ui->userNameLabel->setVisible(false);
    m_ui->pointsLabel->setVisible(false);
    m_ui->giftsLink->setVisible(false);
    m_ui->signOutLink->setVisible(false);
    m_ui->signUpLink->setVisible(true);
    m_ui->signInLink->setVisible(true);
}

AccountContext AccountBar::accountContext() const
{
    // The window's own boxes stand over the window; a dialog then makes its own, which stand
    // over the dialog. Boxes given from outside serve the dialogs as well.
    return {&m_session.client(), m_session.ownsBoxes() ? nullptr : &m_session.boxes(), m_session.serviceHost(),
            m_session.installationCode()};
}

void AccountBar::signIn()
{
    auto *dialog = new SignInDialog(window(), accountContext());
    connect(dialog, &SignInDialog::signedIn, this, [this](const SignInResult &result) {
        m_session.guarded([&] {
            // The withdrawal tab's box shows the account's Alipay account; the account saved
            // at close changes only when the shopper leaves that box.
            emit alipayAccountLearnt(result.alipay);
            showSignedIn(result.userName, result.points);
            // The lists belong to the account's code from now on.
            m_session.changeAccount(result.code);
        });
    });
    emit dialogOpened(dialog);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->show();  // modal to the whole application
}

void AccountBar::signUp()
{
    auto *dialog = new SignUpDialog(window(), accountContext());
    connect(dialog, &SignUpDialog::signedUp, this, [this](const SignUpResult &result) {
        // The account was made for this installation's code: the lists stay its own.
        m_session.guarded([&] { showSignedIn(result.userName, result.points); });
    });
    emit dialogOpened(dialog);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->show();  // modal to the whole application
}

void AccountBar::signOut()
{
    // The session keeps the account's code and the account box what it shows; the lists load
    // again as after a sign-in.
    showSignedOut();
    m_session.changeAccount(m_session.installationCode());
}

}  // namespace pelorin
