/*
 * Puts message boxes, clickable labels and the default font on Qt widgets. A LinkLabel emits
 * clicked() by two paths, a left press and release over it or a key while it has focus, and
 * m_pressed links the two mouse events. The default font names a Windows family, so the
 * substitutions decide what is drawn where that family is missing.
 */
#include "platform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QUrl>

void QtMessageBoxes::show(MessageIcon icon, const QString &title, const QString &text)
{
    QMessageBox::Icon boxIcon = QMessageBox::Warning;
    switch (icon) {
    case MessageIcon::Warning: boxIcon = QMessageBox::Warning; break;
    case MessageIcon::Information: boxIcon = QMessageBox::Information; break;
    case MessageIcon::Error: boxIcon = QMessageBox::Critical; break;
    }
    QMessageBox box(boxIcon, title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);  // texts from replies and errors are never markup
    box.setWindowModality(Qt::ApplicationModal);
    // Blocks in a nested event loop until the box is closed, so timers and other events still run
    // meanwhile.
    box.exec();
}

void DesktopUrlOpener::open(const QByteArray &url)
{
    QDesktopServices::openUrl(QUrl::fromEncoded(url, QUrl::TolerantMode));
}

LinkLabel::LinkLabel(QWidget *parent) : QLabel(parent) { setUp(); }

LinkLabel::LinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent) { setUp(); }

void LinkLabel::setUp()
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the label but a mouse click does not focus it; without focus keyPressEvent would
    // get no keys.
    setFocusPolicy(Qt::TabFocus);
    setTextFormat(Qt::PlainText);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    setPalette(p);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
}

void LinkLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Any release ends the press, so a left press let go outside the label gives no click, then or
    // later.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    // Like a button: the click counts when the release happens over the label.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit clicked();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void InstallFontSubstitutions()
{
    QFont::insertSubstitution(QStringLiteral("宋体"), QStringLiteral("AR PL UMing CN"));
    QFont::insertSubstitution(QStringLiteral("楷体_GB2312"), QStringLiteral("AR PL UKai CN"));
    // Windows draws Chinese in "MS Sans Serif" controls with 宋体 through font linking.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("AR PL UMing CN")});
}

QFont ApplicationDefaultFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    // A size in pixels does not follow the screen's logical DPI as one in points would.
    font.setPixelSize(11);
    return font;
}
