#include "account/accountdialog.h"

#include "desktop/buttonkeys.h"
#include "desktop/clipboard/editboxreads.h"
#include "desktop/errors.h"
#include "desktop/ownlook.h"
#include "desktop/placement.h"
#include "service/client.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace pelorin {

namespace {

const QString WaitCaption = QStringLiteral("请稍候..");

// Assistive technology reads a button as its caption shows, without the spaces that spread
// out " 登 录 " and " 注 册 "; the name follows every change of the caption.
void ShowCaption(QPushButton *button, const QString &caption)
{
    button->setText(caption);
    button->setAccessibleName(QString(caption).remove(QLatin1Char(' ')));
}

}  // namespace

AccountDialog::AccountDialog(QWidget *parent, AccountContext context)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_context(std::move(context))
{
    setWindowModality(Qt::ApplicationModal);
    ReadOutsideDataWithoutWaiting();  // pastes into its boxes
    KeepOwnLook(*this);  // before the layout's style sheet reaches any control
}

MessageBoxes &AccountDialog::boxes() const
{
    return m_context.boxes ? *m_context.boxes : m_ownBoxes;
}

void AccountDialog::setUp(int width, int height, QPushButton *act, const std::function<void()> &onAct,
                          QPushButton *close, const std::function<void()> &onClose)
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
    CenterOnScreen(*this);
    connect(act, &QPushButton::clicked, this, [this, onAct] { errors::Guard(boxes(), onAct); });
    connect(close, &QPushButton::clicked, this, [this, onClose] { errors::Guard(boxes(), onClose); });
    PressFocusedButtonsWithEnter(this);
}

void AccountDialog::send(QPushButton *button, const QString &caption, const pelorin::ServiceRequest &request,
                         std::function<void(const pelorin::ServiceReply &)> apply)
{
    ShowCaption(button, WaitCaption);
    button->setEnabled(false);
    m_waiting = true;
    const auto applyRestoring = [button, caption, apply](const pelorin::ServiceReply &reply) {
        errors::UndoOnThrow([&] { apply(reply); }, [&] { restoreButton(button, caption); });
    };
    try {
        m_context.client->ServiceGet(request, this, [this, applyRestoring](const pelorin::ServiceReply &reply) {
            finishStep([&] { applyRestoring(reply); });
        });
    } catch (const std::exception &) {
        // The request could not even be started: the same outcome as a failed one.
        pelorin::ServiceReply failure;
        failure.error = QStringLiteral("request not started");
        finishStep([&] { applyRestoring(failure); });
    }
}

void AccountDialog::finishStep(const std::function<void()> &apply)
{
    errors::Guard(boxes(), apply);
    m_waiting = false;
    if (m_closeAsked)
        QDialog::done(m_closeResult);
}

void AccountDialog::restoreButton(QPushButton *button, const QString &caption)
{
    ShowCaption(button, caption);
    button->setEnabled(true);
}

void AccountDialog::returnToBox(QLineEdit *box)
{
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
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

}  // namespace pelorin
