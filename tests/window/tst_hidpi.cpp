// The main window at a device pixel ratio of 2 (QT_SCALE_FACTOR=2, set before the application
// starts): the banner is drawn from the double-size picture, pixel for pixel, and the links'
// underline stays inside them.
#include "fakes.h"

#include "controls.h"

#include <QtTest>

using namespace pelorin;

class TestHiDpi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scaleIsTwo();
    void bannerUsesDoubleSizePicture();
    void bannerDrawnPixelForPixel();
    void linkUnderlineIsDrawn_data();
    void linkUnderlineIsDrawn();

private:
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
};

void TestHiDpi::initTestCase()
{
    InstallFontSubstitutions();
    QApplication::setFont(ApplicationDefaultFont());
}

void TestHiDpi::init()
{
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), QStringLiteral("000123456789"));
    m_form = std::make_unique<MainWindow>(m_seams->environment());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestHiDpi::cleanup()
{
    m_form.reset();
    m_seams.reset();
}

void TestHiDpi::scaleIsTwo()
{
    QCOMPARE(m_form->devicePixelRatioF(), 2.0);
    QCOMPARE(m_form->screen()->geometry(), QRect(0, 0, 1280, 800));
    // The layout keeps its pixel sizes; the window has twice as many device pixels.
    QCOMPARE(m_form->size(), QSize(619, 556));
    const QPixmap window = m_form->grab();
    QCOMPARE(window.size(), QSize(1238, 1112));
}

void TestHiDpi::bannerUsesDoubleSizePicture()
{
    const QPixmap banner = Controls(*m_form).bannerLabel->pixmap();
    QVERIFY(!banner.isNull());
    QCOMPARE(banner.devicePixelRatio(), 2.0);
    QCOMPARE(banner.size(), QSize(1160, 200));
    QCOMPARE(banner.deviceIndependentSize().toSize(), QSize(580, 100));
    QCOMPARE(Controls(*m_form).bannerLabel->size(), QSize(580, 100));
}

void TestHiDpi::bannerDrawnPixelForPixel()
{
    // What the window shows is the double-size picture itself, not the small one scaled up.
    const QImage shown = Controls(*m_form).bannerLabel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(1160, 200));
    const QImage large = QImage(QStringLiteral(":/banner@2x.gif")).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(large.size(), QSize(1160, 200));
    int different = 0;
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x)
            different += shown.pixel(x, y) != large.pixel(x, y);
    QCOMPARE(different, 0);

    // And the small picture scaled up would not pass for it (the check can tell them apart).
    const QImage scaledUp = QImage(QStringLiteral(":/banner.gif"))
                                .scaled(large.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB32);
    QVERIFY(scaledUp != large);
}

void TestHiDpi::linkUnderlineIsDrawn_data()
{
    QTest::addColumn<QString>("link");
    for (const char *name : {"homeLink", "feedbackLink", "signInLink", "signUpLink"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestHiDpi::linkUnderlineIsDrawn()
{
    // Some row in the lower half is a solid run of the link colour as wide as the text.
    QFETCH(QString, link);
    auto *label = m_form->findChild<LinkLabel *>(link);
    QVERIFY(label);
    const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.height(), label->height() * 2);
    const int textWidth = label->fontMetrics().horizontalAdvance(label->text()) * 2;
    int longestRun = 0;
    for (int y = image.height() / 2; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            run = (c.blue() > 200 && c.red() < 80 && c.green() < 80) ? run + 1 : 0;
            longestRun = qMax(longestRun, run);
        }
    }
    QVERIFY2(longestRun >= textWidth * 9 / 10,
             qPrintable(QStringLiteral("longest run %1 of text width %2").arg(longestRun).arg(textWidth)));
}

int main(int argc, char *argv[])
{
    // Before the application exists: the scale applies to every screen, offscreen too, and
    // the screen is large enough for the whole window at that scale (tst_screenfit covers
    // the screens that are not).
    qputenv("QT_SCALE_FACTOR", "2");
    QTemporaryFile screens;
    if (!screens.open())
        return 1;
    screens.write(R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": 2560, "height": 1600,
                                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screens.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    QApplication app(argc, argv);
    TestHiDpi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpi.moc"
