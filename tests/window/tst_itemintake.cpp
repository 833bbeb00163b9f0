// Item addresses that reach the first tab from outside the window: the clipboard when the
// window becomes active, links and texts dropped on it, and addresses handed over by the
// command line or another start. Driven through the shown window against a scripted
// loopback service; drops are delivered through QApplication as Qt delivers a real one.
#include "windowtests.h"
#include "controls.h"
#include "itemcases.h"

#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QTabBar>
#include <QtTest>

using namespace pelorin;

using Box = FakeMessageBoxes::Box;

namespace {


// Closes the sign-in dialog with its 关闭 button.
void CloseDialog(QWidget *dialog)
{
    auto *close = dialog->findChild<QPushButton *>(QStringLiteral("closeButton"));
    QVERIFY(close);
    QCOMPARE(close->text(), QStringLiteral(" 关 闭 "));
    QTest::mouseClick(close, Qt::LeftButton);
}

// The box expected when a handed-over address holds no item address. FakeMessageBoxes records
// boxes in its list "shown", and the rows of handedAddress_data() compare that whole list, so an
// additional box fails too.
const Box WrongAddressBox{MessageIcon::Warning, QStringLiteral("宝贝地址错误"),
                          QStringLiteral("您粘贴的淘宝宝贝地址不正确！")};

}  // namespace

class TestItemIntake : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clipboardPickedUp_data();
    void clipboardPickedUp();
    void clipboardAtStart();
    void clipboardLeftAlone_data();
    void clipboardLeftAlone();
    void clipboardWhileLookupWaits();
    void clipboardWhileDialogOpen();

    void handedAddress_data();
    void handedAddress();
    void handedAddressWaitsForDialog();
    void handedAddressWaitsForLookup();

    void drop_data();
    void drop();

    void hostileTextFromEachWayIn_data();
    void hostileTextFromEachWayIn();
    void idInThePathFromEachWayIn_data();
    void idInThePathFromEachWayIn();

private:
    // Brings `text` in by `way`: "clipboard" (within a share text), "hand-over", "drop" (a share
    // text as dropped text) or "typed" (committed by the input method, then the lookup button).
    void bringIn(const QString &way, const QString &text);
    void showWindow();
    void switchAwayAndBack();
    bool waitForLookups(int count);

    ScriptServer m_server;
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
    std::unique_ptr<QWidget> m_other;  // another program's window, to switch to and back
};

void TestItemIntake::initTestCase()
{
    QVERIFY(m_server.start());
    m_server.setDefaultScript(PageReplyScript(SockReply));
}

void TestItemIntake::init()
{
    // Text left on the clipboard would be picked up as soon as the window becomes active and would
    // start a lookup the test did not ask for.
    QGuiApplication::clipboard()->clear();
    m_seams = std::make_unique<FakeSeams>();
    // Stored before showWindow() runs, so the code is already in the settings when the window is
    // built.
    m_seams->settings.set(QStringLiteral("rndcode"), Code);
    m_other = std::make_unique<QWidget>();
    m_other->setWindowTitle(QStringLiteral("browser"));
    m_other->resize(200, 100);
}

void TestItemIntake::showWindow()
{
    // Waiting for the activation is part of the setup. The first activation already reads the
    // clipboard, so a test that copies text too early could not tell that pick-up from the one it
    // wants to check.
    m_form = ShownWindow(*m_seams, m_server.hostPort());
    QVERIFY(m_form);
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestItemIntake::cleanup()
{
    // A test may end before it has shown the window, hence the null check. Otherwise outstanding
    // replies are waited for first, so no lookup is still running when the window and then its
    // seams are destroyed.
    if (m_form)
        QVERIFY(WaitForReplies(*m_form));
    m_form.reset();
    m_other.reset();
    m_seams.reset();
    // The restart begins new recordings. Tests compare connectionCount() and the list of targets
    // with absolute values, such as 0 or exactly one target, so nothing may carry over from the
    // test before.
    m_server.stop();
    QVERIFY(m_server.start());
    QGuiApplication::clipboard()->clear();
}

// The shopper goes to another program (where an address gets copied) and back.
void TestItemIntake::switchAwayAndBack()
{
    // Both waits are needed. If the main window were activated again before it had really lost
    // activation, it might see no change at all, and a test expecting "nothing happens" would pass
    // without having tried anything.
    m_other->show();
    m_other->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_other.get()));
    QVERIFY(!m_form->isActiveWindow());
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

