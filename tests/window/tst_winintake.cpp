// The window beside other programs' clipboards on a Windows desktop (the windows platform;
// under Wine, on a private X server that run-tests.sh starts). win_clipboard_owner copies with
// delayed rendering and hands its text over late or never, as a hung program does; the
// window must never stop: a 5 ms precise timer measures the event loop's largest gap (on the
// wall clock) while the window is activated, picks up the clipboard, and pastes.
#include "windowtests.h"
#include "controls.h"
#include "itemcases.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QtTest>

using namespace pelorin;

using Box = FakeMessageBoxes::Box;

namespace {

constexpr qint64 MaxGapMs = 200;  // the most the window may stand still

// The event loop's largest gap between two turns of a 5 ms precise timer.
class GapMeter {
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_timer.start();
    }
    qint64 takeLargestMs()
    {
        tick();
        return std::exchange(m_largest, 0);
    }

private:
    void tick() { m_largest = std::max(m_largest, m_clock.restart()); }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_largest = 0;
};

template <typename Done>
bool WaitFor(Done done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QEventLoop loop;
        QTimer::singleShot(std::min<qint64>(20, std::max<qint64>(1, deadline.remainingTime())), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void Wait(int ms)
{
    WaitFor([] { return false; }, ms);
}

#define VERIFY_NEVER_STOOD_STILL(gaps, what)                                                          \
    do {                                                                                              \
        const qint64 gap_ = (gaps).takeLargestMs();                                                   \
        qInfo("%s: largest gap %lld ms", qPrintable(QString(what)), gap_);                           \
        QVERIFY2(gap_ < MaxGapMs,                                                                     \
                 qPrintable(QStringLiteral("%1: the window stood still for %2 ms").arg(what).arg(gap_))); \
    } while (false)

}  // namespace

class TestWinIntake : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void delayedOwnerNeverStopsTheWindow_data();
    void delayedOwnerNeverStopsTheWindow();
    void normalOwnerPickedUp();
    void pasteCutToTheReadersLimit_data();
    void pasteCutToTheReadersLimit();

private:
    QProcess *startOwner(const QStringList &arguments);
    void showWindow();
    void activate();
    QLineEdit *addressBox();
    int asked(QProcess *owner);

    ScriptServer m_server;
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
    QList<QProcess *> m_owners;
    QByteArray m_ownerOutput;
};

void TestWinIntake::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        QSKIP("needs the windows platform on a desktop (run-tests.sh gives it one)");
    QVERIFY(m_server.start());
    m_server.setDefaultScript(Script::reply(200, SockReply, "Content-Type: text/html; charset=utf-8\r\n"));
}

void TestWinIntake::init()
{
    m_ownerOutput.clear();
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), Code);
}

void TestWinIntake::cleanup()
{
    for (QProcess *owner : std::exchange(m_owners, {})) {
        owner->kill();
        owner->waitForFinished(5000);
        delete owner;
    }
    if (m_form)
        QVERIFY(WaitForReplies(*m_form));
    m_form.reset();
    m_seams.reset();
    m_server.stop();
    QVERIFY(m_server.start());
}

// win_clipboard_owner with `arguments`, once it holds the clipboard.
QProcess *TestWinIntake::startOwner(const QStringList &arguments)
{
    auto *owner = new QProcess;
    m_owners.append(owner);
    owner->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner->start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(WIN_CLIPBOARD_OWNER)),
                 arguments);
    if (!owner->waitForStarted(5000))
        return nullptr;
    WaitFor([owner] { return owner->canReadLine(); }, 15000);
    return owner->readLine().trimmed() == "owner ready" ? owner : nullptr;
}

// How often the owner was asked for its text so far.
int TestWinIntake::asked(QProcess *owner)
{
    m_ownerOutput += owner->readAll();
    return int(m_ownerOutput.count("asked"));
}

// Shows the window, drawn, without the focus yet.
void TestWinIntake::showWindow()
{
    m_form = std::make_unique<MainWindow>(m_seams->environment(m_server.hostPort()));
    m_form->move(300, 0);
    m_form->setAttribute(Qt::WA_ShowWithoutActivating);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    Wait(300);
    QVERIFY(!m_form->isActiveWindow());  // so nothing was read yet
}

// Makes the window active, as the shopper does by clicking it: the window picks up the
// clipboard.
void TestWinIntake::activate()
{
    m_form->activateWindow();
    QVERIFY(WaitFor([this] { return m_form->isActiveWindow(); }, 5000));
}

// The address box, focused, holding "棉袜" with the cursor at its end.
QLineEdit *TestWinIntake::addressBox()
{
    QLineEdit *box = Controls(*m_form).addressEdit;
    box->setFocus(Qt::MouseFocusReason);
    box->setText(QStringLiteral("棉袜"));
    return box;
}

