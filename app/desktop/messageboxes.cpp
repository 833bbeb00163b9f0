#include "desktop/messageboxes.h"

#include "desktop/ownlook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>

namespace pelorin {

namespace {

// The width a box needs for its whole title. The window manager draws the title in its own
// font, often bold, between its frame's buttons (window menu, minimise, maximise, close), and
// cuts what does not fit to "提..."; Qt leaves room for the title in a small font only. So the
// box asks for the title in the desktop's title font made bold, and six of that font's line
// heights for the buttons and the margins beside them; never more than half the screen.
int TitleRoom(const QString &title, const QScreen *screen)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int room = metrics.horizontalAdvance(title) + 6 * metrics.height();
    return screen ? qMin(room, screen->availableGeometry().width() / 2) : room;
}

void MakeRoomForTitle(QMessageBox &box)
{
    // The box sizes itself to its layout when shown: a row as wide as the title needs holds it.
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    const QScreen *screen = box.parentWidget() ? box.parentWidget()->screen() : box.screen();
    grid->addItem(new QSpacerItem(TitleRoom(box.windowTitle(), screen), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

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
    MakeRoomForTitle(box);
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
    MakeRoomForTitle(box);
    box.exec();
    return box.clickedButton() == proceedButton;
}

}  // namespace pelorin
