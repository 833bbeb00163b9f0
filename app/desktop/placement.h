#pragma once
// Where the program's windows appear.
#include <QString>

class QWidget;

namespace pelorin {

// Moves `window` (at its final size) to the middle of the primary screen's free area.
void CenterOnScreen(QWidget &window);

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
