#pragma once
// What the hand-over needs of the operating system (handover_unix.cpp, handover_win.cpp).
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Who runs this program, as the operating system names the user.

namespace pelorin {

QByteArray CurrentUserKey();

// A folder for the hand-over's socket and lock file in which no other user can create,
// replace or reach anything. Empty when there is none; `whyNone` then says why.
QString PrivateRuntimeFolder(QString &whyNone);

// Whether the process at the other end of the connected local socket `descriptor` (as
// QLocalSocket::socketDescriptor() gives it) runs as this program's user. `peerListens`: the
// other end is the listening program (this end connected to it).
bool PeerIsSameUser(qintptr descriptor, bool peerListens);

}  // namespace pelorin
