// The windows on a real desktop that may be smaller than the window: X11 (Xvfb under openbox)
// or sway, at the screen size and scale on_display.sh and QT_SCALE_FACTOR give. Where and how
// large a window is, and what is drawn on the screen, is asked of the desktop itself (xwininfo,
// xprop and import on X11; swaymsg and grim on sway), never of Qt.
//
// FIT_EXPECTED says what the registration expects of the main window on that screen:
//   whole     it fits: 619x556, no scroll bar, as it always was
//   scrolled  it does not: smaller than that, its content scrolls
#include "windowtests.h"

#include "account/accountdialog.h"
#include "controls.h"
#include "desktop/placement.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <optional>

using namespace pelorin;

namespace {

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

QByteArray Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QString Show(const QRect &r)
{
    return QStringLiteral("%1x%2%3%4%5%6")
        .arg(r.width()).arg(r.height())
        .arg(r.x() < 0 ? QString() : QStringLiteral("+")).arg(r.x())
        .arg(r.y() < 0 ? QString() : QStringLiteral("+")).arg(r.y());
}

// The numbers after the first "=" of an xprop line (or of xwininfo's "NAME: value" lines).
QList<int> Numbers(const QByteArray &text)
{
    QList<int> numbers;
    const QRegularExpression number(QStringLiteral("-?[0-9]+"));
    const QString values = QString::fromLatin1(text).section(QLatin1Char('='), 1);
    for (auto it = number.globalMatch(values); it.hasNext();)
        numbers.append(it.next().captured().toInt());
    return numbers;
}

int XwininfoValue(const QByteArray &text, const char *name)
{
    const QRegularExpression line(QStringLiteral("^\\s*%1:\\s*(-?[0-9]+)").arg(QLatin1String(name)),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(QString::fromLatin1(text));
    return match.hasMatch() ? match.captured(1).toInt() : INT_MIN;
}

QJsonValue SwayTree() { return QJsonDocument::fromJson(Run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")})).object(); }

// The sway node of this process's window titled `title`.
QJsonObject SwayWindow(const QJsonValue &node, const QString &title)
{
    const QJsonObject object = node.toObject();
    if (object.value(QLatin1String("pid")).toInteger() == QCoreApplication::applicationPid() &&
        object.value(QLatin1String("name")).toString() == title)
        return object;
    for (const char *children : {"nodes", "floating_nodes"})
        for (const QJsonValue &child : object.value(QLatin1String(children)).toArray())
            if (const QJsonObject found = SwayWindow(child, title); !found.isEmpty())
                return found;
    return {};
}

QRect JsonRect(const QJsonValue &value)
{
    const QJsonObject r = value.toObject();
    return {r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
            r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt()};
}

// What the desktop says of one window, in its own units (X11: device pixels; sway: its layout
// pixels).
struct Placed {
    QRect frame;    // with the window manager's frame and title bar
    QRect content;  // the window's own area
};

std::optional<Placed> AskDesktop(const QWidget &window)
{
    if (OnWayland()) {
        const QJsonObject node = SwayWindow(SwayTree(), window.windowTitle());
        if (node.isEmpty())
            return std::nullopt;
        // "rect" leaves out the title bar, which "deco_rect" gives apart (a floating window's
        // in the workspace's coordinates, as its rect).
        const QRect rect = JsonRect(node.value(QLatin1String("rect")));
        const QRect inner = JsonRect(node.value(QLatin1String("window_rect")));
        return Placed{rect.united(JsonRect(node.value(QLatin1String("deco_rect")))), inner.translated(rect.topLeft())};
    }
    const QString id = QString::number(window.winId());
    const QByteArray info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    const QRect content(XwininfoValue(info, "Absolute upper-left X"), XwininfoValue(info, "Absolute upper-left Y"),
                        XwininfoValue(info, "Width"), XwininfoValue(info, "Height"));
    if (content.x() == INT_MIN || content.y() == INT_MIN)
        return std::nullopt;
    // left, right, top, bottom; none without a window manager.
    QList<int> extents = Numbers(Run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}));
    if (extents.size() != 4)
        extents = {0, 0, 0, 0};
    return Placed{content.adjusted(-extents[0], -extents[2], extents[1], extents[3]), content};
}

// The area of the screen windows may take, as the desktop says.
QRect FreeArea()
{
    if (OnWayland()) {
        const QJsonArray spaces = QJsonDocument::fromJson(Run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_workspaces")})).array();
        for (const QJsonValue &space : spaces)
            if (space.toObject().value(QLatin1String("focused")).toBool())
                return JsonRect(space.toObject().value(QLatin1String("rect")));
        return {};
    }
    const QList<int> area = Numbers(Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}));
    return area.size() >= 4 ? QRect(area[0], area[1], area[2], area[3]) : QRect();
}

// Desktop units per Qt layout pixel: X11 counts device pixels; sway its layout pixels, which
// its output scale turns into device pixels.
qreal DesktopUnitsPerPixel(const QWidget &window)
{
    if (!OnWayland())
        return window.devicePixelRatioF();
    const QJsonArray outputs = QJsonDocument::fromJson(Run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_outputs")})).array();
    const qreal outputScale = outputs.isEmpty() ? 1.0 : outputs.first().toObject().value(QLatin1String("scale")).toDouble(1.0);
    return window.devicePixelRatioF() / outputScale;
}

// The screen's pixels in `area` (desktop units), as the desktop draws them.
QImage GrabScreen(const QRect &area)
{
    const QString geometry = OnWayland()
        ? QStringLiteral("%1,%2 %3x%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())
        : QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
    const QByteArray png = OnWayland()
        ? Run(QStringLiteral("grim"), {QStringLiteral("-g"), geometry, QStringLiteral("-")})
        : Run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"), geometry,
                                         QStringLiteral("png:-")});
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
}

// The longest run of the focus mark's colour (#184663) in any row of `image`: a focused link
// is drawn inverted, on a bar of that colour as wide as its text.
int LongestMarkRun(const QImage &image)
{
    const auto near = [](int value, int wanted) { return qAbs(value - wanted) <= 16; };
    int longest = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            run = (near(c.red(), 0x18) && near(c.green(), 0x46) && near(c.blue(), 0x63)) ? run + 1 : 0;
            longest = qMax(longest, run);
        }
    }
    return longest;
}

