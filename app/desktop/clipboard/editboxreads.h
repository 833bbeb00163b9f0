#pragma once
// What other programs put into the program's edit boxes, read without waiting for them: a
// paste (the paste key, the box's menu, the middle click, which pastes the desktop's
// selection) and a text dragged over any control. Qt's own reads of these wait on the window's thread for the
// other program's answer; here one application-wide filter takes them over and reads through
// SelectionReader, bounded in time and size.
// - A paste inserts the text read (QLineEdit::insert: undo, the box's length limit and its
//   validator apply as to Qt's paste) once the owner answered; one that does not answer in
//   time pastes nothing, and the box keeps its text.
// - The box's menu is the standard one, built without reading the clipboard: its paste
//   entry is enabled once the clipboard's owner answered with text, or did not answer (the
//   paste then asks it again).
// - A drag from another program is read once per drag; until then it is kept from the
//   controls, and afterwards each control under it is given what was read, so that no
//   control, nor Qt for it, reads the drag again.

namespace pelorin {

class SelectionReader;

// Installs the filter for the whole application, once (later calls only return it), and
// returns the reader it reads with, the program's one reader of other programs' data: what
// it learnt of the clipboard's present owner serves a paste and the window's pick-up alike.
// Call on the window's thread after the application object exists.
SelectionReader &ReadOutsideDataWithoutWaiting();

}  // namespace pelorin
