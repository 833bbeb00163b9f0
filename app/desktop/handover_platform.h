#pragma once
// What the hand-over needs of the operating system (handover_unix.cpp, handover_win.cpp).
#include <QByteArray>

// Who runs this program, as the operating system names the user.
QByteArray CurrentUserKey();
