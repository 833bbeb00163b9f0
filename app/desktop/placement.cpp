#include "desktop/placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

const char WaylandTokenVariable[] = "XDG_ACTIVATION_TOKEN";

// The window the shopper has to deal with now: a dialog open in front of `window`, or itself.
QWidget &FrontWindow(QWidget &window)
{
    QWidget *modal = QApplication::activeModalWidget();
    return modal ? *modal : window;
}

}  // namespace

void CenterOnScreen(QWidget &window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
}

void BringForward(QWidget &window, const QString &activationToken)
{
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.raise();
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // A Wayland client cannot take the focus; it asks the compositor with the token of the
        // start the shopper made (xdg-activation). Qt's Wayland plugin takes the token from
        // this variable when the window asks to be activated, and unsets it. A token is good
        // for one activation, so only the window in front gets it.
        QWidget &front = FrontWindow(window);
        front.raise();
        if (!activationToken.isEmpty())
            qputenv(WaylandTokenVariable, activationToken.toUtf8());
        front.activateWindow();
        // Without the protocol the token is left unused; it must not reach programs started
        // later, such as the browser.
        qunsetenv(WaylandTokenVariable);
        return;
    }
    // X11 ignores a request for the focus stamped earlier than the last change of focus, and
    // the program stamps it with the time of the last event it saw, which may be long ago. A
    // change of a property of the window brings a fresh time from the server first; it is
    // never earlier than the time in a startup id, so X11 needs no token.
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

QString ActivationTokenOfStart()
{
    const QString token = qEnvironmentVariable(WaylandTokenVariable);
    return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
}
