// The top-level error handler: the box's text rule, MainWindow::guarded and the application
// object's last resort for exceptions that escape an event handler; the environment the
// application object leaves to the programs started from it.
#include "desktop/application.h"
#include "desktop/errors.h"
#include "fakes.h"

#include <QTimer>
#include <QtTest>

using namespace pelorin;

using Box = FakeMessageBoxes::Box;

namespace {
// Points at a local of main(), which sets it before QTest::qExec runs, so it is valid for as long
// as the test slots run. They share this one recorder, so a test that reads it has to clear it
// first.
FakeMessageBoxes *applicationBoxes = nullptr;  // the boxes of the PelorinApplication in main()
}

class TestErrors : public QObject {
    Q_OBJECT
private slots:
    void topLevelText_data();
    void topLevelText();
    void guardedShowsErrorBox_data();
    void guardedShowsErrorBox();
    void guardedWithoutErrorShowsNothing();
    void windowStaysOpenAfterError();
    void networkFailureBox();
    void applicationCatchesEscapedException();
    void startsOnlyWithGbkConverter_data();
    void startsOnlyWithGbkConverter();
    void programsStartedGetTheAccessibilityBridge();
};

// The rows pin down when a full stop is added: only if the last character sorts after '.' (0x2E).
// So '/' (0x2F), digits and letters gain one, while ',' (0x2C), '-' (0x2D), ')' and a space stay
// as they are.
void TestErrors::topLevelText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Disk full" << "Disk full.";
    QTest::newRow("closing parenthesis") << "List index out of bounds (3)" << "List index out of bounds (3)";
    QTest::newRow("full stop") << "Done." << "Done.";
    QTest::newRow("quote") << "Invalid data type for 'rndcode'" << "Invalid data type for 'rndcode'";
    QTest::newRow("integer error") << "'abc' is not a valid integer value" << "'abc' is not a valid integer value.";
    QTest::newRow("comma sorts before") << "a," << "a,";
    QTest::newRow("hyphen sorts before") << "a-" << "a-";
    QTest::newRow("slash sorts after") << "a/" << "a/.";
    QTest::newRow("digit") << "code 5" << "code 5.";
    QTest::newRow("exclamation") << "Oops!" << "Oops!";
    QTest::newRow("space sorts before") << "trailing " << "trailing ";
    QTest::newRow("Chinese") << QStringLiteral("网络错误") << QStringLiteral("网络错误.");
    // No last character to compare, so nothing is appended.
    QTest::newRow("empty") << "" << "";
}

void TestErrors::topLevelText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(errors::TopLevelText(text), shown);
}

void TestErrors::guardedShowsErrorBox_data()
{
    // An exception type cannot be a column value, so a number picks which throw the test body
    // runs.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("AppError") << 0 << "Failed to set data for 'alipay'";
    QTest::newRow("std::runtime_error") << 1 << "Disk full.";
    QTest::newRow("something else") << 2 << "Unknown error.";
}

void TestErrors::guardedShowsErrorBox()
{
    QFETCH(int, kind);
    QFETCH(QString, shown);
    FakeSeams seams;
    seams.settings.set(QStringLiteral("rndcode"), QStringLiteral("123456789012"));
    MainWindow form(seams.environment());
    QVERIFY(seams.boxes.shown.isEmpty());
    form.guarded([kind] {
        if (kind == 0)
            throw AppError(QStringLiteral("Failed to set data for 'alipay'"));
        if (kind == 1)
            throw std::runtime_error("Disk full");
        throw 42;
    });
    QCOMPARE(seams.boxes.shown.size(), 1);
    QCOMPARE(seams.boxes.last(), (Box{MessageIcon::Error, QStringLiteral("Pelorin"), shown}));
}

void TestErrors::guardedWithoutErrorShowsNothing()
{
    FakeSeams seams;
    MainWindow form(seams.environment());
    seams.boxes.shown.clear();
    bool ran = false;
    form.guarded([&] { ran = true; });
    QVERIFY(ran);
    QVERIFY(seams.boxes.shown.isEmpty());
}

void TestErrors::windowStaysOpenAfterError()
{
    FakeSeams seams;
    MainWindow form(seams.environment());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.guarded([] { throw AppError(QStringLiteral("boom")); });
    QVERIFY(form.isVisible());
    QCOMPARE(seams.boxes.last().text, QStringLiteral("boom."));
}

void TestErrors::networkFailureBox()
{
    FakeSeams seams;
    // The expected text ends in '。', which sorts after '.', yet gains no full stop: this box does
    // not follow the top-level text rule.
    errors::ShowNetworkFailure(seams.boxes);
    QCOMPARE(seams.boxes.shown, (QList<Box>{{MessageIcon::Warning, QStringLiteral("提示信息"),
                                              QStringLiteral("网络连接失败，请检查网络连接是否正常。")}}));
}

void TestErrors::applicationCatchesEscapedException()
{
    QVERIFY(applicationBoxes);
    applicationBoxes->shown.clear();
    bool after = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("Access violation"); });
    QTimer::singleShot(5, [&] { after = true; });
    QVERIFY(QTest::qWaitFor([&] { return after; }, ReplyWaitMs));
    // The event loop went on after the box.
    QCOMPARE(applicationBoxes->shown,
             (QList<Box>{{MessageIcon::Error, QStringLiteral("Pelorin"), QStringLiteral("Access violation.")}}));
}

void TestErrors::startsOnlyWithGbkConverter_data()
{
    QTest::addColumn<pelorin::GbkConverter>("converter");
    // 0 lets the program start; 1 goes with the error box.
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<Box>>("shown");
    QTest::newRow("Qt's converter") << pelorin::GbkConverter::Qt << 0 << QList<Box>{};
    QTest::newRow("the system's code page 936") << pelorin::GbkConverter::System << 0 << QList<Box>{};
    QTest::newRow("none") << pelorin::GbkConverter::None << 1
                          << QList<Box>{{MessageIcon::Error, QStringLiteral("Pelorin"),
                                         QStringLiteral("本机缺少GBK（代码页936）文字转换，输入的中文无法正确"
                                                        "发送给返款服务。请安装带ICU的Qt后再运行本程序。"
                                                        "程序即将退出。")}};
}

void TestErrors::startsOnlyWithGbkConverter()
{
    QFETCH(pelorin::GbkConverter, converter);
    QFETCH(int, status);
    QFETCH(QList<Box>, shown);
    FakeMessageBoxes boxes;
    QCOMPARE(CheckTextConversion(converter, boxes), status);
    QCOMPARE(boxes.shown, shown);
    // And this build has one: the program starts.
    QCOMPARE(CheckTextConversion(pelorin::GbkConverterInUse(), boxes), 0);
    // The recorder was not cleared, so an equal list means the second check added no box: the
    // "none" row still holds exactly one.
    QCOMPARE(boxes.shown, shown);
}

// The variable that keeps GTK off the accessibility bus while the application object is made is
// gone again: a browser started from the window has its own bridge (the shopper's environment
// had no such variable, main() below sees to it).
void TestErrors::programsStartedGetTheAccessibilityBridge()
{
    QVERIFY(!qEnvironmentVariableIsSet("NO_AT_BRIDGE"));
}

int main(int argc, char *argv[])
{
    qunsetenv("NO_AT_BRIDGE");
    FakeMessageBoxes boxes;
    applicationBoxes = &boxes;
    PelorinApplication app(argc, argv, &boxes);
    TestErrors test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errors.moc"
