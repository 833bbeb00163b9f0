#include "desktop/settings/ownedpath.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

bool OwnedByUserOrRoot(const struct stat &st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }
bool WritableByOthers(const struct stat &st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

QByteArray Entry(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray Parent(const QByteArray &folder)
{
    const qsizetype slash = folder.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : folder.left(slash);
}

PathPlace LeadsTo(const QString &file)
{
    PathPlace place;
    place.file = file;
    return place;
}

PathPlace Unsafe(const QString &why, const QString &culprit, bool foreignOwner = false)
{
    return {{}, why, culprit, foreignOwner};
}

}  // namespace

PathPlace ExaminePath(const QString &path)
{
    // Each entry on the way from the root, links followed as the system follows them: every
    // one must be the user's or root's, and no folder may let others add or replace entries,
    // unless its sticky bit keeps them from replacing those of others (as in /tmp). The folder
    // that holds the file itself has no such exception: there others could put a file of
    // theirs first. Only entries that are there are examined: the caller makes the missing
    // ones and then looks again.
    constexpr int MaxLinks = 40;  // as many as the system follows
    QList<QByteArray> pending = QFile::encodeName(QFileInfo(path).absoluteFilePath()).split('/');
    QByteArray folder = "/";
    struct stat st {};
    if (::lstat("/", &st) == 0 && (!OwnedByUserOrRoot(st) || (WritableByOthers(st) && !(st.st_mode & S_ISVTX))))
        return Unsafe(QStringLiteral("the folder / can be changed by other users"), QStringLiteral("/"),
                      !OwnedByUserOrRoot(st));
    int links = 0;
    const auto remaining = [&pending] {
        QByteArray rest;
        for (const QByteArray &name : std::as_const(pending)) {
            if (!name.isEmpty() && name != ".")
                rest += '/' + name;
        }
        return rest;
    };
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            folder = Parent(folder);
            continue;
        }
        const QByteArray entry = Entry(folder, name);
        const QString shown = QFile::decodeName(entry);
        if (::lstat(entry.constData(), &st) != 0) {
            // Not there (yet): the store makes it, in `folder`.
            const QByteArray rest = remaining();
            if (errno == ENOENT && rest.isEmpty() && ::lstat(folder.constData(), &st) == 0 && WritableByOthers(st))
                return Unsafe(QStringLiteral("the folder %1 that would hold it can be changed by other users")
                                  .arg(QFile::decodeName(folder)),
                              QFile::decodeName(folder));
            return LeadsTo(QFile::decodeName(entry + rest));
        }
        if (!OwnedByUserOrRoot(st))
            return Unsafe(QStringLiteral("%1 belongs to another user").arg(shown), shown, true);
        if (S_ISLNK(st.st_mode)) {
            if (++links > MaxLinks)
                return {};
            // Links of /proc tell no size.
            QByteArray target(qMax(qsizetype(st.st_size), qsizetype(PATH_MAX)) + 1, '\0');
            const ssize_t size = ::readlink(entry.constData(), target.data(), size_t(target.size()));
            if (size < 0 || size >= target.size())
                return LeadsTo(QFile::decodeName(entry));  // changed meanwhile: opening it fails or finds it
            target.truncate(size);
            if (target.startsWith('/'))
                folder = "/";
            pending = target.split('/') + pending;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (WritableByOthers(st) && !(st.st_mode & S_ISVTX))
                return Unsafe(QStringLiteral("the folder %1 can be changed by other users").arg(shown), shown);
            folder = entry;
            continue;
        }
        const QByteArray rest = remaining();
        if (!rest.isEmpty())
            return LeadsTo(QFile::decodeName(entry + rest));  // a file where a folder should be
        if (WritableByOthers(st))
            return Unsafe(QStringLiteral("%1 can be changed by other users").arg(shown), shown);
        if (::lstat(folder.constData(), &st) == 0 && WritableByOthers(st))
            return Unsafe(QStringLiteral("the folder %1 that holds it can be changed by other users")
                              .arg(QFile::decodeName(folder)),
                          QFile::decodeName(folder));
        return LeadsTo(shown);
    }
    return LeadsTo(QFile::decodeName(folder));  // the path leads to a folder
}

}  // namespace pelorin
