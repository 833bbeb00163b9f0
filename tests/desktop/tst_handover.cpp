// The hand-over between two starts of the program: the first listens, later ones hand their
// item address to it. The server runs on this thread's event loop; each later start runs on
// a thread of its own, as a separate program would, so that it can block while waiting.
// What another local process may send is bounded in size, time and count. Other users of the
// machine (made for the test) can neither take a hand-over nor hand one over, nor make a
// start wait or listen where they can reach it.
#include "desktop/handover/handover.h"
#include "support/testusers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelorin;

namespace {

// Runs `start` of a HandOver on `name` on a thread of its own, while this thread's event loop
// keeps the server going; returns its outcome (Failed when it took longer than `ms`).
HandOver::Outcome StartElsewhere(const QString &name, const QString &address, int ms = 15000,
                                 HandOverLimits limits = {}, const QString &activationToken = {})
{
    std::atomic<bool> finished{false};
    HandOver::Outcome outcome = HandOver::Outcome::Failed;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        HandOver other(name, limits);
        outcome = other.start(address, activationToken);
        finished = true;
    }));
    thread->start();
    QDeadlineTimer deadline(ms);
    while (!finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    thread->wait();
    return outcome;
}

// A raw client, as any local process could connect, send and wait.
struct RawClient {
    QLocalSocket socket;
    bool connect(const QString &name)
    {
        socket.connectToServer(name);
        return socket.waitForConnected(2000);
    }
    // Waits until the server closed the connection; returns what it answered.
    QByteArray answerOnClose(int ms)
    {
        QByteArray answer;
        QDeadlineTimer deadline(ms);
        while (socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (socket.isOpen())
                answer += socket.readAll();
        }
        return socket.isOpen() ? answer + socket.readAll() : answer;
    }
    bool closed() const { return socket.state() == QLocalSocket::UnconnectedState; }
};

const QString Probe = QStringLiteral(HANDOVER_PROBE);
const QString Address = QStringLiteral("https://item.taobao.com/item.htm?id=1001");

// Waits until `process` printed `line` (or a line starting with it); returns all it printed.
QByteArray WaitForLine(QProcess &process, const QByteArray &line, int ms = 15000)
{
    QByteArray out;
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        out += process.readAll();
        if (out.startsWith(line) || out.contains("\n" + line))
            return out;
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
            break;
        process.waitForReadyRead(50);
    }
    return out;
}

// The rest of the line of `output` that starts with `start`, or an empty text.
QString LineAfter(const QByteArray &output, const QByteArray &start)
{
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith(start))
            return QString::fromLocal8Bit(line.mid(start.size()));
    }
    return {};
}

// Ends `process` and returns what it printed. runuser passes the request to end on to the
// program it runs.
QByteArray Finish(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    return process.readAll();
}

// The permission bits and the owner of `path` itself.
QString ModeAndOwner(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("0%1 %2").arg(uint(st.st_mode & 07777), 3, 8, QLatin1Char('0')).arg(st.st_uid);
}

}  // namespace

class TestHandOver : public QObject {
    Q_OBJECT
private slots:
    void init();

    void addressReachesRunningProgram_data();
    void addressReachesRunningProgram();
    void secondStartWhileFirstListens();
    void socketPrivateToUser();
    void leftoversOfCrashedProgramDoNotBlock();
    void startsRacingEachOther();
    void runningProgramThatDoesNotAnswer();
    void noPlaceToListen();

    void readingMessages_data();
    void readingMessages();
    void messagesFromAnyProcess_data();
    void messagesFromAnyProcess();
    void tooLongAddressRefusedBySender();
    void tokenThatDoesNotFitLeftOut();
    void slowSenderDroppedOthersServed();
    void connectionCountBound();

    void otherUserListeningIsNotHandedTo();
    void otherUserCannotHandOver();
    void fallbackRuntimeFolderClaimedByOtherUser();
    void foreignLockInWorkingFolder();
    void privateFolderCheckedBeforeUse_data();
    void privateFolderCheckedBeforeUse();