QString Expected() { return qEnvironmentVariable("FIT_EXPECTED"); }

}  // namespace

class TestScreenFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowFitsTheFreeArea();
    void linksReachedByTabAreDrawnOnScreen_data();
    void linksReachedByTabAreDrawnOnScreen();
    void dialogAndBoxOnScreen_data();
    void dialogAndBoxOnScreen();
    void windowLargerThanTheScreenIsPlacedOnIt();

private:
    // Waits until the desktop shows `window` with its whole frame in the free area.
    void verifyOnScreen(const QWidget &window);

    ScriptServer m_server;
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
};

void TestScreenFit::initTestCase()
{
    QVERIFY2(Expected() == QLatin1String("whole") || Expected() == QLatin1String("scrolled"),
             "FIT_EXPECTED must be whole or scrolled");
    InstallFontSubstitutions();
    QApplication::setFont(ApplicationDefaultFont());
    QVERIFY(m_server.start());
    QVERIFY2(FreeArea().isValid(), "the desktop tells no free area");
}

void TestScreenFit::init()
{
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), QStringLiteral("000123456789"));
    // The real message boxes; shown as the program shows it.
    AppEnvironment environment = m_seams->environment(m_server.hostPort());
    environment.boxes = nullptr;
    m_form = std::make_unique<MainWindow>(environment);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestScreenFit::cleanup()
{
    m_form.reset();
    m_seams.reset();
}

void TestScreenFit::verifyOnScreen(const QWidget &window)
{
    const QRect free = FreeArea();
    std::optional<Placed> placed;
    const auto inside = [&] {
        placed = AskDesktop(window);
        return placed && free.contains(placed->frame);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(inside(), qPrintable(QStringLiteral("%1: frame %2 (content %3), free area %4")
                                                        .arg(window.windowTitle(), placed ? Show(placed->frame) : QStringLiteral("unknown"),
                                                             placed ? Show(placed->content) : QStringLiteral("unknown"), Show(free))),
                              5000);
    // The desktop shows the window at the size it draws itself, nothing of it cut off (to the
    // pixel a fractional scale rounds away).
    const QSizeF drawn = QSizeF(window.size()) * DesktopUnitsPerPixel(window);
    QVERIFY2(qAbs(placed->content.width() - drawn.width()) <= 1.0 && qAbs(placed->content.height() - drawn.height()) <= 1.0,
             qPrintable(QStringLiteral("shown %1, drawn %2x%3").arg(Show(placed->content)).arg(drawn.width()).arg(drawn.height())));
}

void TestScreenFit::windowFitsTheFreeArea()
{
    verifyOnScreen(*m_form);
    auto *scroll = m_form->findChild<QScrollArea *>();
    if (Expected() == QLatin1String("whole")) {
        QCOMPARE(m_form->size(), QSize(619, 556));
        if (scroll) {
            QVERIFY(!scroll->verticalScrollBar()->isVisible());
            QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        }
    } else {
        QVERIFY2(m_form->width() < 619 || m_form->height() < 556,
                 qPrintable(QStringLiteral("%1x%2").arg(m_form->width()).arg(m_form->height())));
        QVERIFY(scroll);
        QVERIFY(scroll->verticalScrollBar()->isVisible() || scroll->horizontalScrollBar()->isVisible());
    }
}

void TestScreenFit::linksReachedByTabAreDrawnOnScreen_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("登录") << QStringLiteral("signInLink");
    QTest::newRow("注册") << QStringLiteral("signUpLink");
}

