// The real message boxes: each is modal, parented to and centred over the window that raised
// it (the main window or a dialog), also when another window is active by then, as after a
// hand-over or a reply that came in after the shopper switched away. The boxes are shown and
// read while their own event loop runs, then closed with their OK button.
#include "windowtests.h"
#include "support/scriptserver.h"

#include "account/signindialog.h"
#include "controls.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <optional>

using namespace pelorin;

namespace {

// What a box showed of itself while it was open.
struct SeenBox {
    QPointer<QWidget> parent;
    QRect frame;
    Qt::WindowModality modality = Qt::NonModal;
    QString text;
    QString title;
    int width = 0;  // inside its frame
    QColor face;
    Qt::TextInteractionFlags textFlags;
};

// Watches for the next message box, reads it once it is on screen and presses its OK button.
class BoxWatcher : public QObject {
public:
    BoxWatcher()
    {
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, [this] { look(); });
        m_poll.start();
    }
    std::optional<SeenBox> seen;

private:
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        m_poll.stop();
        seen = SeenBox{box->parentWidget(), box->frameGeometry(), box->windowModality(), box->text(),
                       box->windowTitle(), box->width(), box->palette().color(QPalette::Window), box->textInteractionFlags()};
        box->button(QMessageBox::Ok)->click();
    }
    QTimer m_poll;
};

QString Describe(const QWidget *widget)
{
    return widget ? QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->windowTitle()
                  : QStringLiteral("no parent");
}

}  // namespace

class TestBoxPlacement : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainWindowBoxWhileAnotherIsActive_data();
    void mainWindowBoxWhileAnotherIsActive();
    void dialogBoxWhileAnotherIsActive();
    void noBrowserBoxLetsTheAddressBeCopied();
    void boxIsWideEnoughForItsTitle_data();
    void boxIsWideEnoughForItsTitle();

private:
    void activateOther();
    void verifyOver(const SeenBox &box, QWidget *owner);

    ScriptServer m_server;
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
    std::unique_ptr<QWidget> m_other;  // another program's window
};

void TestBoxPlacement::initTestCase() { QVERIFY(m_server.start()); }

void TestBoxPlacement::init()
{
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), QStringLiteral("000987654321"));
    m_form = ShownWindowWithRealBoxes(*m_seams, m_server.hostPort());
    QVERIFY(m_form);

    // Away from the main window, in a corner of the screen.
    m_other = std::make_unique<QWidget>();
    m_other->setWindowTitle(QStringLiteral("another program"));
    m_other->setGeometry(10, 10, 200, 150);
}

void TestBoxPlacement::cleanup()
{
    m_other.reset();
    m_form.reset();
    m_seams.reset();
    m_server.stop();
    QVERIFY(m_server.start());
}

void TestBoxPlacement::activateOther()
{
    m_other->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_other.get()));
    m_other->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_other.get()));
}

void TestBoxPlacement::verifyOver(const SeenBox &box, QWidget *owner)
{
    QCOMPARE(Describe(box.parent), Describe(owner));
    QCOMPARE(box.modality, Qt::ApplicationModal);
    const QPoint offset = box.frame.center() - owner->frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QStringLiteral("box centred at %1,%2, its window at %3,%4")
                            .arg(box.frame.center().x()).arg(box.frame.center().y())
                            .arg(owner->frameGeometry().center().x()).arg(owner->frameGeometry().center().y())));
    // The box keeps the program's light face too.
    QCOMPARE(box.face.name(), QStringLiteral("#efefef"));
}

void TestBoxPlacement::mainWindowBoxWhileAnotherIsActive_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    // A lookup started here fails after the shopper switched to another program.
    QTest::newRow("lookup failed meanwhile") << "lookup" << "网络连接失败，请检查网络连接是否正常。";
    // Another start handed over an address that is none.
    QTest::newRow("address handed over") << "handover" << "您粘贴的淘宝宝贝地址不正确！";
}

