// The item intake on a real desktop, X11 (Xvfb) or Wayland (sway), as on_display.sh sets it
// up: other programs' clipboards and drags that answer at once, late, or never, as a hung
// program or a stuck clipboard bridge does. The window must never stop: a 5 ms precise timer
// measures the event loop's largest gap while the window is activated again and again.
//
// The other programs: xclip (X11) or wl-copy (Wayland; with --primary for the selection) as a
// normal owner; as an owner that answers late or never, clipboard_owner under X11, and under
// Wayland wl-copy stopped (SIGSTOP) and let go on (SIGCONT) or not; under X11,
// clipboard_owner's drags, moved by xdotool.
#include "windowtests.h"
#include "controls.h"
#include "itemcases.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QMenu>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <fcntl.h>
#include <unistd.h>

using namespace pelorin;

using Box = FakeMessageBoxes::Box;

namespace {

constexpr qint64 MaxGapMs = 100;  // the most the window may stand still

bool Wayland() { return QGuiApplication::platformName() == QLatin1String("wayland"); }

// Qt 6.4.2's Wayland plugin destroys a window's pending frame callback on the window's thread
// when the window is hidden, while its own event thread may be destroying the same callback
// as it is answered, without a common lock: now and then the process aborts in libwayland
// ("wl_proxy_unref: Assertion ... failed"). Fixed in later Qt (qtwayland change 445585). Until
// then a window here is hidden only once nothing repaints it (no cursor blinks) and the
// compositor has answered its last frame.
void LetTheLastFrameGo()
{
    if (!Wayland())
        return;
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    QTest::qWait(250);
}

// Time the main thread spent in the event loop's own wait for events (GLib's poll, where Qt's
// event loop waits on Linux), counted by a poll function put in front of GLib's.
qint64 g_waitedNs = 0;
GPollFunc g_glibPoll = nullptr;

qint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

gint CountedPoll(GPollFD *fds, guint count, gint timeout)
{
    const qint64 start = NowNs();
    const gint ready = g_glibPoll(fds, count, timeout);
    g_waitedNs += NowNs() - start;
    return ready;
}

// The event loop's largest gap: a 5 ms precise timer measures the time between two of its
// turns. What the program did not cause is left out: the time the loop spent in its own wait
// for events (on this loaded virtual machine a 5 ms wait sometimes ends after 150 ms) and the
// time the thread waited for a processor (Linux's run delay, /proc/thread-self/schedstat).
// Waiting for another program inside a handler counts in full. The wall-clock gap is logged
// beside it. The checks wait in the event loop as the program does (Wait(), WaitFor()).
class GapMeter {
public:
    GapMeter()
    {
        m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_last = NowNs();
        m_lastWaited = g_waitedNs;
        m_lastDelay = runDelay();
        m_timer.start();
    }
    ~GapMeter()
    {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }
    // The largest gap of the window's own, and the largest on the wall clock, in ms.
    std::pair<qint64, qint64> takeLargestMs()
    {
        tick();
        return {std::exchange(m_largest, 0) / 1000000, std::exchange(m_largestWall, 0) / 1000000};
    }

private:
    qint64 runDelay() const
    {
        char text[128] = {};
        if (m_schedstat < 0 || ::pread(m_schedstat, text, sizeof text - 1, 0) <= 0)
            return 0;
        // "<on a processor> <waiting for one> <time slices>", in ns
        return QByteArray(text).split(' ').value(1).toLongLong();
    }
    void tick()
    {
        const qint64 now = NowNs();
        const qint64 delay = runDelay();
        const qint64 wall = now - m_last;
        m_largestWall = std::max(m_largestWall, wall);
        m_largest = std::max(m_largest, wall - (g_waitedNs - m_lastWaited) - (delay - m_lastDelay));
        m_last = now;
        m_lastWaited = g_waitedNs;
        m_lastDelay = delay;
    }
    QTimer m_timer;
    int m_schedstat = -1;
    qint64 m_last = 0;
    qint64 m_lastWaited = 0;
    qint64 m_lastDelay = 0;
    qint64 m_largest = 0;
    qint64 m_largestWall = 0;
};

// Runs the event loop, waiting for events as the program does, until `done` holds or
// `timeoutMs` passed; whether `done` holds.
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

// Checks that the window never stood still for MaxGapMs since the last check, and says how
// long it stood still at most.
#define VERIFY_NEVER_STOOD_STILL(gaps, what)                                                          \
    do {                                                                                              \
        const auto [gap_, wall_] = (gaps).takeLargestMs();                                            \
        qInfo("%s: largest gap %lld ms (wall clock %lld ms)", qPrintable(QString(what)), gap_, wall_); \
        QVERIFY2(gap_ < MaxGapMs,                                                                     \
                 qPrintable(QStringLiteral("%1: the window stood still for %2 ms").arg(what).arg(gap_))); \
    } while (false)

// Waits for `process` to end while the event loop runs.
bool Finished(QProcess &process, int timeoutMs = 10000)
{
    return WaitFor([&process] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

// Runs a short helper program to its end with the event loop running; its output.
QByteArray Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000) || !Finished(process))
        return {};
    return process.readAllStandardOutput();
}