    void cleanup();

private:
    QString name() const { return m_dir->filePath(QStringLiteral("pelorin-test")); }
    // Makes the shopper and another user ("mallory"), with homes in a folder of their own;
    // false (and the test skipped) where no users can be made.
    bool makeUsers();
    // Makes the users and lets mallory claim the shopper's fallback runtime folder in /tmp
    // before any start; returns the shopper's server name then (empty: the test is over).
    QString shopperAfterClaim();
    QStringList shopperSession() const { return {QStringLiteral("DISPLAY=") + m_display}; }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_homes;  // the made users' home folders
    std::unique_ptr<TestUser> m_shopper;
    std::unique_ptr<TestUser> m_mallory;
    QString m_display;          // a display name of this test alone
    QStringList m_leftInTmp;    // files and folders in /tmp to remove after the test
    std::vector<std::unique_ptr<QProcess>> m_processes;  // ended after the test
};

void TestHandOver::init()
{
    // A fresh folder per test: nothing of the previous one is left to find.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ho-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_display = QStringLiteral(":plr%1").arg(QCoreApplication::applicationPid());
}

void TestHandOver::cleanup()
{
    for (auto &process : m_processes)
        Finish(*process);
    m_processes.clear();
    for (const QString &path : std::as_const(m_leftInTmp)) {
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    m_leftInTmp.clear();
    m_shopper.reset();
    m_mallory.reset();
    m_homes.reset();
}

bool TestHandOver::makeUsers()
{
    m_homes = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ho-users-XXXXXX"));
    if (!m_homes->isValid() || ::chmod(QFile::encodeName(m_homes->path()).constData(), 0755) != 0) {
        qWarning("no folder for the users' homes");
        return false;
    }
    QString whyNot;
    m_shopper = TestUser::Make(u's', m_homes->filePath(QStringLiteral("shopper")), &whyNot);
    if (m_shopper)
        m_mallory = TestUser::Make(u'm', m_homes->filePath(QStringLiteral("mallory")), &whyNot);
    if (!m_mallory) {
        QTest::qSkip(qPrintable(QStringLiteral("cannot make users here: ") + whyNot), __FILE__, __LINE__);
        return false;
    }
    return true;
}

QString TestHandOver::shopperAfterClaim()
{
    if (!makeUsers())
        return {};
    // The folder Qt falls back to when no session runtime folder is set.
    const QString fallback = QDir::tempPath() + QStringLiteral("/runtime-") + m_shopper->name();
    m_leftInTmp << fallback;
    const QByteArray made =
        m_mallory->run(QStringLiteral("/bin/mkdir"), {QStringLiteral("-m"), QStringLiteral("0777"), fallback});
    if (!QTest::qVerify(ModeAndOwner(fallback) == QStringLiteral("0777 %1").arg(m_mallory->uid()), "claimed",
                        made.constData(), __FILE__, __LINE__))
        return {};
    const QByteArray output = m_shopper->run(Probe, {QStringLiteral("name")}, shopperSession());
    const QString named = LineAfter(output, "name: ");
    QTest::qVerify(!named.isEmpty(), "named", output.constData(), __FILE__, __LINE__);
    return named;
}

void TestHandOver::addressReachesRunningProgram_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("token");
    QTest::newRow("item address") << "https://item.taobao.com/item.htm?id=1001" << "";
    QTest::newRow("nothing: only the window") << "" << "";
    QTest::newRow("anchor and backslash") << "https://item.taobao.com/item.htm?id=9\\x#detail" << "";
    QTest::newRow("Chinese and a line break") << QStringLiteral("纯棉袜 https://detail.tmall.com/item.htm?id=2\n") << "";
    QTest::newRow("not an item address") << "https://example.com/" << "";
    QTest::newRow("xdg-activation token") << "https://item.taobao.com/item.htm?id=1001"
                                          << "1a07c7205b1bce8de0cc236d22ad0fd6";
    QTest::newRow("X11 startup id, no address") << "" << "xfce4-panel/|usr|bin|pelorin/2361-0-host_TIME1234567";
}

