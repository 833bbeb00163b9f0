#pragma once
// The program's own light look. Its windows were laid out, like a skinned program, with fixed
// colours (blue links, red hints, black text) on a light face, so they keep that face whatever
// colours the desktop's theme chooses: under a dark theme the fixed colours would stand on a
// dark background and could hardly be read.
#include <QColor>
#include <QPalette>

class QWidget;

namespace pelorin {

// The light face, text and highlight colours of every window and dialog of the program.
QPalette OwnPalette();

// The colour of the focus mark on a face of `palette`: the highlight at half its brightness on a
// light face (twice it on a dark one), so that the mark stands out by well over 3 to 1 from the
// face, the white of an edit box and the grey of a frame (the highlight itself barely makes it
// on the light grey face).
QColor FocusMarkColour(const QPalette &palette);

// Gives `window`, every widget in it and every widget added to it later the program's own
// palette; colours a widget sets for itself stay, and a style sheet's colours go on top. The
// colours are set role by role, so a later change of the application's palette (a theme
// switch) does not reach them. Widgets under a style sheet do not take their parent's
// palette, and the style sheet keeps the palette a widget had when it first met it: call
// this before the window's layout and style sheet are set up.
// The first call also gives the application the own focus marks: every control that has the
// keyboard focus (button, edit box, tab, list and its current row, link) shows a solid mark two
// pixels wide in FocusMarkColour(), in place of the style's faint one-pixel outline.
void KeepOwnLook(QWidget &window);

}  // namespace pelorin
