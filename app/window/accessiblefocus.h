#pragma once
// Which object tells assistive technology that it has the keyboard focus: only the control
// that has it (and, inside a tab bar or a list that has it, the current tab or cell). Qt's own
// interfaces report the current tab and the current cell of a list as focused wherever the
// focus is, and a tab widget as focused when its tab bar has the focus.
class QAbstractItemView;

namespace pelorin {

// Registers the interfaces of tab bars and tab widgets that report the focus only with it.
// Idempotent; call it before any tab bar is shown.
void InstallFocusAccessibleInterfaces();

// `view` has a current cell only while it has the keyboard focus: when the focus leaves it (for
// another control or another window) the current cell is put aside, and it is back when the
// focus returns, so Tab into the list lands where the shopper left it. The selection stays.
// An editor inside the view or a context menu over it keeps the cell. Once for each view.
void KeepCurrentCellWithFocus(QAbstractItemView *view);

}  // namespace pelorin