void TestHandOver::addressReachesRunningProgram()
{
    QFETCH(QString, address);
    QFETCH(QString, token);
    HandOver first(name());
    QCOMPARE(first.start(QString()), HandOver::Outcome::Listening);
    QSignalSpy received(&first, &HandOver::received);

    QCOMPARE(StartElsewhere(name(), address, 15000, {}, token), HandOver::Outcome::HandedOver);
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), address);
    QCOMPARE(received.at(0).at(1).toString(), token);
}

void TestHandOver::secondStartWhileFirstListens()
{
    HandOver first(name());
    QCOMPARE(first.start(QString()), HandOver::Outcome::Listening);
    QSignalSpy received(&first, &HandOver::received);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(StartElsewhere(name(), QStringLiteral("https://item.taobao.com/item.htm?id=%1").arg(i)),
                 HandOver::Outcome::HandedOver);
    QTRY_COMPARE(received.count(), 3);
    QCOMPARE(received.at(2).at(0).toString(), "https://item.taobao.com/item.htm?id=2");
}

void TestHandOver::socketPrivateToUser()
{
    HandOver first(name());
    QCOMPARE(first.start(QString()), HandOver::Outcome::Listening);
    const QFile::Permissions p = QFile::permissions(name());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(p & others, QFile::Permissions());
}

void TestHandOver::leftoversOfCrashedProgramDoNotBlock()
{
    // A socket file nobody listens on, and the lock of a process that ended without
    // releasing it.
    const QByteArray path = QFile::encodeName(name());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(name()));
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        QLockFile lock(name() + QStringLiteral(".lock"));
        ::_exit(lock.tryLock(0) ? 0 : 1);  // ends without unlocking
    }
    int status = -1;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(QFileInfo::exists(name() + QStringLiteral(".lock")));

    QElapsedTimer took;
    took.start();
    HandOver first(name());
    QCOMPARE(first.start(QString()), HandOver::Outcome::Listening);
    QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
    QSignalSpy received(&first, &HandOver::received);
    QCOMPARE(StartElsewhere(name(), QStringLiteral("x")), HandOver::Outcome::HandedOver);
    QTRY_COMPARE(received.count(), 1);
}

void TestHandOver::startsRacingEachOther()
{
    // Several starts at once, each on a thread of its own: exactly one listens, and it is the
    // one the others reach. Those that listen are kept serving by their threads' loops.
    constexpr int Starts = 4;
    std::atomic<int> listening{0}, handedOver{0}, other{0}, received{0};
    std::atomic<bool> done{false};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < Starts; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            HandOver start(name());
            QObject::connect(&start, &HandOver::received, [&] { ++received; });
            switch (start.start(QString::number(i))) {
            case HandOver::Outcome::Listening:
                ++listening;
                while (!done)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                break;
            case HandOver::Outcome::HandedOver:
                ++handedOver;
                break;
            default:
                ++other;
            }
        }));
    }
    for (auto &thread : threads)
        thread->start();
    QDeadlineTimer deadline(30000);
    while ((listening + handedOver + other < Starts || received < handedOver) && !deadline.hasExpired())
        QThread::msleep(10);
    done = true;
    for (auto &thread : threads)
        thread->wait();
    QCOMPARE(listening.load(), 1);
    QCOMPARE(handedOver.load(), Starts - 1);
    QCOMPARE(other.load(), 0);
    QCOMPARE(received.load(), Starts - 1);
}

void TestHandOver::runningProgramThatDoesNotAnswer()
{
    // A program that accepts the connection but never answers (hung): the start gives up
    // after its time-out and does not take over the name.
    QLocalServer hung;
    QVERIFY(hung.listen(name()));
    HandOverLimits limits;
    limits.replyTimeoutMs = 1500;
    QElapsedTimer took;
    took.start();
    QCOMPARE(StartElsewhere(name(), QStringLiteral("a"), 10000, limits), HandOver::Outcome::Failed);
    QVERIFY2(took.elapsed() >= 1400 && took.elapsed() < 6000, qPrintable(QString::number(took.elapsed())));
    QVERIFY(hung.isListening());
    QVERIFY(QFileInfo::exists(name()));
}