bool TestItemIntake::waitForLookups(int count)
{
    // The count is the total since the server started, not the number of new lookups:
    // clipboardWhileLookupWaits() asks for 1 and later for 2. The server finishes first, then the
    // window gets time to process the reply, so labels can be read right afterwards.
    return m_server.waitForFinished(count, 10000) && WaitForReplies(*m_form);
}

void TestItemIntake::clipboardPickedUp_data()
{
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QString>("placed");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("share text") << ShareText << SharedAddress << LookupTarget(SharedAddress);
    QTest::newRow("address alone") << "https://detail.tmall.com/item.htm?id=2"
                                   << "https://detail.tmall.com/item.htm?id=2"
                                   << LookupTarget("https://detail.tmall.com/item.htm?id=2");
    // The first line carries id=9 but belongs to another site, so the search has to go on to the
    // second line. The trailing line break must not end up in the box.
    QTest::newRow("mobile host, several lines")
        << "https://example.com/?id=9\nhttps://h5.m.taobao.com/awp/core/detail.htm?id=3\n"
        << "https://h5.m.taobao.com/awp/core/detail.htm?id=3"
        << LookupTarget("https://h5.m.taobao.com/awp/core/detail.htm?id=3");
    // Only the item's own address is taken: scheme, host, path and id.
    QTest::newRow("anchor") << "https://item.taobao.com/item.htm?id=123#detail"
                            << "https://item.taobao.com/item.htm?id=123"
                            << LookupTarget("https://item.taobao.com/item.htm?id=123");
    QTest::newRow("another code in a share text") << HostileShareText << SharedAddress << LookupTarget(SharedAddress);
    // Here id is the second parameter and has skuId beside it. Of the five parameters just id=2 is
    // kept, so the address ends right after it.
    QTest::newRow("tracking parameters")
        << "https://detail.tmall.com/item.htm?spm=a1&id=2&skuId=9&ali_trackid=x&code=Y"
        << "https://detail.tmall.com/item.htm?id=2" << LookupTarget("https://detail.tmall.com/item.htm?id=2");
}

void TestItemIntake::clipboardPickedUp()
{
    QFETCH(QString, copied);
    QFETCH(QString, placed);
    QFETCH(QByteArray, target);
    showWindow();
    QCOMPARE(Controls(*m_form).addressEdit->text(), QString());
    // The shopper is on the fourth tab, copies an address in the browser and comes back.
    QTest::mouseClick(Controls(*m_form).tabWidget->tabBar(), Qt::LeftButton, {},
                      Controls(*m_form).tabWidget->tabBar()->tabRect(3).center());
    QCOMPARE(Controls(*m_form).tabWidget->currentIndex(), 3);
    m_other->show();
    m_other->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_other.get()));
    QGuiApplication::clipboard()->setText(copied);
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));

    QCOMPARE(Controls(*m_form).tabWidget->currentIndex(), 0);
    QVERIFY(waitForLookups(1));
    QCOMPARE(TargetsOf(m_server), QList<QByteArray>{target});
    QCOMPARE(Controls(*m_form).addressEdit->text(), placed);
    QCOMPARE(Controls(*m_form).nameValue->text(), QStringLiteral("棉袜"));
    QCOMPARE(m_seams->boxes.shown, QList<Box>());
}

