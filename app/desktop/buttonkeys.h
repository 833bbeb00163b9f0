#pragma once
// Enter and Return on a push button that has the keyboard focus press it, as Space does. Only
// the focused button: Enter in an edit box still presses nothing, and no button becomes a
// default button.
class QWidget;

namespace pelorin {

// For every push button inside `window` now (call it after the layout is set up).
void PressFocusedButtonsWithEnter(QWidget *window);

}  // namespace pelorin