void TestHandOver::noPlaceToListen()
{
    // A runtime folder that is not there: no program can be reached and none can listen, and
    // the start says so and runs on its own rather than not at all.
    HandOver alone(m_dir->filePath(QStringLiteral("missing/pelorin-test")));
    QCOMPARE(alone.start(QStringLiteral("a")), HandOver::Outcome::Alone);
    QVERIFY(!alone.errorText().isEmpty());
}

void TestHandOver::readingMessages_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("token");
    const QByteArray magic("pelorin-open\n");
    const int incomplete = int(HandOver::Reading::Kind::Incomplete);
    const int address = int(HandOver::Reading::Kind::Address);
    const int bad = int(HandOver::Reading::Kind::Bad);
    QTest::newRow("address and token") << magic + "id=1" + '\0' + "tok" + '\0' << address << "id=1" << "tok";
    QTest::newRow("no token") << magic + "id=1" + '\0' + '\0' << address << "id=1" << "";
    QTest::newRow("Chinese token") << magic + '\0' + "\xe5\xbc\x80" + '\0' << address << "" << QStringLiteral("开");
    QTest::newRow("what follows is not read") << magic + "a" + '\0' + "b" + '\0' + "c" << address << "a" << "b";
    // An older program sends the address alone: it is still waited for (and dropped after
    // the read time-out), never taken half read.
    QTest::newRow("address alone") << magic + "id=1" + '\0' << incomplete << "" << "";
    QTest::newRow("token half sent") << magic + "id=1" + '\0' + "to" << incomplete << "" << "";
    QTest::newRow("token not UTF-8") << magic + "id=1" + '\0' + "\xff" + '\0' << bad << "" << "";
    QTest::newRow("token cut in a character") << magic + '\0' + "\xe5\xbc" + '\0' << bad << "" << "";
    QTest::newRow("token past the bound") << magic + '\0' + QByteArray(100, 't') + '\0' << bad << "" << "";
    QTest::newRow("no end within the bound") << magic + '\0' + QByteArray(100, 't') << bad << "" << "";
}

void TestHandOver::readingMessages()
{
    QFETCH(QByteArray, received);
    QFETCH(int, kind);
    QFETCH(QString, address);
    QFETCH(QString, token);
    const HandOver::Reading reading = HandOver::ReadMessage(received, 64);
    QCOMPARE(int(reading.kind), kind);
    QCOMPARE(reading.address, address);
    QCOMPARE(reading.activationToken, token);
}

void TestHandOver::messagesFromAnyProcess_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("taken");  // the address received; null: the message was dropped
    const QByteArray magic("pelorin-open\n");
    // 64 KiB for the whole message: "pelorin-open\n" (13 bytes), the address, a NUL, the
    // token, a NUL.
    const QString largest(65536 - 15, u'a');
    QTest::newRow("largest") << HandOver::Message(largest) << largest;
    QTest::newRow("one byte more") << HandOver::Message(QString(65536 - 14, u'a')) << QString();
    QTest::newRow("largest with a token")
        << HandOver::Message(largest.left(largest.size() - 6), QStringLiteral("abc123")) << largest.left(largest.size() - 6);
    QTest::newRow("token one byte more")
        << HandOver::Message(largest.left(largest.size() - 6), QStringLiteral("abc1234")) << QString();
    QTest::newRow("a megabyte") << HandOver::Message(QString(1024 * 1024, u'a')) << QString();
    QTest::newRow("wrong first line") << QByteArray("pelorin-run\nhttps://item.taobao.com/?id=1") + '\0' + '\0' << QString();
    QTest::newRow("no first line") << QByteArray("https://item.taobao.com/?id=1") + '\0' + '\0' << QString();
    QTest::newRow("not UTF-8") << magic + "id=\xff\xfe" + '\0' + '\0' << QString();
    QTest::newRow("truncated UTF-8") << magic + "id=\xe7\xba" + '\0' + '\0' << QString();
    QTest::newRow("token not UTF-8") << magic + "id=1" + '\0' + "\xff" + '\0' << QString();
}

