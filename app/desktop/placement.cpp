#include "desktop/placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace pelorin {

namespace {

const char WaylandTokenVariable[] = "XDG_ACTIVATION_TOKEN";

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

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
    if (OnWayland()) {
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

void LeaveActivationToTheCompositor()
{
    if (!OnWayland())
        return;
    // Qt's Wayland plugin (6.4) asks the compositor to activate the focused window again on
    // every change of the focused control, with a token it requests for the occasion; the
    // answer comes a moment later. When a box opens in that moment, as the lookup of a
    // handed-over address can make it do right after the start's token activated the main
    // window, the late activation takes the focus from the box back to the main window, and
    // the shopper's Enter no longer reaches the box. The compositor already has that window
    // active, so the request adds nothing; the plugin makes it through the one connection of
    // this signal to the application object, which is cut here.
    QObject::disconnect(qApp, SIGNAL(focusObjectChanged(QObject*)), qApp, nullptr);
}

QString ActivationTokenOfStart()
{
    const QString token = qEnvironmentVariable(WaylandTokenVariable);
    return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
}

}  // namespace pelorin