// The formats the clipboard (or the desktop's selection) offers now, as another program sees them.
QByteArray OfferedFormats(QClipboard::Mode mode)
{
    const bool primary = mode == QClipboard::Selection;
    if (Wayland()) {
        QStringList arguments{QStringLiteral("--list-types")};
        if (primary)
            arguments.prepend(QStringLiteral("--primary"));
        return Run(QStringLiteral("wl-paste"), arguments);
    }
    return Run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                         primary ? QStringLiteral("primary") : QStringLiteral("clipboard"),
                                         QStringLiteral("-t"), QStringLiteral("TARGETS")});
}

}  // namespace

class TestIntakeOnScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void drawsWithoutOpenGl();
    void hungOwnerNeverStopsTheWindow();
    void lateAnswerIsGivenUp();
    void normalOwnerPickedUpAtOnce();
    void ownerOutlivesAChangeSeenLate();
    void changingOwnerKeepsFewReads();
    void hungDragSourceNeverStopsTheWindow();
    void dragFromNormalSource();
    void plainTextDragGoesIntoTheBox();

    void pasteBesideHungOwner_data();
    void pasteBesideHungOwner();
    void pasteAsQtPastes_data();
    void pasteAsQtPastes();
    void pasteOfEightMegabytes_data();
    void pasteOfEightMegabytes();
    void middleClickWhileTheClipboardIsAsked();
    void readsWhileOwnersChange();

private:
    QLineEdit *boxToPasteInto(const QString &where);
    void pasteBy(const QString &how, QLineEdit *box);
    QProcess *takeSelection(const QString &how, const QString &mode, const QString &text);
    void showWindow();
    void endPrograms();
    void activate(QWidget *window);
    void switchAwayAndBack();
    QProcess *copy(const QString &text);
    QProcess *startOwner(const QString &mode, const QString &text);
    QProcess *startClipboardOwner(const QStringList &arguments, const QByteArray &ready);
    QProcess *startProgram(const QString &program, const QStringList &arguments, const QByteArray &input = {});
    QProcess *dragOnto(const QString &mode, const QList<QPoint> &path, const QString &text = SharedAddress);
    bool waitForClipboard(bool offered, QClipboard::Mode mode = QClipboard::Clipboard);
    int asked(QProcess *owner);

    ScriptServer m_server;
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
    std::unique_ptr<QWidget> m_other;  // another program's window, to switch to and back
    QList<QProcess *> m_programs;      // started by the test, ended by cleanup()
    QByteArray m_ownerOutput;
};

void TestIntakeOnScreen::initTestCase()
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("wayland"))
        QSKIP("needs a real display: run through on_display.sh");
    // Qt's event loop waits in GLib's default context here (not with QT_NO_GLIB set).
    QVERIFY(QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib"));
    g_glibPoll = g_main_context_get_poll_func(g_main_context_default());
    g_main_context_set_poll_func(g_main_context_default(), &CountedPoll);
    for (const char *tool : {Wayland() ? "wl-copy" : "xclip", Wayland() ? "wl-paste" : "xdotool"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
    QVERIFY(m_server.start());
    m_server.setDefaultScript(Script::reply(200, SockReply, "Content-Type: text/html; charset=utf-8\r\n"));
}

void TestIntakeOnScreen::init()
{
    QVERIFY(waitForClipboard(false));
    m_ownerOutput.clear();
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), Code);
    m_other = std::make_unique<QWidget>();
    m_other->setWindowTitle(QStringLiteral("browser"));
    m_other->setGeometry(0, 0, 200, 100);
    // Made and drawn before anything is measured: that is the other program's part.
    m_other->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_other.get()));
}

void TestIntakeOnScreen::cleanup()
{
    endPrograms();
    if (m_form)
        QVERIFY(WaitForReplies(*m_form));
    LetTheLastFrameGo();
    m_form.reset();

    m_other.reset();
    m_seams.reset();
    m_server.stop();
    QVERIFY(m_server.start());
}

void TestIntakeOnScreen::endPrograms()
{
    for (QProcess *program : std::exchange(m_programs, {})) {
        program->kill();
        program->waitForFinished(5000);
        delete program;
    }
}

// Shows the window, without the focus yet.
void TestIntakeOnScreen::showWindow()
{
    m_form = std::make_unique<MainWindow>(m_seams->environment(m_server.hostPort()));
    m_form->move(300, 0);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    Wait(200);  // drawn
}

// Gives `window` the focus, as the shopper does by clicking it.
void TestIntakeOnScreen::activate(QWidget *window)
{
    if (Wayland())
        Run(QStringLiteral("swaymsg"), {QStringLiteral("[title=\"^%1$\"] focus").arg(window->windowTitle())});
    else
        window->activateWindow();
    // (Qt's Wayland platform does not say that it knows of activation; it does.)
    QVERIFY(WaitFor([window] { return window->isActiveWindow(); }, 5000));
}