void TestItemIntake::clipboardAtStart()
{
    QGuiApplication::clipboard()->setText(ShareText);
    showWindow();
    QCOMPARE(Controls(*m_form).addressEdit->text(), SharedAddress);
    QVERIFY(waitForLookups(1));
    QCOMPARE(TargetsOf(m_server), QList<QByteArray>{LookupTarget(SharedAddress)});
    QCOMPARE(Controls(*m_form).priceValue->text(), QStringLiteral("99.00元"));
}

void TestItemIntake::clipboardLeftAlone_data()
{
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QString>("typed");  // into the box before switching away
    QTest::newRow("other site with id=") << "https://example.com/item.htm?id=1" << "";
    QTest::newRow("plain text") << QStringLiteral("纯棉袜 两双") << "";
    QTest::newRow("item address without id=") << "https://item.taobao.com/item.htm?spm=1" << "";
    // The text "id=1" does occur here, but as the tail of uid=1. The parameter name has to match
    // as a whole, so a plain search for "id=" would fail this row.
    QTest::newRow("item address without an id parameter") << "https://item.taobao.com/item.htm?uid=1" << "";
    // The share text yields SharedAddress, which is what the box already contains, so there is
    // nothing to place and no reason to ask the service again.
    QTest::newRow("the box holds it already") << ShareText << SharedAddress;
}

void TestItemIntake::clipboardLeftAlone()
{
    QFETCH(QString, copied);
    QFETCH(QString, typed);
    showWindow();
    Controls(*m_form).addressEdit->setText(typed);
    QGuiApplication::clipboard()->setText(copied);
    switchAwayAndBack();
    QTest::qWait(300);
    QCOMPARE(Controls(*m_form).addressEdit->text(), typed);
    QCOMPARE(m_server.connectionCount(), 0);
    QCOMPARE(m_seams->boxes.shown, QList<Box>());
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

void TestItemIntake::clipboardWhileLookupWaits()
{
    showWindow();
    // An address picked up once is not picked up again, even after the box was changed.
    QGuiApplication::clipboard()->setText(ShareText);
    switchAwayAndBack();
    QVERIFY(waitForLookups(1));
    Controls(*m_form).addressEdit->setText(QStringLiteral("https://item.taobao.com/item.htm?id=77"));
    switchAwayAndBack();
    QTest::qWait(300);
    QCOMPARE(m_server.connectionCount(), 1);
    QCOMPARE(Controls(*m_form).addressEdit->text(), "https://item.taobao.com/item.htm?id=77");

    // While a lookup waits, a newly copied address is left alone.
    m_server.enqueue(LateReply(1500, SockReply));
    QTest::mouseClick(Controls(*m_form).lookUpButton, Qt::LeftButton);
    QCOMPARE(Controls(*m_form).lookUpButton->text(), WaitCaption);
    QGuiApplication::clipboard()->setText(QStringLiteral("https://item.taobao.com/item.htm?id=88"));
    switchAwayAndBack();
    QVERIFY(waitForLookups(2));
    QTest::qWait(300);
    QCOMPARE(TargetsOf(m_server), (QList<QByteArray>{LookupTarget(SharedAddress),
                                                     LookupTarget("https://item.taobao.com/item.htm?id=77")}));
    QCOMPARE(Controls(*m_form).addressEdit->text(), "https://item.taobao.com/item.htm?id=77");
}

void TestItemIntake::clipboardWhileDialogOpen()
{
    showWindow();
    QTest::mouseClick(Controls(*m_form).signInLink, Qt::LeftButton);
    QWidget *dialog = QApplication::activeModalWidget();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QGuiApplication::clipboard()->setText(ShareText);
    // The main window is told it is active while the dialog stays open.
    QApplication::postEvent(m_form.get(), new QEvent(QEvent::ActivationChange));
    QTest::qWait(300);
    QCOMPARE(Controls(*m_form).addressEdit->text(), QString());
    QCOMPARE(m_server.connectionCount(), 0);
    // Once the dialog is closed and the window is active again, the address is picked up.
    CloseDialog(dialog);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QTRY_COMPARE(Controls(*m_form).addressEdit->text(), SharedAddress);
    QVERIFY(waitForLookups(1));
}

void TestItemIntake::handedAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("placed");  // into the address box
    QTest::addColumn<QList<QByteArray>>("targets");
    QTest::addColumn<QList<Box>>("boxes");
    const QString item = QStringLiteral("https://item.taobao.com/item.htm?id=5");
    QTest::newRow("item address") << item << item << QList<QByteArray>{LookupTarget(item)} << QList<Box>();
    // An id of anything but digits is no item address.
    QTest::newRow("backslash") << "https://item.taobao.com/item.htm?id=5\\x"
                               << "https://item.taobao.com/item.htm?id=5\\x" << QList<QByteArray>()
                               << QList<Box>{WrongAddressBox};
    // Only the item's own address is placed and sent.
    QTest::newRow("another code and an anchor") << item + "&code=ATTACKER0001#x" << item
                                                << QList<QByteArray>{LookupTarget(item)} << QList<Box>();
    QTest::newRow("share parameters") << "https://item.taobao.com/item.htm?spm=1&id=5&scm=2" << item
                                      << QList<QByteArray>{LookupTarget(item)} << QList<Box>();
    // Placed as given and refused without a request: it holds no item address.
    QTest::newRow("no id=") << "https://example.com/" << "https://example.com/" << QList<QByteArray>()
                            << QList<Box>{WrongAddressBox};
    QTest::newRow("other site with id=") << "https://example.com/item.htm?id=5&code=X"
                                         << "https://example.com/item.htm?id=5&code=X" << QList<QByteArray>()
                                         << QList<Box>{WrongAddressBox};
}

