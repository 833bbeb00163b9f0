#pragma once
// Other users of this machine, made for a test and removed after it, for checks that another
// local user cannot steer the program. Made with useradd (so the test must run as root, with
// the shadow tools installed); programs run as them through runuser. Header-only, Linux.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace pelorin {

class TestUser {
public:
    // A new user "plr<role><pid>" with `home` as home folder (made here, the user's own,
    // mode 0700), or null with `whyNot` saying why no user can be made here.
    static std::unique_ptr<TestUser> Make(QChar role, const QString &home, QString *whyNot)
    {
        if (::geteuid() != 0) {
            *whyNot = QStringLiteral("making users needs root");
            return nullptr;
        }
        for (const char *tool : {"/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/runuser"}) {
            if (!QFile::exists(QString::fromLatin1(tool))) {
                *whyNot = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
                return nullptr;
            }
        }
        const QString name = QStringLiteral("plr%1%2").arg(role).arg(QCoreApplication::applicationPid());
        QProcess::execute(QStringLiteral("/usr/sbin/userdel"), {QStringLiteral("--force"), name});  // left by a killed run
        QProcess add;
        add.start(QStringLiteral("/usr/sbin/useradd"),
                  {QStringLiteral("--no-create-home"), QStringLiteral("--home-dir"), home,
                   QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), QStringLiteral("--user-group"),
                   name});
        if (!add.waitForFinished(30000) || add.exitCode() != 0) {
            *whyNot = QStringLiteral("useradd failed: ") + QString::fromLocal8Bit(add.readAllStandardError());
            return nullptr;
        }
        auto user = std::unique_ptr<TestUser>(new TestUser(name));
        const passwd *entry = ::getpwnam(name.toLocal8Bit().constData());
        if (!entry) {
            *whyNot = QStringLiteral("the new user %1 is not known").arg(name);
            return nullptr;
        }
        user->m_uid = entry->pw_uid;
        user->m_gid = entry->pw_gid;
        user->m_home = home;
        if (!QDir().mkpath(home) || ::chown(QFile::encodeName(home).constData(), user->m_uid, user->m_gid) != 0 ||
            !QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            *whyNot = QStringLiteral("cannot make the home folder %1").arg(home);
            return nullptr;
        }
        return user;
    }

    // Removed even while a program of the user still ends (each ends by itself).
    ~TestUser() { QProcess::execute(QStringLiteral("/usr/sbin/userdel"), {QStringLiteral("--force"), m_name}); }
    TestUser(const TestUser &) = delete;
    TestUser &operator=(const TestUser &) = delete;

    QString name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }
    QString home() const { return m_home; }

    // Gives `path` (a file, folder or link itself) to this user.
    bool own(const QString &path) const
    {
        return ::lchown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
    }

    // An environment as a login of this user has it, without a session (no XDG_RUNTIME_DIR),
    // plus `extra` ("NAME=value").
    QStringList environment(const QStringList &extra = {}) const
    {
        QStringList env{QStringLiteral("HOME=") + m_home, QStringLiteral("USER=") + m_name,
                        QStringLiteral("LOGNAME=") + m_name, QStringLiteral("PATH=/usr/bin:/bin"),
                        QStringLiteral("QT_QPA_PLATFORM=offscreen")};
        return env + extra;
    }

    // Starts `program` as this user in `folder` with `environment()` and `extra`; the caller
    // waits for it.
    void start(QProcess &process, const QString &program, const QStringList &arguments,
               const QStringList &extra = {}, const QString &folder = QStringLiteral("/")) const
    {
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/usr/sbin/runuser"),
                      QStringList{QStringLiteral("-u"), m_name, QStringLiteral("--"), QStringLiteral("/usr/bin/env"),
                                  QStringLiteral("-i")} +
                          environment(extra) + QStringList{program} + arguments);
    }

    // Runs `program` as this user to its end (at most `ms`); returns its output, or a note
    // that it did not end.
    QByteArray run(const QString &program, const QStringList &arguments, const QStringList &extra = {},
                   const QString &folder = QStringLiteral("/"), int ms = 30000) const
    {
        QProcess process;
        start(process, program, arguments, extra, folder);
        if (!process.waitForFinished(ms)) {
            process.kill();
            process.waitForFinished();
            return process.readAll() + "\n(did not end)";
        }
        return process.readAll();
    }

private:
    explicit TestUser(QString name) : m_name(std::move(name)) {}

    QString m_name;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QString m_home;
};

}  // namespace pelorin