// The shopper goes to another program and back.
void TestIntakeOnScreen::switchAwayAndBack()
{
    m_other->show();
    QVERIFY(WaitFor([this] { return m_other->windowHandle() && m_other->windowHandle()->isExposed(); }, 5000));
    activate(m_other.get());
    QVERIFY(WaitFor([this] { return !m_form->isActiveWindow(); }, 5000));
    activate(m_form.get());
}

QProcess *TestIntakeOnScreen::startProgram(const QString &program, const QStringList &arguments,
                                           const QByteArray &input)
{
    auto *process = new QProcess;
    m_programs.append(process);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    if (!process->waitForStarted(5000))
        return nullptr;
    if (!input.isNull()) {
        process->write(input);
        process->closeWriteChannel();
    }
    return process;
}

// clipboard_owner with `arguments`, once it said `ready`.
QProcess *TestIntakeOnScreen::startClipboardOwner(const QStringList &arguments, const QByteArray &ready)
{
    QProcess *owner = startProgram(QStringLiteral(CLIPBOARD_OWNER), arguments);
    if (!owner)
        return nullptr;
    WaitFor([owner] { return owner->canReadLine(); }, 10000);
    return owner->readLine() == ready ? owner : nullptr;
}

// A normal program takes the clipboard with `text`.
QProcess *TestIntakeOnScreen::copy(const QString &text)
{
    QProcess *owner = Wayland() ? startProgram(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), text})
                                : startProgram(QStringLiteral("xclip"),
                                               {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                QStringLiteral("clipboard"), QStringLiteral("-i")},
                                               text.toUtf8());
    return owner && waitForClipboard(true) ? owner : nullptr;
}

// Another program takes the clipboard with `text` and answers `mode`: "never", or after so
// many milliseconds. Under Wayland the owner is stopped, and let go on only by the test.
QProcess *TestIntakeOnScreen::startOwner(const QString &mode, const QString &text)
{
    if (Wayland()) {
        QProcess *owner = copy(text);
        if (!owner || ::kill(pid_t(owner->processId()), SIGSTOP) != 0)
            return nullptr;
        return owner;
    }
    QProcess *owner = startClipboardOwner({QStringLiteral("copy"), mode, text}, "owner ready\n");
    return owner && waitForClipboard(true) ? owner : nullptr;
}

// Waits until the clipboard (or the selection) offers plain text (or, `offered` false, nothing).
bool TestIntakeOnScreen::waitForClipboard(bool offered, QClipboard::Mode mode)
{
    QDeadlineTimer deadline(10000);
    for (;;) {
        const QByteArray formats = OfferedFormats(mode);
        const bool text = formats.contains("text/plain") || formats.contains("UTF8_STRING");
        if (text == offered)
            return true;
        if (deadline.hasExpired())
            return false;
        Wait(50);
    }
}

// How often clipboard_owner was asked for its text so far.
int TestIntakeOnScreen::asked(QProcess *owner)
{
    m_ownerOutput += owner->readAll();
    return int(m_ownerOutput.count("asked "));
}

// X11: a drag source answering `mode` ("now" or "never"); the mouse presses on it, moves
// along `path` (screen points, 0.3 s apart) and lets go at its end.
QProcess *TestIntakeOnScreen::dragOnto(const QString &mode, const QList<QPoint> &path, const QString &text)
{
    QProcess *source = startClipboardOwner({QStringLiteral("drag"), mode, text}, "drag source ready\n");
    if (!source)
        return nullptr;
    Wait(500);
    QStringList moves{"mousemove", "100", "660", "mousedown", "1", "sleep", "0.3", "mousemove", "120", "650"};
    for (const QPoint &point : path)
        moves << "sleep" << "0.3" << "mousemove" << QString::number(point.x()) << QString::number(point.y());
    moves << "sleep" << "0.3" << "mouseup" << "1";
    QProcess *hand = startProgram(QStringLiteral("xdotool"), moves);
    return hand && Finished(*hand) ? source : nullptr;
}

// The desktop of the checks gives its Qt clients no OpenGL: once the window is drawn, no GL
// driver (Mesa's, a vendor library of libglvnd, LLVM) is loaded into this process, so what
// the machine's Mesa does (its leaks, its timings) never enters the checks.
void TestIntakeOnScreen::drawsWithoutOpenGl()
{
    showWindow();
    activate(m_form.get());
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly | QIODevice::Text));
    static const QRegularExpression driver(
        QStringLiteral("/(dri/[^/]*|libgallium[^/]*|lib(EGL|GLX)_[^/]*|libLLVM[^/]*|libvulkan_[^/]*)$"));
    QSet<QString> loaded;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/'))).trimmed();
        if (line.contains('/') && driver.match(path).hasMatch())
            loaded.insert(path);
    }
    QVERIFY2(loaded.isEmpty(), qPrintable(QStringList(loaded.begin(), loaded.end()).join(u' ')));
}

