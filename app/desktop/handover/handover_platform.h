#pragma once
// What the hand-over needs of the operating system (handover_unix.cpp, handover_win.cpp).
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>

class QLocalServer;
class QObject;

namespace pelorin {

// Who runs this program, as the operating system names the user: the user id on Unix, the
// account's security identifier (S-1-5-21-…) on Windows. Only letters, digits and "-".
QByteArray CurrentUserKey();

// Listens on the local socket `name` so that only this user's processes can connect, with at
// most `maxInstances` connections at once where the system bounds them. Null when it cannot:
// `error` says why, and `taken` tells that another program holds the name already.
std::unique_ptr<QLocalServer> ListenPrivately(const QString &name, int maxInstances, QObject *parent,
                                              QString &error, bool &taken);

// A folder for the hand-over's socket and lock file in which no other user can create,
// replace or reach anything. Empty when there is none; `whyNone` then says why.
QString PrivateRuntimeFolder(QString &whyNone);

// Whether the process at the other end of the connected local socket `descriptor` (as
// QLocalSocket::socketDescriptor() gives it) runs as this program's user. `peerListens`: the
// other end is the listening program (this end connected to it).
bool PeerIsSameUser(qintptr descriptor, bool peerListens);

}  // namespace pelorin
