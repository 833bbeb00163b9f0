#include "desktop/messageboxes.h"

#include "desktop/ownlook.h"

#include <QApplication>
#include <QMessageBox>

namespace pelorin {

void QtMessageBoxes::show(MessageIcon icon, const QString &title, const QString &text)
{
    QMessageBox::Icon boxIcon = QMessageBox::Warning;
    switch (icon) {
    case MessageIcon::Warning: boxIcon = QMessageBox::Warning; break;
    case MessageIcon::Information: boxIcon = QMessageBox::Information; break;
    case MessageIcon::Error: boxIcon = QMessageBox::Critical; break;
    }
    QWidget *parent = m_owner ? m_owner->window() : QApplication::activeWindow();
    QMessageBox box(boxIcon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);  // texts from replies and errors are never markup
    // A text can carry what the shopper has to copy elsewhere (an address no browser opened).
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.setWindowModality(Qt::ApplicationModal);
    KeepOwnLook(box);
    box.exec();
}

}  // namespace pelorin