void TestIntakeOnScreen::hungOwnerNeverStopsTheWindow()
{
    QProcess *owner = startOwner(QStringLiteral("never"), ShareText);
    QVERIFY(owner);
    showWindow();
    GapMeter gaps;
    activate(m_form.get());
    Wait(1500);
    VERIFY_NEVER_STOOD_STILL(gaps, "first activation");
    for (int round = 1; round <= 4; ++round) {
        switchAwayAndBack();
        Wait(300);
        VERIFY_NEVER_STOOD_STILL(gaps, QStringLiteral("activation %1").arg(round));
    }
    Wait(1200);
    VERIFY_NEVER_STOOD_STILL(gaps, "after the activations");
    // Nothing was looked up or shown, and the window still works.
    QCOMPARE(Controls(*m_form).addressEdit->text(), QString());
    QCOMPARE(m_server.connectionCount(), 0);
    QCOMPARE(m_seams->boxes.shown, QList<Box>());
    if (!Wayland()) {
        // Asked once and given up: only a new owner is asked again. (A Wayland compositor
        // hands the window a new offer with every focus, so there each activation asks.)
        QCOMPARE(asked(owner), 1);
    }
    Controls(*m_form).addressEdit->setText(QStringLiteral("https://item.taobao.com/item.htm?id=5"));
    QTest::mouseClick(Controls(*m_form).lookUpButton, Qt::LeftButton);
    QVERIFY(WaitFor([this] { return m_server.waitForFinished(1, 0); }, 10000));
    QVERIFY(WaitFor([this] { return Controls(*m_form).nameValue->text() == QStringLiteral("棉袜"); }, 5000));
}

void TestIntakeOnScreen::lateAnswerIsGivenUp()
{
    // The owner answers 2 s after it is asked; the window gives an owner 1 s, then drops
    // its answer.
    QProcess *owner = startOwner(QStringLiteral("2000"), ShareText);
    QVERIFY(owner);
    showWindow();
    GapMeter gaps;
    activate(m_form.get());
    if (Wayland()) {
        const pid_t pid = pid_t(owner->processId());
        QTimer::singleShot(2000, [pid] { ::kill(pid, SIGCONT); });
    } else {
        QVERIFY(WaitFor([&] { return asked(owner) == 1; }, 5000));
    }
    Wait(3000);  // the answer came late, and went nowhere
    VERIFY_NEVER_STOOD_STILL(gaps, "the late answer");
    QCOMPARE(Controls(*m_form).addressEdit->text(), QString());
    QCOMPARE(m_server.connectionCount(), 0);
    QCOMPARE(m_seams->boxes.shown, QList<Box>());
    if (!Wayland()) {
        // That owner is not asked again: the window comes back to nothing new.
        switchAwayAndBack();
        Wait(2500);
        VERIFY_NEVER_STOOD_STILL(gaps, "activated again");
        QCOMPARE(Controls(*m_form).addressEdit->text(), QString());
        QCOMPARE(m_server.connectionCount(), 0);
        QCOMPARE(asked(owner), 1);
    }

    // The next owner is read again, and at once.
    owner->kill();
    owner->waitForFinished(5000);
    const QString copied = QStringLiteral("https://detail.tmall.com/item.htm?id=2");
    QVERIFY(copy(copied));
    switchAwayAndBack();
    WaitFor([&] { return Controls(*m_form).addressEdit->text() == copied; }, 1000);
    QCOMPARE(Controls(*m_form).addressEdit->text(), copied);
    QVERIFY(WaitFor([this] { return m_server.waitForFinished(1, 0); }, 10000));
    QCOMPARE(TargetsOf(m_server), QList<QByteArray>{LookupTarget(copied)});
    VERIFY_NEVER_STOOD_STILL(gaps, "picked up");
}

void TestIntakeOnScreen::normalOwnerPickedUpAtOnce()
{
    showWindow();
    activate(m_form.get());
    GapMeter gaps;
    QVERIFY(copy(ShareText));
    switchAwayAndBack();
    QElapsedTimer since;
    since.start();
    WaitFor([&] { return Controls(*m_form).addressEdit->text() == SharedAddress; }, 1000);
    QCOMPARE(Controls(*m_form).addressEdit->text(), SharedAddress);
    qInfo("picked up %lld ms after the window became active", since.elapsed());
    QVERIFY(WaitFor([this] { return m_server.waitForFinished(1, 0); }, 10000));
    QVERIFY(WaitFor([this] { return Controls(*m_form).nameValue->text() == QStringLiteral("棉袜"); }, 5000));
    QCOMPARE(TargetsOf(m_server), QList<QByteArray>{LookupTarget(SharedAddress)});
    VERIFY_NEVER_STOOD_STILL(gaps, "picked up");
}

