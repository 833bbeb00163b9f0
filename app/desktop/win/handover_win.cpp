#include "desktop/handover/handover_platform.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QWinEventNotifier>
#include <QtGlobal>
#include <windows.h>
#include <sddl.h>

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

// This process's user as S-1-5-21-…; empty when it cannot be read.
QString CurrentUserSid()
{
    QByteArray sid;
    LPWSTR text = nullptr;
    if (!ProcessUser(GetCurrentProcess(), sid) || !ConvertSidToStringSidW(reinterpret_cast<PSID>(sid.data()), &text))
        return {};
    const QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

// The pipe a QLocalSocket connects to for the server name `name`.
QString PipePath(const QString &name)
{
    const QString prefix = QStringLiteral("\\\\.\\pipe\\");
    return name.startsWith(prefix) ? name : prefix + name;
}

// The instances of one named pipe, one at a time waiting for the next client. The first
// instance is created only if no one holds the name yet; every instance refuses clients on
// other machines and lets only this user (who owns it) open it. A client is handed on as a
// QLocalSocket, as QLocalServer hands on its own.
class PipeServer final : public QLocalServer {
public:
    PipeServer(QString pipe, DWORD maxInstances, PSECURITY_DESCRIPTOR descriptor, QObject *parent)
        : QLocalServer(parent), m_pipe(std::move(pipe)), m_maxInstances(maxInstances), m_descriptor(descriptor)
    {
        m_overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_notifier = new QWinEventNotifier(m_overlapped.hEvent, this);
        connect(m_notifier, &QWinEventNotifier::activated, this, [this] { clientArrived(); });
        // All instances in use: the next one is made once one of them closed.
        m_retry.setSingleShot(true);
        m_retry.setInterval(200);
        connect(&m_retry, &QTimer::timeout, this, [this] {
            DWORD error = 0;
            if (!waitForClient(false, error))
                m_retry.start();
        });
    }
    ~PipeServer() override
    {
        m_notifier->setEnabled(false);
        if (m_waiting != INVALID_HANDLE_VALUE) {
            CancelIo(m_waiting);
            CloseHandle(m_waiting);
        }
        CloseHandle(m_overlapped.hEvent);
        LocalFree(m_descriptor);
    }

    // Creates the first instance; false (with the system's error code) when the name is held.
    bool start(DWORD &error) { return waitForClient(true, error); }

    // QLocalServer's own queue serves only the pipes it created itself.
    bool hasPendingConnections() const override { return !m_pending.isEmpty(); }
    QLocalSocket *nextPendingConnection() override { return m_pending.isEmpty() ? nullptr : m_pending.takeFirst(); }

private:
    bool waitForClient(bool first, DWORD &error)
    {
        SECURITY_ATTRIBUTES attributes{sizeof attributes, m_descriptor, FALSE};
        const HANDLE pipe = CreateNamedPipeW(
            reinterpret_cast<const wchar_t *>(m_pipe.utf16()),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, m_maxInstances, 4096, 4096,
            3000, &attributes);
        if (pipe == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return false;
        }
        ResetEvent(m_overlapped.hEvent);
        if (!ConnectNamedPipe(pipe, &m_overlapped)) {
            error = GetLastError();
            if (error == ERROR_PIPE_CONNECTED) {
                SetEvent(m_overlapped.hEvent);  // a client came between the two calls
            } else if (error != ERROR_IO_PENDING) {
                CloseHandle(pipe);
                return false;
            }
        }
        m_waiting = pipe;
        return true;
    }

    void clientArrived()
    {
        const HANDLE pipe = m_waiting;
        m_waiting = INVALID_HANDLE_VALUE;
        ResetEvent(m_overlapped.hEvent);
        DWORD transferred = 0;
        if (pipe != INVALID_HANDLE_VALUE) {
            if (GetOverlappedResult(pipe, &m_overlapped, &transferred, FALSE) || GetLastError() == ERROR_PIPE_CONNECTED) {
                auto *socket = new QLocalSocket(this);
                if (socket->setSocketDescriptor(reinterpret_cast<qintptr>(pipe))) {
                    m_pending.append(socket);
                    emit newConnection();
                } else {
                    delete socket;
                    CloseHandle(pipe);
                }
            } else {
                CloseHandle(pipe);
            }
        }
        DWORD error = 0;
        if (!waitForClient(false, error))
            m_retry.start();
    }

    QString m_pipe;
    DWORD m_maxInstances;
    PSECURITY_DESCRIPTOR m_descriptor;
    OVERLAPPED m_overlapped{};
    QWinEventNotifier *m_notifier = nullptr;
    HANDLE m_waiting = INVALID_HANDLE_VALUE;
    QTimer m_retry;
    QList<QLocalSocket *> m_pending;
};

}  // namespace

QByteArray CurrentUserKey() { return CurrentUserSid().toLatin1(); }

std::unique_ptr<QLocalServer> ListenPrivately(const QString &name, int maxInstances, QObject *parent, QString &error,
                                              bool &taken)
{
    taken = false;
    const QString sid = CurrentUserSid();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Owned by this user, who alone may open it (a protected list: nothing inherited).
    const QString sddl = QStringLiteral("O:%1D:P(A;;GA;;;%1)").arg(sid);
    if (sid.isEmpty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(reinterpret_cast<const wchar_t *>(sddl.utf16()),
                                                              SDDL_REVISION_1, &descriptor, nullptr)) {
        error = QStringLiteral("this user's security identifier cannot be read");
        return nullptr;
    }
    auto server = std::make_unique<PipeServer>(PipePath(name), DWORD(qBound(1, maxInstances, 254)), descriptor, parent);
    const auto pipe = reinterpret_cast<const wchar_t *>(PipePath(name).utf16());
    DWORD code = 0;
    // A pipe that is there already (with an instance free or all busy) is someone else's: the
    // first-instance flag refuses it too, but not every system that runs this program honours
    // it (Wine ignores it).
    if (WaitNamedPipeW(pipe, 1) || GetLastError() != ERROR_FILE_NOT_FOUND)
        code = ERROR_ACCESS_DENIED;
    if (code != 0 || !server->start(code)) {
        taken = code == ERROR_ACCESS_DENIED || code == ERROR_PIPE_BUSY;
        error = taken ? QStringLiteral("another program holds the pipe %1").arg(PipePath(name))
                      : QStringLiteral("cannot create the pipe %1 (error %2)").arg(PipePath(name)).arg(code);
        return nullptr;
    }
    return server;
}

QString PrivateRuntimeFolder(QString &whyNone)
{
    // The user's profile folder, which its access list keeps from other users: it holds the
    // lock file. The socket itself is a named pipe, not a file in it.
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