void TestHandOver::messagesFromAnyProcess()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, taken);
    HandOver first(name());
    QCOMPARE(first.start(QString()), HandOver::Outcome::Listening);
    QSignalSpy received(&first, &HandOver::received);
    RawClient client;
    QVERIFY(client.connect(name()));
    client.socket.write(message);
    QCOMPARE(client.answerOnClose(5000), !taken.isNull() ? QByteArray("ok\n") : QByteArray());
    QVERIFY(client.closed());
    QTest::qWait(50);
    QCOMPARE(received.count(), !taken.isNull() ? 1 : 0);
    if (!taken.isNull())
        QCOMPARE(received.at(0).at(0).toString(), taken);
    // The next start is served as ever.
    QCOMPARE(StartElsewhere(name(), QStringLiteral("after")), HandOver::Outcome::HandedOver);
    QTRY_COMPARE(received.last().at(0).toString(), "after");
}

void TestHandOver::tooLongAddressRefusedBySender()
{
    HandOver first(name());
    QCOMPARE(first.start(QString()), HandOver::Outcome::Listening);
    QSignalSpy received(&first, &HandOver::received);
    QCOMPARE(StartElsewhere(name(), QString(65536 - 14, u'a')), HandOver::Outcome::Failed);
    QCOMPARE(StartElsewhere(name(), QString(65536 - 15, u'a')), HandOver::Outcome::HandedOver);
    QTRY_COMPARE(received.count(), 1);
}

void TestHandOver::tokenThatDoesNotFitLeftOut()
{
    // The address goes over all the same: without the token the window still comes forward
    // where the desktop lets it.
    HandOver first(name());
    QCOMPARE(first.start(QString()), HandOver::Outcome::Listening);
    QSignalSpy received(&first, &HandOver::received);
    const QString address(65536 - 15 - 3, u'a');
    QCOMPARE(StartElsewhere(name(), address, 15000, {}, QStringLiteral("abcd")), HandOver::Outcome::HandedOver);
    QCOMPARE(StartElsewhere(name(), address, 15000, {}, QStringLiteral("abc")), HandOver::Outcome::HandedOver);
    QTRY_COMPARE(received.count(), 2);
    QCOMPARE(received.at(0).at(0).toString(), address);
    QCOMPARE(received.at(0).at(1).toString(), QString());
    QCOMPARE(received.at(1).at(1).toString(), "abc");
}

void TestHandOver::slowSenderDroppedOthersServed()
{
    // The read time-out as the program has it (5 s): a sender that stops half way is closed
    // then, and hand-overs meanwhile are served at once.
    HandOver first(name());
    QCOMPARE(first.start(QString()), HandOver::Outcome::Listening);
    QSignalSpy received(&first, &HandOver::received);
    RawClient slow;
    QVERIFY(slow.connect(name()));
    QElapsedTimer since;
    since.start();
    slow.socket.write("pelorin-open\nhttps://item.taobao.com/?id=");
    QCOMPARE(StartElsewhere(name(), QStringLiteral("meanwhile")), HandOver::Outcome::HandedOver);
    QTRY_COMPARE(received.count(), 1);
    QVERIFY(since.elapsed() < 4000);
    QVERIFY(!slow.closed());
    QCOMPARE(slow.answerOnClose(8000), QByteArray());
    QVERIFY(slow.closed());
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(since.elapsed() >= 4700 && since.elapsed() < 7500, qPrintable(QString::number(since.elapsed())));
    QCOMPARE(received.count(), 1);
}