void TestIntakeOnScreen::ownerOutlivesAChangeSeenLate()
{
    if (Wayland())
        QSKIP("X11: an owner writes its answer into a window of the program that asks");
    // The window hears of a change of owner while its request to the present owner is still
    // out (here the owner takes the clipboard again when asked; a window that was busy hears
    // of two changes late, the second of which put the present owner in place). An owner on
    // Xlib's defaults, such as xclip, ends when the window it answers is gone, and the
    // shopper's copied text goes with it.
    showWindow();
    activate(m_form.get());
    const QString copied = QStringLiteral("https://detail.tmall.com/item.htm?id=8");
    QProcess *owner = startProgram(QStringLiteral(XLIB_STYLE_OWNER),
                                   {QStringLiteral("answer"), copied, QStringLiteral("200")});
    QVERIFY(owner);
    QVERIFY(WaitFor([owner] { return owner->canReadLine(); }, 10000));
    QCOMPARE(owner->readLine(), QByteArray("owner ready\n"));

    QVERIFY(WaitFor([&] { return Controls(*m_form).addressEdit->text() == copied; }, 5000));
    Wait(500);
    m_ownerOutput += owner->readAll();
    qInfo("the owner said: %s", m_ownerOutput.simplified().constData());
    QVERIFY2(!m_ownerOutput.contains("asking window gone"), m_ownerOutput.constData());
    QCOMPARE(owner->state(), QProcess::Running);
    QVERIFY(OfferedFormats(QClipboard::Clipboard).contains("UTF8_STRING"));
    QVERIFY(WaitFor([this] { return m_server.waitForFinished(1, 0); }, 10000));
    QCOMPARE(TargetsOf(m_server), QList<QByteArray>{LookupTarget(copied)});
}

void TestIntakeOnScreen::changingOwnerKeepsFewReads()
{
    if (Wayland())
        QSKIP("X11: a program takes the clipboard again and again without an input event");
    // A hung owner takes the clipboard 100 times, 20 ms apart: each change starts a read, and
    // the reads given up run on to their time-out (1 s). Only a few may be left running.
    showWindow();
    activate(m_form.get());
    const auto threads = [] {
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    const qsizetype before = threads();
    qsizetype most = before;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { most = std::max(most, threads()); });
    sample.start(5);
    GapMeter gaps;
    QProcess *owner = startProgram(QStringLiteral(XLIB_STYLE_OWNER),
                                   {QStringLiteral("churn"), ShareText, QStringLiteral("100")});
    QVERIFY(owner);
    QVERIFY(WaitFor([&] { return owner->readAll().contains("churn done") || owner->state() != QProcess::Running; },
                    20000));
    Wait(1500);
    sample.stop();
    VERIFY_NEVER_STOOD_STILL(gaps, "the changes");
    qInfo("threads: %lld before, at most %lld during the changes", qint64(before), qint64(most));
    // The present read and four left running (and room for two threads Qt may start).
    QVERIFY2(most - before <= 7, qPrintable(QStringLiteral("%1 threads more").arg(most - before)));
    QCOMPARE(Controls(*m_form).addressEdit->text(), QString());

    // Then a program that answers: read at once.
    owner->kill();
    QVERIFY(owner->waitForFinished(5000));
    QVERIFY(copy(ShareText));
    QVERIFY(WaitFor([&] { return Controls(*m_form).addressEdit->text() == SharedAddress; }, 5000));
}

void TestIntakeOnScreen::hungDragSourceNeverStopsTheWindow()
{
    if (Wayland())
        QSKIP("sway's headless output has no pointer to drag with");
    showWindow();
    GapMeter gaps;
    // Onto the banner, then over the address box, and let go there.
    const QPoint banner = Controls(*m_form).bannerLabel->mapToGlobal(Controls(*m_form).bannerLabel->rect().center());
    const QPoint box = Controls(*m_form).addressEdit->mapToGlobal(Controls(*m_form).addressEdit->rect().center());
    QProcess *source = dragOnto(QStringLiteral("never"),
                                {banner, banner + QPoint(10, 0), banner + QPoint(20, 0), banner + QPoint(30, 0),
                                 banner + QPoint(40, 0), box, box + QPoint(5, 0)});
    QVERIFY(source);
    Wait(1500);
    VERIFY_NEVER_STOOD_STILL(gaps, "drag");
    QVERIFY(source->readAll().contains("asked "));  // the window did ask it
    QCOMPARE(Controls(*m_form).addressEdit->text(), QString());
    QCOMPARE(m_server.connectionCount(), 0);
    QCOMPARE(m_seams->boxes.shown, QList<Box>());
}

void TestIntakeOnScreen::dragFromNormalSource()
{
    if (Wayland())
        QSKIP("sway's headless output has no pointer to drag with");
    showWindow();
    GapMeter gaps;
    const QPoint banner = Controls(*m_form).bannerLabel->mapToGlobal(Controls(*m_form).bannerLabel->rect().center());
    QProcess *source = dragOnto(QStringLiteral("now"), {banner, banner + QPoint(10, 0), banner + QPoint(20, 0)});
    QVERIFY(source);
    WaitFor([&] { return Controls(*m_form).addressEdit->text() == SharedAddress; }, 3000);
    QCOMPARE(Controls(*m_form).addressEdit->text(), SharedAddress);
    QVERIFY(WaitFor([this] { return m_server.waitForFinished(1, 0); }, 10000));
    QCOMPARE(TargetsOf(m_server), QList<QByteArray>{LookupTarget(SharedAddress)});
    // Read once for the whole drag, however often it moved over the window: its links and
    // its text, each asked for once.
    const QByteArray asked = source->readAll();
    QCOMPARE(asked.count("asked text/uri-list\n"), 1);
    QCOMPARE(asked.count("asked "), 2);
    VERIFY_NEVER_STOOD_STILL(gaps, "dropped");
}