void TestItemIntake::handedAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, placed);
    QFETCH(QList<QByteArray>, targets);
    QFETCH(QList<Box>, boxes);
    showWindow();
    QTest::mouseClick(Controls(*m_form).tabWidget->tabBar(), Qt::LeftButton, {},
                      Controls(*m_form).tabWidget->tabBar()->tabRect(3).center());
    m_form->receiveAddress(address);
    QCOMPARE(Controls(*m_form).tabWidget->currentIndex(), 0);
    QCOMPARE(Controls(*m_form).addressEdit->text(), placed);
    QVERIFY(waitForLookups(int(targets.size())));
    QTest::qWait(100);
    QCOMPARE(TargetsOf(m_server), targets);
    QCOMPARE(m_seams->boxes.shown, boxes);
}

void TestItemIntake::handedAddressWaitsForDialog()
{
    showWindow();
    QTest::mouseClick(Controls(*m_form).signInLink, Qt::LeftButton);
    QWidget *dialog = QApplication::activeModalWidget();
    QVERIFY(dialog);
    // Two hand-overs while the sign-in dialog is open: the newer one waits, the older is gone.
    m_form->receiveAddress(QStringLiteral("https://item.taobao.com/item.htm?id=6"));
    m_form->receiveAddress(QStringLiteral("https://item.taobao.com/item.htm?id=7"));
    QTest::qWait(400);
    QCOMPARE(Controls(*m_form).addressEdit->text(), QString());
    QCOMPARE(m_server.connectionCount(), 0);
    CloseDialog(dialog);
    QTRY_COMPARE(Controls(*m_form).addressEdit->text(), "https://item.taobao.com/item.htm?id=7");
    QVERIFY(waitForLookups(1));
    QTest::qWait(200);
    QCOMPARE(TargetsOf(m_server), QList<QByteArray>{LookupTarget("https://item.taobao.com/item.htm?id=7")});
}

