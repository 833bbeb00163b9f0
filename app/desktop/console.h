#pragma once
// Texts for the one who started the program: its usage, its version, a start-up error.
//
// On Windows the program is a windowed one: a console it was started from (cmd.exe,
// PowerShell, a script) is not its own, and a text shown in a box would wait for a click, which
// no script gives. The program joins that console instead and writes there; started from the
// desktop there is none, and a box it is. Elsewhere every program writes to its starter's
// output as it is.
#include <QString>

namespace pelorin {

// Joins the starting program's console when there is one and this program's output goes
// nowhere else (not redirected to a file or pipe). Call first in main().
void UseStartingConsole();

// Writes `text` to the standard output (the standard error when `isError`), or, on Windows
// when no console or redirection reaches the starter, shows it in a box.
void TellStarter(const QString &text, bool isError);

}  // namespace pelorin