void TestIntakeOnScreen::plainTextDragGoesIntoTheBox()
{
    if (Wayland())
        QSKIP("sway's headless output has no pointer to drag with");
    showWindow();
    Controls(*m_form).addressEdit->setText(QStringLiteral("棉袜"));
    GapMeter gaps;
    // Text without an item address goes on to the edit box under it, once the source answered
    // (here 400 ms after it is asked), and from what was read: the source is asked once.
    const QPoint box = Controls(*m_form).addressEdit->mapToGlobal(Controls(*m_form).addressEdit->rect().center());
    QProcess *source = dragOnto(QStringLiteral("400"), {box, box + QPoint(5, 0), box + QPoint(10, 0)},
                                QStringLiteral("纯棉"));
    QVERIFY(source);
    QVERIFY(WaitFor([this] { return Controls(*m_form).addressEdit->text() != QStringLiteral("棉袜"); }, 3000));
    Wait(600);
    QCOMPARE(Controls(*m_form).addressEdit->text(), QStringLiteral("棉袜纯棉"));
    VERIFY_NEVER_STOOD_STILL(gaps, "text dropped");
    QCOMPARE(source->readAll().count("asked "), 1);
    QCOMPARE(m_server.connectionCount(), 0);
}

// The edit box a paste goes into: the address box, or the sign-in dialog's name box (opened
// by its link, as the shopper opens it). Focused, holding "棉袜" with the cursor at its end.
QLineEdit *TestIntakeOnScreen::boxToPasteInto(const QString &where)
{
    QLineEdit *box = Controls(*m_form).addressEdit;
    if (where == QLatin1String("sign-in")) {
        QTest::mouseClick(Controls(*m_form).signInLink, Qt::LeftButton);
        if (!WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000))
            return nullptr;
        box = QApplication::activeModalWidget()->findChild<QLineEdit *>(QStringLiteral("userNameEdit"));
    }
    if (!box || !WaitFor([box] { return box->window()->isActiveWindow(); }, 5000))
        return nullptr;
    box->setFocus(Qt::MouseFocusReason);
    box->setText(QStringLiteral("棉袜"));
    return box;
}

// The shopper pastes into `box`: "key" Ctrl+V, "menu" the box's menu (right click, then its
// paste entry once that is enabled: when the owner answered with text, or did not answer),
// "middle" a middle click (the desktop's selection) between the box's first two characters.
void TestIntakeOnScreen::pasteBy(const QString &how, QLineEdit *box)
{
    // Clicks go to the box's window, as the desktop delivers them.
    QWindow *window = box->window()->windowHandle();
    if (how == QLatin1String("key")) {
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    } else if (how == QLatin1String("middle")) {
        const int cursor = box->cursorPosition();
        box->setCursorPosition(1);
        const QPoint at = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        box->setCursorPosition(cursor);
        QTest::mouseClick(window, Qt::MiddleButton, {}, box->mapTo(box->window(), at));
    } else {
        QTest::mouseClick(window, Qt::RightButton, {}, box->mapTo(box->window(), box->rect().center()));
        QMenu *menu = nullptr;
        QVERIFY(WaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; },
                        3000));
        // Its paste entry, by its text as Qt writes it.
        QAction *paste = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text().section(QLatin1Char('\t'), 0, 0) == QLineEdit::tr("&Paste"))
                paste = action;
        }
        QVERIFY(paste);
        if (WaitFor([paste] { return paste->isEnabled(); }, 1500))
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
        else
            menu->close();  // nothing to paste: the entry stays off
    }
}

// Another program takes what `how` pastes (the clipboard, or the desktop's selection for
// "middle") with `text`, answering `mode` as startOwner's owners do ("now" or "never" under
// Wayland, where wl-copy is stopped for "never").
QProcess *TestIntakeOnScreen::takeSelection(const QString &how, const QString &mode, const QString &text)
{
    if (how != QLatin1String("middle"))
        return mode == QLatin1String("now") ? copy(text) : startOwner(mode, text);
    if (!Wayland())
        return startClipboardOwner({QStringLiteral("select"), mode, text}, "owner ready\n");
    QProcess *owner =
        startProgram(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral("--foreground"), text});
    if (!owner || !waitForClipboard(true, QClipboard::Selection))
        return nullptr;
    if (mode != QLatin1String("now") && ::kill(pid_t(owner->processId()), SIGSTOP) != 0)
        return nullptr;
    return owner;
}

