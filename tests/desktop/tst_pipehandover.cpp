// The hand-over between two starts on Windows: the first start creates a named pipe of its
// own, named by the account's security identifier; a later start hands its address to it. A
// pipe of that name that some other program created first is never shared: the start says so
// and runs on its own. (Wine has a single user and keeps no access lists on pipes: what
// another account sees is not shown here.)
#include "desktop/handover/handover.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>
#include <windows.h>
#include <sddl.h>

using namespace pelorin;

namespace {

// This process's user as Windows writes it (S-1-5-21-…).
QString ThisUsersSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(qsizetype(size), '\0');
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    LPWSTR text = nullptr;
    if (!read || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text))
        return {};
    const QString sid = QString::fromWCharArray(text);
    LocalFree(text);
    return sid;
}

// Runs `start` of a HandOver on `name` on a thread of its own, as another start of the program
// would, while this thread's event loop serves the first.
HandOver::Outcome StartElsewhere(const QString &name, const QString &address)
{
    std::atomic<bool> finished{false};
    HandOver::Outcome outcome = HandOver::Outcome::Failed;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        HandOver other(name);
        outcome = other.start(address);
        finished = true;
    }));
    thread->start();
    QDeadlineTimer deadline(20000);
    while (!finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    thread->wait();
    return outcome;
}

const QString Address = QStringLiteral("https://item.taobao.com/item.htm?id=1001");

}  // namespace

class TestPipeHandOver : public QObject {
    Q_OBJECT
private slots:
    void init();
    void nameHoldsTheSid();
    void secondStartHandsOver();
    void pipeCreatedFirstByAnother_data();
    void pipeCreatedFirstByAnother();
    void connectionsBounded();

private:
    QString name() const { return m_dir->filePath(QStringLiteral("pelorin-test")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPipeHandOver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPipeHandOver::nameHoldsTheSid()
{
    const QString sid = ThisUsersSid();
    QVERIFY2(QRegularExpression(QStringLiteral("^S-1-5-21(-[0-9]+)+$")).match(sid).hasMatch(), qPrintable(sid));
    QString why;
    const QString named = HandOver::SessionServerName(&why);
    QVERIFY2(!named.isEmpty(), qPrintable(why));
    const QString base = QFileInfo(named).fileName();
    QVERIFY2(QRegularExpression(QStringLiteral("^pelorin-") + QRegularExpression::escape(sid) +
                                QStringLiteral("-[0-9a-f]{16}$"))
                 .match(base)
                 .hasMatch(),
             qPrintable(base));
}

void TestPipeHandOver::secondStartHandsOver()
{
    HandOver first(name());
    QSignalSpy received(&first, &HandOver::received);
    QCOMPARE(first.start(QString()), HandOver::Outcome::Listening);
    for (const QString &address : {Address, QStringLiteral("second")}) {
        QCOMPARE(StartElsewhere(name(), address), HandOver::Outcome::HandedOver);
        QTRY_COMPARE(received.count() > 0 && received.last().at(0).toString() == address, true);
    }
    QCOMPARE(received.count(), 2);
}

void TestPipeHandOver::pipeCreatedFirstByAnother_data()
{
    // How many instances the other program allows; all of them are busy with a client of its
    // own, so that this start cannot reach the program behind the name.
    QTest::addColumn<int>("instances");
    QTest::newRow("one instance") << 1;
    QTest::newRow("unlimited instances") << int(PIPE_UNLIMITED_INSTANCES);
}

void TestPipeHandOver::pipeCreatedFirstByAnother()
{
    QFETCH(int, instances);
    const QString pipe = QStringLiteral("\\\\.\\pipe\\") + name();
    const auto wide = reinterpret_cast<const wchar_t *>(pipe.utf16());
    const HANDLE theirs = CreateNamedPipeW(wide, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, DWORD(instances), 512,
                                           512, 0, nullptr);
    QVERIFY(theirs != INVALID_HANDLE_VALUE);
    const HANDLE client = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(client != INVALID_HANDLE_VALUE);
    const auto closeBoth = qScopeGuard([theirs, client] {
        CloseHandle(client);
        CloseHandle(theirs);
    });

    HandOver start(name());
    QCOMPARE(start.start(Address), HandOver::Outcome::Alone);
    QVERIFY(start.takenByOtherUser());
    QCOMPARE(start.errorText(), QStringLiteral("another program holds the pipe ") + pipe);
    QVERIFY(HandOver::TakenText().contains(QStringLiteral("另一个用户的程序占用了 Pelorin 的启动通道")));
}

void TestPipeHandOver::connectionsBounded()
{
    // Clients that connect and send nothing: the program reads at most maxConnections at once
    // and keeps one more instance waiting; no further instance of the pipe can be made, and
    // once they went a start is served again.
    HandOverLimits limits;
    limits.maxConnections = 2;
    limits.readTimeoutMs = 60000;
    HandOver first(name(), limits);
    QCOMPARE(first.start(QString()), HandOver::Outcome::Listening);
    const QString pipe = QStringLiteral("\\\\.\\pipe\\") + name();
    const auto wide = reinterpret_cast<const wchar_t *>(pipe.utf16());
    std::vector<HANDLE> idle;
    const auto closeAll = qScopeGuard([&idle] {
        for (HANDLE handle : idle)
            CloseHandle(handle);
    });
    for (int i = 0; i < 2; ++i) {
        HANDLE handle = INVALID_HANDLE_VALUE;
        QDeadlineTimer deadline(5000);
        while (handle == INVALID_HANDLE_VALUE && !deadline.hasExpired()) {
            handle = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);  // the program makes the next instance
        }
        QVERIFY(handle != INVALID_HANDLE_VALUE);
        idle.push_back(handle);
    }
    QTest::qWait(200);
    const HANDLE extra = CreateNamedPipeW(wide, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 3, 512, 512, 0, nullptr);
    const DWORD refused = GetLastError();
    if (extra != INVALID_HANDLE_VALUE)
        CloseHandle(extra);
    QVERIFY2(extra == INVALID_HANDLE_VALUE, "a fourth instance of the pipe was made");
    QCOMPARE(refused, DWORD(ERROR_PIPE_BUSY));
    for (HANDLE handle : idle)
        CloseHandle(handle);
    idle.clear();
    QCOMPARE(StartElsewhere(name(), Address), HandOver::Outcome::HandedOver);
}

QTEST_MAIN(TestPipeHandOver)

#include "tst_pipehandover.moc"
