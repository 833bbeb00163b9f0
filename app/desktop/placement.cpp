#include "desktop/placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

void CenterOnScreen(QWidget &window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
}

void BringForward(QWidget &window)
{
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.raise();
    // X11 ignores a request for the focus stamped earlier than the last change of focus, and
    // the program stamps it with the time of the last event it saw, which may be long ago. A
    // change of a property of the window brings a fresh time from the server first.
    const QString title = window.windowTitle();
    window.setWindowTitle(title + QLatin1Char(' '));
    window.setWindowTitle(title);
    QTimer::singleShot(100, &window, [&window] {
        window.activateWindow();
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->raise();
            modal->activateWindow();
        }
    });
}