void TestHandOver::connectionCountBound()
{
    // Eight connections are read at once; a ninth is closed at once, and once the eight are
    // gone a start is served again.
    HandOver first(name());
    QCOMPARE(first.start(QString()), HandOver::Outcome::Listening);
    QSignalSpy received(&first, &HandOver::received);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<RawClient>());
        QVERIFY(idle.back()->connect(name()));
    }
    QTest::qWait(200);
    RawClient ninth;
    QVERIFY(ninth.connect(name()));
    ninth.socket.write(HandOver::Message(QStringLiteral("ninth")));
    QCOMPARE(ninth.answerOnClose(3000), QByteArray());
    QVERIFY(ninth.closed());
    for (auto &client : idle)
        QVERIFY(!client->closed());
    idle.clear();
    QCOMPARE(StartElsewhere(name(), QStringLiteral("after")), HandOver::Outcome::HandedOver);
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), "after");
}

// ---- Other users ------------------------------------------------------------------------

void TestHandOver::otherUserListeningIsNotHandedTo()
{
    // Another user listens on the name in a folder open to both: the start does not hand its
    // address to it, and runs on its own.
    if (!makeUsers())
        return;
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 01777), 0);
    auto &squatter = *m_processes.emplace_back(std::make_unique<QProcess>());
    m_mallory->start(squatter, Probe, {QStringLiteral("squat"), name(), QStringLiteral("30")});
    QVERIFY(WaitForLine(squatter, "squatting").contains("squatting"));

    HandOver start(name());
    QCOMPARE(start.start(Address), HandOver::Outcome::Alone);
    QVERIFY2(start.errorText().contains(QLatin1String("another user")), qPrintable(start.errorText()));
    QTest::qWait(300);
    const QByteArray taken = Finish(squatter);
    QVERIFY2(!taken.contains("taken:"), taken.constData());
}

void TestHandOver::otherUserCannotHandOver()
{
    // The running program takes no message from another user's process (this test's user,
    // who can reach any socket, is that other user here).
    if (!makeUsers())
        return;
    const QString theirs = m_mallory->home() + QStringLiteral("/pelorin-test");
    auto &running = *m_processes.emplace_back(std::make_unique<QProcess>());
    m_mallory->start(running, Probe, {QStringLiteral("listen"), theirs, QStringLiteral("30")});
    QVERIFY(WaitForLine(running, "outcome: Listening").contains("outcome: Listening"));

    RawClient intruder;
    QVERIFY(intruder.connect(theirs));
    intruder.socket.write(HandOver::Message(Address + QStringLiteral("&code=ATTACKER0001")));
    QCOMPARE(intruder.answerOnClose(5000), QByteArray());
    QVERIFY(intruder.closed());

    // A start of the same user is served as ever.
    const QByteArray handed = m_mallory->run(Probe, {QStringLiteral("listen"), theirs, QStringLiteral("0")});
    QVERIFY2(handed.contains("outcome: HandedOver"), handed.constData());
    QByteArray received = WaitForLine(running, "received: ");
    received += Finish(running);
    QVERIFY2(received.contains("received: \n") && !received.contains("ATTACKER"), received.constData());
}

void TestHandOver::fallbackRuntimeFolderClaimedByOtherUser()
{
    // A start without a session runtime folder, after another user took the folder in /tmp
    // that would stand in for it and listens where the start would then look: the start
    // keeps to a folder of its own, and a later start of the shopper finds it there.
    const QString named = shopperAfterClaim();
    if (named.isEmpty())
        return;
    const QString base = QFileInfo(named).fileName();
    // Every place another user could listen on for this name.
    std::vector<QProcess *> squatters;
    for (const QString &place : {QDir::tempPath() + QLatin1Char('/') + base,
                                 QDir::tempPath() + QStringLiteral("/runtime-") + m_shopper->name() +
                                     QLatin1Char('/') + base}) {
        m_leftInTmp << place;
        auto &squatter = *m_processes.emplace_back(std::make_unique<QProcess>());
        m_mallory->start(squatter, Probe, {QStringLiteral("squat"), place, QStringLiteral("60")});
        QVERIFY(WaitForLine(squatter, "squatting").contains("squatting"));
        squatters.push_back(&squatter);
    }

    auto &first = *m_processes.emplace_back(std::make_unique<QProcess>());
    m_shopper->start(first, Probe, {QStringLiteral("start"), Address, QStringLiteral("30")}, shopperSession());
    const QByteArray started = WaitForLine(first, "outcome: ");
    QVERIFY2(started.contains("outcome: Listening"), started.constData());
    const QString folder = m_shopper->home() + QStringLiteral("/.cache/pelorin-runtime");
    QCOMPARE(ModeAndOwner(folder), QStringLiteral("0700 %1").arg(m_shopper->uid()));
    QCOMPARE(named, folder + QLatin1Char('/') + base);

    const QByteArray second =
        m_shopper->run(Probe, {QStringLiteral("start"), QStringLiteral("second"), QStringLiteral("0")}, shopperSession());
    QVERIFY2(second.contains("outcome: HandedOver"), second.constData());
    const QByteArray received = WaitForLine(first, "received: second");
    QVERIFY2(received.contains("received: second"), received.constData());
    for (QProcess *squatter : squatters) {
        const QByteArray taken = Finish(*squatter);
        QVERIFY2(!taken.contains("taken:"), taken.constData());
    }
}

