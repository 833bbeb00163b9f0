#include "desktop/handover/handover_platform.h"

#include <QStandardPaths>
#include <QtGlobal>
#include <windows.h>

namespace pelorin {

namespace {

// The security identifier of the user that `process` runs as.
bool ProcessUser(HANDLE process, QByteArray &sid)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(qsizetype(size), '\0');
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!read)
        return false;
    const PSID user = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
    sid = QByteArray(static_cast<const char *>(user), qsizetype(GetLengthSid(user)));
    return true;
}

}  // namespace

QByteArray CurrentUserKey() { return qgetenv("USERNAME"); }

QString PrivateRuntimeFolder(QString &whyNone)
{
    // The user's profile folder, which its access list keeps from other users. The socket
    // itself is a named pipe, not a file in it.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        whyNone = QStringLiteral("the user's profile folder is not known");
    return folder;
}

bool PeerIsSameUser(qintptr descriptor, bool peerListens)
{
    // Any user can create a pipe of a given name first, so the process at the other end is
    // asked for its user.
    const HANDLE pipe = reinterpret_cast<HANDLE>(descriptor);
    ULONG pid = 0;
    if (!(peerListens ? GetNamedPipeServerProcessId(pipe, &pid) : GetNamedPipeClientProcessId(pipe, &pid)))
        return false;
    const HANDLE peer = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!peer)
        return false;  // another user's process that this one may not look into
    QByteArray theirs;
    QByteArray ours;
    const bool known = ProcessUser(peer, theirs);
    CloseHandle(peer);
    return known && ProcessUser(GetCurrentProcess(), ours) && theirs == ours;
}

}  // namespace pelorin