void TestIntakeOnScreen::pasteBesideHungOwner_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("pasted");  // into "棉袜", the cursor at its end, by the answering owner
    QTest::newRow("Ctrl+V, address box") << "key" << "address" << QStringLiteral("棉袜纯棉");
    QTest::newRow("Ctrl+V, sign-in dialog") << "key" << "sign-in" << QStringLiteral("棉袜纯棉");
    QTest::newRow("menu, address box") << "menu" << "address" << QStringLiteral("棉袜纯棉");
    QTest::newRow("menu, sign-in dialog") << "menu" << "sign-in" << QStringLiteral("棉袜纯棉");
    // At the click, between the two characters.
    QTest::newRow("middle click, address box") << "middle" << "address" << QStringLiteral("棉纯棉袜");
}

void TestIntakeOnScreen::pasteBesideHungOwner()
{
    QFETCH(QString, how);
    QFETCH(QString, where);
    QFETCH(QString, pasted);
    QProcess *owner = takeSelection(how, QStringLiteral("never"), QStringLiteral("纯棉"));
    QVERIFY(owner);
    showWindow();
    activate(m_form.get());
    Wait(1500);  // the pick-up gave the hung owner up
    QLineEdit *box = boxToPasteInto(where);
    QVERIFY(box);
    GapMeter gaps;
    pasteBy(how, box);
    if (QTest::currentTestFailed())
        return;
    Wait(1500);
    VERIFY_NEVER_STOOD_STILL(gaps, how + QStringLiteral(" beside an owner that never answers"));
    QCOMPARE(box->text(), QStringLiteral("棉袜"));
    QVERIFY(asked(owner) >= 1 || Wayland());  // it was asked, and given up

    // The next owner answers: the same paste inserts its text at the cursor.
    owner->kill();
    owner->waitForFinished(5000);
    // Gone from the desktop too: otherwise its offer could pass for the next owner's.
    QVERIFY(waitForClipboard(false, how == QLatin1String("middle") ? QClipboard::Selection : QClipboard::Clipboard));
    QVERIFY(takeSelection(how, QStringLiteral("now"), QStringLiteral("纯棉")));
    Wait(500);  // the desktop tells the window of the new owner
    box->setCursorPosition(int(box->text().size()));
    pasteBy(how, box);
    QVERIFY(WaitFor([box, pasted] { return box->text() == pasted; }, 3000));
    Wait(300);
    QCOMPARE(box->text(), pasted);  // once
    VERIFY_NEVER_STOOD_STILL(gaps, how + QStringLiteral(" from a normal owner"));
    QCOMPARE(m_server.connectionCount(), 0);
    if (QWidget *dialog = QApplication::activeModalWidget()) {
        LetTheLastFrameGo();
        dialog->close();
    }
}

void TestIntakeOnScreen::pasteAsQtPastes_data()
{
    QTest::addColumn<int>("cursor");     // where the cursor is in "棉袜abc"
    QTest::addColumn<int>("selected");   // how many characters before it are selected
    QTest::addColumn<int>("maxLength");  // of the box
    QTest::addColumn<QString>("pasted");
    QTest::newRow("at the end") << 5 << 0 << 32767 << QStringLiteral("棉袜abc纯棉");
    QTest::newRow("at the cursor") << 1 << 0 << 32767 << QStringLiteral("棉纯棉袜abc");
    QTest::newRow("over a selection") << 5 << 3 << 32767 << QStringLiteral("棉袜纯棉");
    QTest::newRow("cut to the box's length") << 5 << 0 << 6 << QStringLiteral("棉袜abc纯");
    QTest::newRow("box full") << 5 << 0 << 5 << QStringLiteral("棉袜abc");
}

void TestIntakeOnScreen::pasteAsQtPastes()
{
    QFETCH(int, cursor);
    QFETCH(int, selected);
    QFETCH(int, maxLength);
    QFETCH(QString, pasted);
    if (selected > 0 && Wayland()) {
        // Text selected in a box is offered as the desktop's selection, and Qt's Wayland
        // platform keeps that offer to the end of the process (the leak checker reports it).
        QSKIP("X11: a selection in the box");
    }
    QVERIFY(copy(QStringLiteral("纯棉")));
    showWindow();
    activate(m_form.get());
    QLineEdit *box = boxToPasteInto(QStringLiteral("address"));
    QVERIFY(box);
    box->setMaxLength(maxLength);
    box->setText(QStringLiteral("棉袜abc"));
    box->setCursorPosition(cursor);
    if (selected > 0)
        box->setSelection(cursor, -selected);
    pasteBy(QStringLiteral("key"), box);
    QVERIFY(WaitFor([&] { return box->text() != QStringLiteral("棉袜abc"); }, 2000) || pasted == "棉袜abc");
    Wait(200);
    QCOMPARE(box->text(), pasted);
    // One step of undo, as Qt's paste.
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), QStringLiteral("棉袜abc"));
}

void TestIntakeOnScreen::pasteOfEightMegabytes_data()
{
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<int>("length");  // of the text pasted
    QTest::newRow("the box's length") << 32767 << 32767;
    QTest::newRow("the reader's limit") << 1000000 << 3 * 64 * 1024;
}