void TestHandOver::foreignLockInWorkingFolder()
{
    // The shopper starts the program in a folder that others can write, where another user
    // holds a lock file named as the start's would be: the start neither waits for it nor
    // leaves anything in that folder.
    const QString named = shopperAfterClaim();
    if (named.isEmpty())
        return;
    const QString shared = m_homes->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString lock = shared + QLatin1Char('/') + QFileInfo(named).fileName() + QStringLiteral(".lock");
    auto &locker = *m_processes.emplace_back(std::make_unique<QProcess>());
    m_mallory->start(locker, Probe, {QStringLiteral("lock"), lock, QStringLiteral("60")});
    QVERIFY(WaitForLine(locker, "locked").contains("locked"));

    QElapsedTimer took;
    took.start();
    const QByteArray started = m_shopper->run(Probe, {QStringLiteral("start"), Address, QStringLiteral("0")},
                                              shopperSession(), shared);
    QVERIFY2(started.contains("outcome: Listening"), started.constData());
    QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(lock).fileName()});
}

void TestHandOver::privateFolderCheckedBeforeUse_data()
{
    // Where the socket goes: the session runtime folder when it is the shopper's own and
    // closed to others, else a folder in the shopper's cache folder that is; with neither, the
    // start runs on its own and says why. A folder is closed to others only when no folder on
    // the way lets another user move it away and put one of theirs in its place.
    QTest::addColumn<QString>("runtime");    // XDG_RUNTIME_DIR below the homes' folder; empty: unset
    QTest::addColumn<QString>("runtimeSetUp");  // "shopper 0700" and the like: owner and mode
    QTest::addColumn<QString>("cacheSetUp");    // ~/.cache/pelorin-runtime before the start; empty: none
    // Folders made first, below the homes' folder: "path=owner mode", separated by ";".
    QTest::addColumn<QString>("above");
    QTest::addColumn<QString>("folder");     // where the socket goes, below the homes' folder; empty: nowhere
    // The reason given when there is no folder; "~" is the shopper's home.
    QTest::addColumn<QString>("why");

    const QString cache = QStringLiteral("shopper/.cache/pelorin-runtime");
    QTest::newRow("session runtime folder") << "run" << "shopper 0700" << "" << "" << "run" << "";
    QTest::newRow("session runtime folder open to others") << "run" << "shopper 0755" << "" << "" << cache << "";
    QTest::newRow("session runtime folder of another user") << "run" << "mallory 0700" << "" << "" << cache << "";
    QTest::newRow("session runtime folder in a folder others can write")
        << "open/run" << "shopper 0700" << "" << "open=root 0777" << cache << "";
    QTest::newRow("session runtime folder in a sticky shared folder")
        << "open/run" << "shopper 0700" << "" << "open=root 1777" << "open/run" << "";
    QTest::newRow("no session runtime folder") << "" << "" << "" << "" << cache << "";
    QTest::newRow("cache folder there already") << "" << "" << "shopper 0700" << "" << cache << "";
    QTest::newRow("cache folder open to others")
        << "" << "" << "shopper 0755" << "" << "" << "~/.cache/pelorin-runtime is open to other users (mode 0755)";
    QTest::newRow("cache folder of another user")
        << "" << "" << "mallory 0700" << "" << "" << "~/.cache/pelorin-runtime belongs to another user";
    QTest::newRow("own folder where others can write the cache")
        << "" << "" << "shopper 0700" << "shopper/.cache=shopper 0777" << ""
        << "the folder ~/.cache can be changed by other users";
    QTest::newRow("folder planted where others can write the cache")
        << "" << "" << "mallory 0777" << "shopper/.cache=shopper 0777" << ""
        << "the folder ~/.cache can be changed by other users";
    QTest::newRow("cache first made where others can write the home")
        << "" << "" << "" << "shopper=shopper 0777" << "" << "the folder ~ can be changed by other users";
    QTest::newRow("cache folder belongs to another user")
        << "" << "" << "" << "shopper/.cache=mallory 0755" << "" << "~/.cache belongs to another user";
    QTest::newRow("sticky cache folder others can write")
        << "" << "" << "shopper 0700" << "shopper/.cache=shopper 1777" << cache << "";
}

