#pragma once
// Where the program's windows appear.
class QWidget;

// Moves `window` (at its final size) to the middle of the primary screen's free area.
void CenterOnScreen(QWidget &window);

// Brings `window` (or the dialog open in front of it) to the front for the shopper who started
// the program again.
void BringForward(QWidget &window);