void TestBoxPlacement::mainWindowBoxWhileAnotherIsActive()
{
    QFETCH(QString, how);
    QFETCH(QString, text);
    BoxWatcher watcher;
    if (how == QLatin1String("lookup")) {
        m_server.enqueue(Script().delay(400).close());
        Controls(*m_form).addressEdit->setText(QStringLiteral("http://item.taobao.com/item.htm?id=1"));
        QTest::mouseClick(Controls(*m_form).lookUpButton, Qt::LeftButton);
        activateOther();
    } else {
        activateOther();
        m_form->receiveAddress(QStringLiteral("http://item.taobao.com/item.htm"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(watcher.seen.has_value(), 15000);
    QCOMPARE(watcher.seen->text, text);
    verifyOver(*watcher.seen, m_form.get());
}

// The address in the box of a page no browser opened can be selected with the mouse and copied.
void TestBoxPlacement::noBrowserBoxLetsTheAddressBeCopied()
{
    m_seams->urls.fails = true;
    BoxWatcher watcher;
    QTest::mouseClick(Controls(*m_form).feedbackLink, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.seen.has_value(), 15000);
    QCOMPARE(watcher.seen->text, QStringLiteral("无法打开浏览器。请复制下面的网址，粘贴到浏览器的地址栏中打开：\nhttp://")
                                     + QString::fromLatin1(m_server.hostPort()) + QStringLiteral("/ly.aspx"));
    QVERIFY(watcher.seen->textFlags.testFlag(Qt::TextSelectableByMouse));
    verifyOver(*watcher.seen, m_form.get());
}

void TestBoxPlacement::dialogBoxWhileAnotherIsActive()
{
    // The sign-in dialog's request fails while another window is active: the box stands over
    // the dialog, which raised it. (The sign-in dialog blocks every other window of this test
    // program, so the other window is one the dialog itself leaves usable.)
    m_server.enqueue(Script().delay(400).close());
    QTest::mouseClick(Controls(*m_form).signInLink, Qt::LeftButton);
    QPointer<SignInDialog> dialog = m_form->findChild<SignInDialog *>();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    Controls(*dialog).userNameEdit->setText(QStringLiteral("bob"));
    Controls(*dialog).passwordEdit->setText(QStringLiteral("secret"));
    BoxWatcher watcher;
    QTest::mouseClick(Controls(*dialog).submitButton, Qt::LeftButton);
    QWidget other(dialog, Qt::Window);
    other.setGeometry(10, 10, 200, 150);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.seen.has_value(), 15000);
    QCOMPARE(watcher.seen->text, QStringLiteral("网络连接失败，请检查网络连接是否正常。"));
    verifyOver(*watcher.seen, dialog);
}

void TestBoxPlacement::boxIsWideEnoughForItsTitle_data()
{
    // The titles the program gives its boxes, each over a short text, and one too long for any
    // screen.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("提示") << QStringLiteral("提示") << QStringLiteral("好");
    QTest::newRow("提示信息") << QStringLiteral("提示信息") << QStringLiteral("登录成功！");
    QTest::newRow("已经提交") << QStringLiteral("已经提交") << QStringLiteral("好");
    QTest::newRow("无可提款金额") << QStringLiteral("无可提款金额") << QStringLiteral("好");
    QTest::newRow("该宝贝不支持返款") << QStringLiteral("该宝贝不支持返款") << QStringLiteral("好");
    QTest::newRow("请填写您的支付宝帐号") << QStringLiteral("请填写您的支付宝帐号") << QStringLiteral("好");
    QTest::newRow("Pelorin") << QStringLiteral("Pelorin") << QStringLiteral("OK");
    QTest::newRow("longer than the screen") << QString(300, QChar(0x957f)) << QStringLiteral("好");
}

void TestBoxPlacement::boxIsWideEnoughForItsTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    BoxWatcher watcher;
    QtMessageBoxes(m_form.get()).show(MessageIcon::Information, title, text);
    QVERIFY(watcher.seen.has_value());
    QCOMPARE(watcher.seen->title, title);
    const int width = watcher.seen->width;
    const QRect screen = m_form->screen()->availableGeometry();
    // Never wider than the screen, whatever the title.
    QVERIFY2(width <= screen.width(), qPrintable(QString::number(width)));
    // A frame's title bar: the title in the desktop's title font, often bold, and beside it
    // four buttons (menu, minimise, maximise, close), each a square about as high as the bar.
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int needed = metrics.horizontalAdvance(title) + 4 * (metrics.height() + 6);
    if (needed < screen.width() / 2)
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 wide, the title bar needs %2").arg(width).arg(needed)));
}

QTEST_MAIN(TestBoxPlacement)

#include "tst_boxplacement.moc"