void TestHandOver::privateFolderCheckedBeforeUse()
{
    QFETCH(QString, runtime);
    QFETCH(QString, runtimeSetUp);
    QFETCH(QString, cacheSetUp);
    QFETCH(QString, above);
    QFETCH(QString, folder);
    QFETCH(QString, why);
    if (!makeUsers())
        return;
    // Makes `path` with the owner ("shopper", "mallory" or "root") and mode of `setUp`.
    const auto make = [this](const QString &path, const QString &setUp) {
        const QStringList ownerAndMode = setUp.split(u' ');
        QVERIFY(QDir().mkpath(path));
        if (ownerAndMode.at(0) != QLatin1String("root")) {
            const TestUser &owner = ownerAndMode.at(0) == QLatin1String("shopper") ? *m_shopper : *m_mallory;
            QVERIFY(owner.own(path));
        }
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(ownerAndMode.at(1).toUInt(nullptr, 8))), 0);
    };
    for (const QString &entry : above.split(u';', Qt::SkipEmptyParts))
        make(m_homes->filePath(entry.section(u'=', 0, 0)), entry.section(u'=', 1));
    QStringList session = shopperSession();
    if (!runtime.isEmpty()) {
        make(m_homes->filePath(runtime), runtimeSetUp);
        session << QStringLiteral("XDG_RUNTIME_DIR=") + m_homes->filePath(runtime);
    }
    if (!cacheSetUp.isEmpty()) {
        if (!QFileInfo::exists(m_shopper->home() + QStringLiteral("/.cache")))
            make(m_shopper->home() + QStringLiteral("/.cache"), QStringLiteral("shopper 0700"));
        make(m_shopper->home() + QStringLiteral("/.cache/pelorin-runtime"), cacheSetUp);
    }
    if (QTest::currentTestFailed())
        return;

    const QByteArray started = m_shopper->run(Probe, {QStringLiteral("start"), Address, QStringLiteral("0")}, session);
    if (folder.isEmpty()) {
        QVERIFY2(started.contains("outcome: Alone"), started.constData());
        const QString said = LineAfter(started, "no private folder: ");
        QCOMPARE(said, QStringLiteral("$XDG_RUNTIME_DIR is not set, and ") +
                           QString(why).replace(u'~', m_shopper->home()));
        return;
    }
    QVERIFY2(started.contains("outcome: Listening"), started.constData());
    const QByteArray output = m_shopper->run(Probe, {QStringLiteral("name")}, session);
    QCOMPARE(QFileInfo(LineAfter(output, "name: ")).path(), m_homes->filePath(folder));
    QCOMPARE(ModeAndOwner(m_homes->filePath(folder)), QStringLiteral("0700 %1").arg(m_shopper->uid()));
}

QTEST_GUILESS_MAIN(TestHandOver)

#include "tst_handover.moc"
