#pragma once
// Where the program's windows appear, and how large they may be there.
#include <QMargins>
#include <QRect>
#include <QString>

class QWidget;

namespace pelorin {

// The window manager's frame around `window` (title bar and borders), as the window system
// tells it once the window is framed; before that, and on Wayland, whose compositor draws
// the title bar without telling its size, room for one.
QMargins FrameAround(const QWidget &window);

// The part of the screen of `window` (the primary screen's before it is shown) that windows
// may take, less the frame around `window`: the room for the window's own area.
QRect RoomOnScreen(const QWidget &window);

// Moves `window` (at its final size) to the middle of its screen's free area, its frame kept
// inside it; one larger than that area keeps its title bar and left edge inside.
void CenterOnScreen(QWidget &window);

// Moves `window` the least that brings its frame inside its screen's free area, as far as
// it fits there.
void KeepOnScreen(QWidget &window);

// Brings `window` (or the dialog open in front of it) to the front for the shopper who started
// the program again. `activationToken` is the token the desktop gave that start: on Wayland
// the window is activated with it, so that a compositor that lets no program take the focus
// on its own still brings it forward.
void BringForward(QWidget &window, const QString &activationToken = {});

// The token the desktop gave this start to activate its window with: XDG_ACTIVATION_TOKEN,
// else DESKTOP_STARTUP_ID (which older launchers fill with that token on Wayland, and with a
// startup id on X11); empty when there is none.
QString ActivationTokenOfStart();

// Lets only the program's own requests (a start's token) and the compositor move the focus
// between its windows. Call once, after the application object is made and before a window is
// shown.
void LeaveActivationToTheCompositor();

}  // namespace pelorin
