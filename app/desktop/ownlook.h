#pragma once
// The program's own light look. Its windows were laid out, like a skinned program, with fixed
// colours (blue links, red hints, black text) on a light face, so they keep that face whatever
// colours the desktop's theme chooses: under a dark theme the fixed colours would stand on a
// dark background and could hardly be read.
#include <QPalette>

class QWidget;

namespace pelorin {

// The light face, text and highlight colours of every window and dialog of the program.
QPalette OwnPalette();

// Gives `window`, every widget in it and every widget added to it later the program's own
// palette; colours a widget sets for itself stay, and a style sheet's colours go on top. The
// colours are set role by role, so a later change of the application's palette (a theme
// switch) does not reach them. Widgets under a style sheet do not take their parent's
// palette, and the style sheet keeps the palette a widget had when it first met it: call
// this before the window's layout and style sheet are set up.
void KeepOwnLook(QWidget &window);

}  // namespace pelorin
