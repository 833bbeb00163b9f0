#include "desktop/messageboxes.h"

#include "desktop/ownlook.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace pelorin {

namespace {

QMessageBox::Icon BoxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::Warning;
}

// The box's face and behaviour, whatever its buttons.
void Prepare(QMessageBox &box)
{
    box.setTextFormat(Qt::PlainText);  // texts from replies and errors are never markup
    // A text can carry what the shopper has to copy elsewhere (an address no browser opened).
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.setWindowModality(Qt::ApplicationModal);
    KeepOwnLook(box);
}

}  // namespace

QWidget *QtMessageBoxes::parent() const { return m_owner ? m_owner->window() : QApplication::activeWindow(); }

void QtMessageBoxes::show(MessageIcon icon, const QString &title, const QString &text)
{
    QMessageBox box(BoxIcon(icon), title, text, QMessageBox::Ok, parent());
    Prepare(box);
    box.exec();
}

bool QtMessageBoxes::ask(MessageIcon icon, const QString &title, const QString &text, const QString &proceed,
                         const QString &stay)
{
    QMessageBox box(BoxIcon(icon), title, text, QMessageBox::NoButton, parent());
    Prepare(box);
    QPushButton *stayButton = box.addButton(stay, QMessageBox::RejectRole);
    QPushButton *proceedButton = box.addButton(proceed, QMessageBox::DestructiveRole);
    box.setDefaultButton(stayButton);
    box.setEscapeButton(stayButton);
    box.exec();
    return box.clickedButton() == proceedButton;
}

}  // namespace pelorin