void TestWinIntake::delayedOwnerNeverStopsTheWindow_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("text");
    // An address, which the pick-up would look up had it read it.
    QTest::newRow("never answers") << "never" << ShareText;
    // Wine tells of the text rendered late as of a new clipboard, which the window then reads
    // (and would look up, were it an address): what counts is that the paste never inserts it.
    QTest::newRow("answers after 5 s") << "5000" << QStringLiteral("纯棉");
}

void TestWinIntake::delayedOwnerNeverStopsTheWindow()
{
    QFETCH(QString, mode);
    QFETCH(QString, text);
    QProcess *owner = startOwner({mode, text});
    QVERIFY(owner);
    showWindow();
    QCOMPARE(asked(owner), 0);
    GapMeter gaps;
    activate();
    Wait(1500);
    VERIFY_NEVER_STOOD_STILL(gaps, "activation");
    // Asked, and given up: nothing was looked up or shown.
    QVERIFY(WaitFor([&] { return asked(owner) >= 1; }, 2000));
    QCOMPARE(Controls(*m_form).addressEdit->text(), QString());
    QCOMPARE(m_server.connectionCount(), 0);
    QCOMPARE(m_seams->boxes.shown, QList<Box>());

    QLineEdit *box = addressBox();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    Wait(1500);
    VERIFY_NEVER_STOOD_STILL(gaps, "Ctrl+V");
    QCOMPARE(box->text(), QStringLiteral("棉袜"));
    // A late answer is dropped: the box and the service never see it.
    Wait(mode == QLatin1String("never") ? 500 : 4500);
    VERIFY_NEVER_STOOD_STILL(gaps, "the owner's time");
    QCOMPARE(box->text(), QStringLiteral("棉袜"));
    QCOMPARE(m_server.connectionCount(), 0);

    // The next owner answers at once: the same paste inserts its text at the cursor.
    owner->kill();
    QVERIFY(owner->waitForFinished(5000));
    QVERIFY(startOwner({QStringLiteral("now"), QStringLiteral("纯棉")}));
    Wait(500);  // Windows tells the window of the new owner
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(WaitFor([box] { return box->text() == QStringLiteral("棉袜纯棉"); }, 3000));
    Wait(300);
    QCOMPARE(box->text(), QStringLiteral("棉袜纯棉"));  // once
    VERIFY_NEVER_STOOD_STILL(gaps, "Ctrl+V from a normal owner");
    QCOMPARE(m_server.connectionCount(), 0);
}

void TestWinIntake::normalOwnerPickedUp()
{
    QVERIFY(startOwner({QStringLiteral("now"), ShareText}));
    showWindow();
    GapMeter gaps;
    activate();
    QVERIFY(WaitFor([this] { return Controls(*m_form).nameValue->text() == QStringLiteral("棉袜"); }, 5000));
    QCOMPARE(Controls(*m_form).addressEdit->text(), SharedAddress);
    QCOMPARE(m_server.connectionCount(), 1);
    VERIFY_NEVER_STOOD_STILL(gaps, "picked up");
}

void TestWinIntake::pasteCutToTheReadersLimit_data()
{
    QTest::addColumn<QString>("text");  // repeated 100,000 times
    QTest::addColumn<QString>("head");  // once before it
    QTest::addColumn<QString>("pasted");
    QTest::newRow("letters") << "ab" << "" << QStringLiteral("ab").repeated(98304);
    QTest::newRow("no half character at the end")
        << QStringLiteral("\U0001F600") << "a" << (QStringLiteral("a") + QStringLiteral("\U0001F600").repeated(98303));
}

void TestWinIntake::pasteCutToTheReadersLimit()
{
    QFETCH(QString, text);
    QFETCH(QString, head);
    QFETCH(QString, pasted);
    // 200,000 UTF-16 units or more; the reader reads 3 * 64 Ki (196,608) of them.
    QVERIFY(startOwner({QStringLiteral("now"), text, QStringLiteral("100000"), head}));
    showWindow();
    activate();
    Wait(1500);
    QLineEdit *box = addressBox();
    box->setMaxLength(1000000);
    box->clear();
    GapMeter gaps;
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(WaitFor([box] { return !box->text().isEmpty(); }, 3000));
    Wait(300);
    VERIFY_NEVER_STOOD_STILL(gaps, "pasted");
    QCOMPARE(box->text().size(), pasted.size());
    QCOMPARE(box->text(), pasted);
}

QTEST_MAIN(TestWinIntake)

#include "tst_winintake.moc"