void TestIntakeOnScreen::pasteOfEightMegabytes()
{
    QFETCH(int, maxLength);
    QFETCH(int, length);
    // 8 MB of plain letters from a normal owner (given on its standard input).
    const QByteArray big(8 * 1024 * 1024, 'a');
    QProcess *owner = Wayland() ? startProgram(QStringLiteral("wl-copy"), {QStringLiteral("--foreground")}, big)
                                : startProgram(QStringLiteral("xclip"),
                                               {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                QStringLiteral("clipboard"), QStringLiteral("-i")},
                                               big);
    QVERIFY(owner);
    QVERIFY(waitForClipboard(true));
    showWindow();
    activate(m_form.get());
    Wait(1500);
    QLineEdit *box = boxToPasteInto(QStringLiteral("address"));
    QVERIFY(box);
    box->setMaxLength(maxLength);
    box->clear();
    GapMeter gaps;
    pasteBy(QStringLiteral("key"), box);
    QVERIFY(WaitFor([box] { return !box->text().isEmpty(); }, 3000));
    Wait(500);
    VERIFY_NEVER_STOOD_STILL(gaps, "8 MB pasted");
    QCOMPARE(box->text().size(), qsizetype(length));
    QCOMPARE(box->text(), QString(length, QLatin1Char('a')));
}

// The window's pick-up asks a clipboard owner that never answers (for up to a second) when a
// middle click pastes from the selection's owner, which answers: the paste does not wait
// for the clipboard's read.
void TestIntakeOnScreen::middleClickWhileTheClipboardIsAsked()
{
    QVERIFY(startOwner(QStringLiteral("never"), ShareText));
    QVERIFY(takeSelection(QStringLiteral("middle"), QStringLiteral("now"), QStringLiteral("纯棉")));
    showWindow();
    activate(m_form.get());  // the pick-up asks the clipboard's owner
    QLineEdit *box = boxToPasteInto(QStringLiteral("address"));
    QVERIFY(box);
    GapMeter gaps;
    QElapsedTimer clicked;
    clicked.start();
    pasteBy(QStringLiteral("middle"), box);
    QVERIFY(WaitFor([box] { return box->text() == QStringLiteral("棉纯棉袜"); }, 3000));
    const qint64 tookMs = clicked.elapsed();
    qInfo("pasted after %lld ms", tookMs);
    QVERIFY2(tookMs < 500, qPrintable(QStringLiteral("the paste took %1 ms").arg(tookMs)));
    Wait(1500);  // the clipboard's read is given up meanwhile
    VERIFY_NEVER_STOOD_STILL(gaps, "middle click while the clipboard is asked");
    QCOMPARE(box->text(), QStringLiteral("棉纯棉袜"));
    QCOMPARE(m_server.connectionCount(), 0);
}

// Other programs take the clipboard and the desktop's selection again and again while the
// shopper pastes from both, so that the desktop tells of new owners while the window's reads
// run and end; the window is closed and made anew between the rounds. Afterwards a paste
// gives the last owner's text, and the process is still there to give it.
void TestIntakeOnScreen::readsWhileOwnersChange()
{
    const auto take = [this](const QString &how, const QString &text) {
        if (Wayland()) {
            QStringList arguments{QStringLiteral("--foreground"), text};
            if (how == QLatin1String("middle"))
                arguments.prepend(QStringLiteral("--primary"));
            return startProgram(QStringLiteral("wl-copy"), arguments);
        }
        const QString selection = how == QLatin1String("middle") ? QStringLiteral("primary") : QStringLiteral("clipboard");
        return startProgram(QStringLiteral("xclip"),
                            {QStringLiteral("-quiet"), QStringLiteral("-selection"), selection, QStringLiteral("-i")},
                            text.toUtf8());
    };
    for (int round = 0; round < 3; ++round) {
        showWindow();
        activate(m_form.get());
        QLineEdit *box = boxToPasteInto(QStringLiteral("address"));
        QVERIFY(box);
        for (int i = 0; i < 8; ++i) {
            // Not waited for: the desktop tells of each owner while the pastes' reads run.
            QVERIFY(take(QStringLiteral("key"), QStringLiteral("纯棉%1").arg(i)));
            QVERIFY(take(QStringLiteral("middle"), QStringLiteral("棉%1").arg(i)));
            pasteBy(QStringLiteral("key"), box);
            pasteBy(QStringLiteral("middle"), box);
            Wait(20 * (i % 4));
        }
        Wait(300);
        QVERIFY(WaitForReplies(*m_form));
        LetTheLastFrameGo();
        m_form.reset();
    }
    endPrograms();
    QVERIFY(waitForClipboard(false));
    QVERIFY(copy(QStringLiteral("纯棉")));
    showWindow();
    activate(m_form.get());
    QLineEdit *box = boxToPasteInto(QStringLiteral("address"));
    QVERIFY(box);
    pasteBy(QStringLiteral("key"), box);
    QVERIFY(WaitFor([box] { return box->text() == QStringLiteral("棉袜纯棉"); }, 3000));
}

QTEST_MAIN(TestIntakeOnScreen)

#include "tst_intakeonscreen.moc"
