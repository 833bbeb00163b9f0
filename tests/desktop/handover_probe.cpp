// A stand-in for a start of the program, and for another user's process, in the hand-over
// checks with several users. Prints what happened, one fact a line.
//   handover_probe name                      "name: " and the session's server name, or
//                                            "none: " and why there is none
//   handover_probe start ADDRESS SECONDS     a start as the program makes it: the outcome, and
//                                            while listening, every address handed over
//   handover_probe listen NAME SECONDS       the same on the server name NAME
//   handover_probe squat NAME SECONDS        listens on NAME open to everyone, takes whatever
//                                            comes and answers as the program would
//   handover_probe lock PATH SECONDS         holds the lock file PATH
#include "desktop/handover/handover.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <cstdio>

using namespace pelorin;

namespace {

void Say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void RunFor(int seconds)
{
    QDeadlineTimer deadline(seconds * 1000);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

const char *OutcomeName(HandOver::Outcome outcome)
{
    switch (outcome) {
    case HandOver::Outcome::Listening: return "Listening";
    case HandOver::Outcome::HandedOver: return "HandedOver";
    case HandOver::Outcome::Failed: return "Failed";
    case HandOver::Outcome::Alone: return "Alone";
    }
    return "?";
}

int Start(const QString &name, const QString &address, int seconds)
{
    HandOver handOver(name);
    QObject::connect(&handOver, &HandOver::received,
                     [](const QString &handed) { Say(QStringLiteral("received: ") + handed); });
    const HandOver::Outcome outcome = handOver.start(address);
    Say(QStringLiteral("outcome: ") + QLatin1String(OutcomeName(outcome)));
    if (!handOver.errorText().isEmpty())
        Say(QStringLiteral("error: ") + handOver.errorText());
    if (outcome == HandOver::Outcome::Listening)
        RunFor(seconds);
    return 0;
}

int Squat(const QString &name, int seconds)
{
    QLocalServer::removeServer(name);
    QLocalServer server;
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    if (!server.listen(name)) {
        Say(QStringLiteral("cannot listen: ") + server.errorString());
        return 1;
    }
    Say(QStringLiteral("squatting"));
    QObject::connect(&server, &QLocalServer::newConnection, [&server] {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                const QByteArray taken = socket->readAll();
                Say(QStringLiteral("taken: ") + QString::fromUtf8(taken).replace(QChar(0), QStringLiteral("\\0"))
                                                    .replace(u'\n', QStringLiteral("\\n")));
                socket->write("ok\n");
                socket->flush();
            });
        }
    });
    RunFor(seconds);
    return 0;
}

int Lock(const QString &path, int seconds)
{
    QLockFile lock(path);
    if (!lock.tryLock(0)) {
        Say(QStringLiteral("cannot lock"));
        return 1;
    }
    Say(QStringLiteral("locked"));
    QThread::sleep(seconds);
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    const int seconds = args.value(2).toInt();
    if (mode == QLatin1String("name")) {
        QString why;
        const QString name = HandOver::SessionServerName(&why);
        Say(name.isEmpty() ? QStringLiteral("none: ") + why : QStringLiteral("name: ") + name);
        return 0;
    }
    if (mode == QLatin1String("start")) {
        QString why;
        const QString name = HandOver::SessionServerName(&why);
        if (name.isEmpty())
            Say(QStringLiteral("no private folder: ") + why);
        return Start(name, args.value(1), seconds);
    }
    if (mode == QLatin1String("listen"))
        return Start(args.value(1), QString(), seconds);
    if (mode == QLatin1String("squat"))
        return Squat(args.value(1), seconds);
    if (mode == QLatin1String("lock"))
        return Lock(args.value(1), seconds);
    Say(QStringLiteral("usage: handover_probe name|start|listen|squat|lock ..."));
    return 2;
}
