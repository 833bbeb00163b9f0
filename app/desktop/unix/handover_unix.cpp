#include "desktop/handover/handover_platform.h"

#include "desktop/settings/ownedpath.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace pelorin {

namespace {

// Why `folder` will not do as a private folder, or nothing: it must be a folder itself (not a
// link to one), this user's, and closed to everyone else, and no other user may move it away
// or put another in its place (no folder on the way lets them).
std::optional<QString> NotPrivate(const QString &folder)
{
    const PathPlace place = ExaminePath(folder);
    if (!place.unsafe.isEmpty())
        return place.unsafe;
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return QStringLiteral("%1 cannot be examined: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(folder);
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("%1 is open to other users (mode %2)").arg(folder).arg(uint(st.st_mode & 07777), 4, 8,
                                                                                   QLatin1Char('0'));
    return std::nullopt;
}

}  // namespace

QByteArray CurrentUserKey() { return QByteArray::number(static_cast<qulonglong>(::getuid())); }

std::unique_ptr<QLocalServer> ListenPrivately(const QString &name, int, QObject *parent, QString &error, bool &taken)
{
    // Nothing answered: a socket file still there was left by a program that ended without
    // removing it. The folder keeps everyone else from the socket.
    taken = false;
    QLocalServer::removeServer(name);
    auto server = std::make_unique<QLocalServer>(parent);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        error = server->errorString();
        return nullptr;
    }
    return server;
}

QString PrivateRuntimeFolder(QString &whyNone)
{
    // The session's runtime folder, when it is what the XDG rules ask of it. Qt's own stand-in
    // for a missing one, /tmp/runtime-<user>, is a name that any other user can take first.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString whyNotRuntime = QStringLiteral("$XDG_RUNTIME_DIR is not set");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const auto problem = NotPrivate(runtime);
        if (!problem)
            return runtime;
        whyNotRuntime = QStringLiteral("$XDG_RUNTIME_DIR ") + *problem;
    }
    // Else a folder of the user's own in the user's cache folder, made owner-only.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) {
        whyNone = whyNotRuntime + QStringLiteral(", and there is no cache folder");
        return {};
    }
    const QString folder = QDir(cache).filePath(QStringLiteral("pelorin-runtime"));
    // A folder there already is taken as it is, and checked below.
    QDir().mkpath(cache);
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    if (const auto problem = NotPrivate(folder)) {
        whyNone = whyNotRuntime + QStringLiteral(", and ") + *problem;
        return {};
    }
    return folder;
}

bool PeerIsSameUser(qintptr descriptor, bool)
{
#ifdef SO_PEERCRED
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(descriptor), &uid, &gid) != 0)
        return false;
    return uid == ::geteuid();
#endif
}

}  // namespace pelorin