void TestItemIntake::handedAddressWaitsForLookup()
{
    showWindow();
    m_server.enqueue(LateReply(1000, SockReply));
    Controls(*m_form).addressEdit->setText(QStringLiteral("https://item.taobao.com/item.htm?id=8"));
    QTest::mouseClick(Controls(*m_form).lookUpButton, Qt::LeftButton);
    m_form->receiveAddress(QStringLiteral("https://item.taobao.com/item.htm?id=9"));
    QCOMPARE(Controls(*m_form).addressEdit->text(), "https://item.taobao.com/item.htm?id=8");
    QVERIFY(waitForLookups(2));
    QCOMPARE(TargetsOf(m_server), (QList<QByteArray>{LookupTarget("https://item.taobao.com/item.htm?id=8"),
                                                     LookupTarget("https://item.taobao.com/item.htm?id=9")}));
    QCOMPARE(Controls(*m_form).addressEdit->text(), "https://item.taobao.com/item.htm?id=9");
}

void TestItemIntake::drop_data()
{
    QTest::addColumn<QString>("onto");  // object name of the control under the drop
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("placed");  // empty: the drop is not taken
    const QString item = QStringLiteral("https://item.taobao.com/item.htm?id=11");
    QTest::newRow("link on the banner") << "bannerLabel" << QList<QUrl>{QUrl(item)} << item << item;
    QTest::newRow("link on the address box") << "addressEdit" << QList<QUrl>{QUrl(item)} << QString() << item;
    QTest::newRow("link with the id in the path") << "bannerLabel"
                                                  << QList<QUrl>{QUrl("https://world.taobao.com/item/1001.htm?spm=1")}
                                                  << QString() << SharedAddress;
    QTest::newRow("share text on a label") << "addressLabel" << QList<QUrl>() << ShareText << SharedAddress;
    QTest::newRow("share text on the lookup button") << "lookUpButton" << QList<QUrl>() << ShareText << SharedAddress;
    QTest::newRow("other site's link") << "bannerLabel" << QList<QUrl>{QUrl("https://example.com/?id=1")}
                                       << "https://example.com/?id=1" << QString();
    QTest::newRow("plain text on a label") << "addressLabel" << QList<QUrl>() << QStringLiteral("纯棉袜") << QString();
}

void TestItemIntake::drop()
{
    QFETCH(QString, onto);
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(QString, placed);
    showWindow();
    auto *target = m_form->findChild<QWidget *>(onto);
    QVERIFY(target);
    QVERIFY(target->isVisible());
    QMimeData data;
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isNull())
        data.setText(text);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QCOMPARE(enter.isAccepted(), !placed.isEmpty());
    if (placed.isEmpty())
        return;
    QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(Controls(*m_form).addressEdit->text(), placed);
    QVERIFY(waitForLookups(1));
    QCOMPARE(TargetsOf(m_server), QList<QByteArray>{LookupTarget(placed)});
    QCOMPARE(Controls(*m_form).nameValue->text(), QStringLiteral("棉袜"));
}

// A text that would carry another code, another item or an account change past the lookup, as
// it comes in by every way: picked up from the clipboard, handed over (the command line and a
// second start hand over through receiveAddress), dropped as text, or typed into the address
// box (committed by the input method, as Chinese typing is) and looked up. The wire shows the
// item's own request or nothing at all.
void TestItemIntake::hostileTextFromEachWayIn_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QByteArray>>("targets");
    QTest::addColumn<QList<Box>>("boxes");
    const QString invisibleCode = QString::fromUtf8("https://item.taobao.com/x&co\u200Bde=ATTACKER01&y=/item.htm?id=1001");
    const QString otherItem = QStringLiteral("https://item.taobao.com/x&id=1002&y=/item.htm?id=1001");
    const QString accountChange = QString::fromUtf8(
        "https://item.taobao.com/item.htm?id=1001&ac\u00ADtion=editmail&mail=thief@evil.example");
    const QList<QByteArray> item{LookupTarget(SharedAddress)};
    for (const QString way : {QStringLiteral("clipboard"), QStringLiteral("hand-over"), QStringLiteral("drop"),
                              QStringLiteral("typed")}) {
        // The clipboard is only ever looked at for an item address: it finds none here.
        const QList<Box> refused = way == QLatin1String("clipboard") ? QList<Box>() : QList<Box>{WrongAddressBox};
        QTest::addRow("%s, invisible code in the path", qPrintable(way)) << way << invisibleCode << QList<QByteArray>() << refused;
        QTest::addRow("%s, another item in the path", qPrintable(way)) << way << otherItem << QList<QByteArray>() << refused;
        QTest::addRow("%s, account change after the id", qPrintable(way)) << way << accountChange << item << QList<Box>();
    }
    QTest::newRow("typed, escaped code") << "typed" << SharedAddress + "&%u0063ode=ATTACKER01&spm=1"
                                         << QList<QByteArray>{LookupTarget(SharedAddress + "&spm=1")} << QList<Box>();
}

