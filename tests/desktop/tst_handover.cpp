// The hand-over between two starts of the program: the first listens, later ones hand their
// item address to it. The server runs on this thread's event loop; each later start runs on
// a thread of its own, as a separate program would, so that it can block while waiting.
// What another local process may send is bounded in size, time and count.
#include "desktop/handover.h"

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
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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

private:
    QString name() const { return m_dir->filePath(QStringLiteral("pelorin-test")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHandOver::init()
{
    // A fresh folder per test: nothing of the previous one is left to find.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ho-XXXXXX"));
    QVERIFY(m_dir->isValid());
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

QTEST_GUILESS_MAIN(TestHandOver)
#include "tst_handover.moc"
