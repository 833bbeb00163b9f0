#include "desktop/placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <optional>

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

QRect FreeArea(const QWidget &window)
{
    const QScreen *screen = window.screen();
    return screen ? screen->availableGeometry() : QRect();
}

// The frame as the window system tells it: once the window is shown, except on Wayland
// where the compositor draws the title bar and tells nothing of it.
std::optional<QMargins> ToldFrame(const QWidget &window)
{
    const QWindow *handle = window.windowHandle();
    if (!handle || !handle->isVisible())
        return std::nullopt;
    const QMargins told = handle->frameMargins();  // a decoration of Qt's own on Wayland
    if (told.isNull() && OnWayland())
        return std::nullopt;
    return told;
}

// A title bar of common desktops at their usual font size, and thin borders.
constexpr QMargins UsualFrame(4, 32, 4, 4);

}  // namespace

QMargins FrameAround(const QWidget &window)
{
    return ToldFrame(window).value_or(UsualFrame);
}

QRect RoomOnScreen(const QWidget &window)
{
    QMargins frame = FrameAround(window);
    // A Wayland compositor places the window itself, commonly centred by its own area with
    // the title bar then added above it (sway): as much room below keeps that on the screen.
    if (OnWayland() && !ToldFrame(window))
        frame.setBottom(frame.top());
    return FreeArea(window) - frame;
}

void CenterOnScreen(QWidget &window)
{
    const QRect free = FreeArea(window);
    if (!free.isValid())
        return;
    window.move(free.center() - window.rect().center());
    KeepOnScreen(window);
}

void KeepOnScreen(QWidget &window)
{
    const QRect free = FreeArea(window);
    if (!free.isValid())
        return;
    // Qt places a window by its frame's top-left corner.
    const QSize frame = window.size().grownBy(FrameAround(window));
    // The left edge and the title bar win where the frame is larger than the area.
    QPoint at = window.pos();
    at.setX(qMax(free.left(), qMin(at.x(), free.right() + 1 - frame.width())));
    at.setY(qMax(free.top(), qMin(at.y(), free.bottom() + 1 - frame.height())));
    if (at != window.pos())
        window.move(at);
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