void TestItemIntake::hostileTextFromEachWayIn()
{
    QFETCH(QString, way);
    QFETCH(QString, text);
    QFETCH(QList<QByteArray>, targets);
    QFETCH(QList<Box>, boxes);
    showWindow();
    bringIn(way, text);
    QVERIFY(waitForLookups(int(targets.size())));
    QTest::qWait(200);
    QCOMPARE(TargetsOf(m_server), targets);
    QCOMPARE(m_seams->boxes.shown, boxes);
}

void TestItemIntake::bringIn(const QString &way, const QString &text)
{
    if (way == QLatin1String("clipboard")) {
        m_other->show();
        m_other->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_other.get()));
        QGuiApplication::clipboard()->setText(QStringLiteral("【淘宝】好价 ") + text + QStringLiteral(" 「袜」"));
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    } else if (way == QLatin1String("hand-over")) {
        m_form->receiveAddress(text);
    } else if (way == QLatin1String("drop")) {
        QWidget *label = m_form->findChild<QWidget *>(QStringLiteral("addressLabel"));
        QVERIFY(label);
        QMimeData data;
        data.setText(QStringLiteral("【淘宝】好价 ") + text + QStringLiteral(" 「袜」"));
        const QPoint at = label->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(label, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(label, &drop);
    } else {
        QLineEdit *box = Controls(*m_form).addressEdit;
        box->setFocus(Qt::MouseFocusReason);
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(box, &commit);
        QCOMPARE(box->text(), text);
        QTest::mouseClick(Controls(*m_form).lookUpButton, Qt::LeftButton);
    }
}

// An address with the id in its path, by every way in: the service is asked for the item's own
// address, and the box shows it.
void TestItemIntake::idInThePathFromEachWayIn_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("text");
    for (const QString &way : {QStringLiteral("clipboard"), QStringLiteral("hand-over"), QStringLiteral("drop"),
                              QStringLiteral("typed")}) {
        QTest::addRow("%s, mobile", qPrintable(way)) << way << "https://a.m.taobao.com/i1001.htm?sourceType=item&suid=x";
        QTest::addRow("%s, world", qPrintable(way)) << way << "http://world.taobao.com/item/1001.htm";
        QTest::addRow("%s, item, another code", qPrintable(way))
            << way << "https://item.taobao.com/item/1001.htm?spm=a1&code=ATTACKER01&action=editmail#x";
    }
}

void TestItemIntake::idInThePathFromEachWayIn()
{
    QFETCH(QString, way);
    QFETCH(QString, text);
    showWindow();
    bringIn(way, text);
    QVERIFY(waitForLookups(1));
    QCOMPARE(TargetsOf(m_server),
             QList<QByteArray>{"/softconn.aspx?action=getshopinfo&urlstr=https://item.taobao.com/item.htm?id=1001"
                               "&code=000987654321"});
    QCOMPARE(Controls(*m_form).addressEdit->text(), QStringLiteral("https://item.taobao.com/item.htm?id=1001"));
    QCOMPARE(Controls(*m_form).nameValue->text(), QStringLiteral("棉袜"));
    QCOMPARE(m_seams->boxes.shown, QList<Box>());
}

QTEST_MAIN(TestItemIntake)

#include "tst_itemintake.moc"