void TestScreenFit::linksReachedByTabAreDrawnOnScreen()
{
    QFETCH(QString, link);
    verifyOnScreen(*m_form);
    auto *target = m_form->findChild<LinkLabel *>(link);
    QVERIFY(target);
    // From the address box, where the focus rests at start, by Tab alone.
    QTRY_VERIFY(Controls(*m_form).addressEdit->hasFocus());
    for (int presses = 0; !target->hasFocus(); ++presses) {
        QVERIFY2(presses < 40, "Tab never reached the link");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const qreal units = DesktopUnitsPerPixel(*m_form);
    const QRect free = FreeArea();
    const int textWidth = target->fontMetrics().horizontalAdvance(target->text());
    QRect onScreen;
    int run = 0;
    int grabbedScale = 1;
    const auto drawn = [&] {
        const std::optional<Placed> placed = AskDesktop(*m_form);
        if (!placed)
            return false;
        const QRect inWindow(target->mapTo(m_form.get(), QPoint(0, 0)), target->size());
        onScreen = QRect((QPointF(inWindow.topLeft()) * units).toPoint(), (QSizeF(inWindow.size()) * units).toSize())
                       .translated(placed->content.topLeft());
        if (!free.contains(onScreen) || !placed->content.contains(onScreen))
            return false;
        const QImage image = GrabScreen(onScreen);
        if (image.isNull())
            return false;
        grabbedScale = qMax(1, image.width() / qMax(1, onScreen.width()));
        run = LongestMarkRun(image);
        return run >= textWidth * units * grabbedScale * 9 / 10;
    };
    // Each look asks other programs and waits for them; the window is given time between
    // looks to bring what it drew to the screen.
    bool seen = false;
    for (QDeadlineTimer deadline(10000); !seen && !deadline.hasExpired();) {
        QTest::qWait(300);
        seen = drawn();
    }
    QVERIFY2(seen, qPrintable(QStringLiteral("link at %1 of the screen, free area %2, focus mark %3 of %4")
                                  .arg(Show(onScreen), Show(free)).arg(run).arg(textWidth * units * grabbedScale)));
}

void TestScreenFit::dialogAndBoxOnScreen_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("button");
    QTest::newRow("用户登录") << QStringLiteral("signInLink") << QStringLiteral("signInButton");
    QTest::newRow("用户注册") << QStringLiteral("signUpLink") << QStringLiteral("signUpButton");
}

void TestScreenFit::dialogAndBoxOnScreen()
{
    // The link by keys: the dialog, then its button with nothing typed, which raises a box
    // over it.
    QFETCH(QString, link);
    QFETCH(QString, button);
    verifyOnScreen(*m_form);
    auto *opener = m_form->findChild<LinkLabel *>(link);
    QVERIFY(opener);
    opener->setFocus(Qt::TabFocusReason);
    QTest::keyClick(opener, Qt::Key_Space);
    QPointer<QDialog> dialog;
    QTRY_VERIFY((dialog = m_form->findChild<AccountDialog *>()) && dialog->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
    verifyOnScreen(*dialog);

    QString boxText;
    std::optional<Placed> boxPlaced;
    const QRect free = FreeArea();
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        const std::optional<Placed> placed = AskDesktop(*box);
        if (!placed || placed->frame == placed->content)
            return;  // not framed yet
        poll.stop();
        boxText = box->text();
        boxPlaced = placed;
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    auto *act = dialog->findChild<QPushButton *>(button);
    QVERIFY(act);
    act->setFocus(Qt::TabFocusReason);
    QTest::keyClick(act, Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(boxText, QStringLiteral("请填写用户名和密码！"), 10000);
    QVERIFY2(free.contains(boxPlaced->frame),
             qPrintable(QStringLiteral("box frame %1, free area %2").arg(Show(boxPlaced->frame), Show(free))));
    dialog->close();
}

void TestScreenFit::windowLargerThanTheScreenIsPlacedOnIt()
{
    // A window larger than the whole screen: its title bar and left edge stay on the screen,
    // whatever does not fit hangs off the right and bottom.
    if (OnWayland())
        QSKIP("a Wayland client does not place its windows");
    m_form.reset();
    QWidget large;
    large.setWindowTitle(QStringLiteral("大窗口"));
    const QRect free = FreeArea();
    const qreal units = DesktopUnitsPerPixel(large);
    large.setFixedSize((QSizeF(free.size()) / units).toSize() + QSize(200, 200));
    CenterOnScreen(large);
    large.show();
    QVERIFY(QTest::qWaitForWindowExposed(&large));
    std::optional<Placed> placed;
    const auto placedOnScreen = [&] {
        placed = AskDesktop(large);
        return placed && placed->frame.top() == free.top() && placed->frame.left() == free.left() &&
               placed->frame != placed->content;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(placedOnScreen(), qPrintable(QStringLiteral("frame %1, free area %2")
                                                                .arg(placed ? Show(placed->frame) : QStringLiteral("unknown"), Show(free))),
                              5000);
}

QTEST_MAIN(TestScreenFit)

#include "tst_screenfit.moc"
