// Shares from the marketplace's phone app: a short link (m.tb.cn) reaches the first tab from each
// way in (the clipboard, a drop, typing, a hand-over as the command line and a later start make
// it), is resolved at a loopback stand-in of the short-link host, and its item is looked up at a
// loopback rebate service. Checked: the bytes each server receives, what the window shows while
// it waits and after, a newer link replacing one still being resolved, and every failure's box.
#include "windowtests.h"
#include "controls.h"
#include "itemcases.h"
#include "support/loopwatch.h"
#include "support/shortlinkhead.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>

using namespace pelorin;

using Box = FakeMessageBoxes::Box;

namespace {

const QString ShortLink = QStringLiteral("https://m.tb.cn/h.5Ab12Cd?tk=Qx9zWv3");
const QString ShortShare = QStringLiteral(
    "【淘宝】https://m.tb.cn/h.5Ab12Cd?tk=Qx9zWv3 CZ0001 「纯棉袜 男士秋冬」点击链接直接打开 或者 淘宝搜索直接打开");
const QString EmojiShare = QStringLiteral("7👈￥1nT7cL8Fx1O￥回👉🍑寳👈或點缶链节 https://m.tb.cn/h.45OVJVm 至浏览er【纯棉袜】");
const QString Item1001 = QStringLiteral("https://item.taobao.com/item.htm?id=1001");

const Box ShareFailedBox{MessageIcon::Warning, QStringLiteral("无法打开分享链接"),
                         QStringLiteral("无法打开这个淘宝分享链接。请在浏览器中打开它，再复制宝贝页面的地址，粘贴到这里查询。")};

QByteArray Redirect(const QByteArray &location)
{
    return Script::response(302, {}, "Location: " + location + "\r\n");
}

// The stand-in's answers, each after `delayMs`.
enum class Answer { Redirect, Utf8Page, GbkPage };
Script StandInAnswer(Answer answer, int delayMs = 0)
{
    QByteArray reply;
    switch (answer) {
    case Answer::Redirect:
        reply = Redirect("https://item.taobao.com/item.htm?id=1001&ut_sk=1.x&code=ATTACKER01&action=editmail");
        break;
    case Answer::Utf8Page:
        reply = Script::response(200,
                                 QStringLiteral("<html><head><title>纯棉袜</title></head><script>var url = "
                                                "'https://item.taobao.com/item.htm?id=1001&ut_sk=1.x&sourceType=item"
                                                "&code=ATTACKER01&action=editmail';</script></html>")
                                     .toUtf8(),
                                 "Content-Type: text/html; charset=utf-8\r\n");
        break;
    case Answer::GbkPage:
        // "纯棉袜" in GBK, undeclared; the address with its id in the path.
        reply = Script::response(200,
                                 "<html><title>\xb4\xbf\xc3\xde\xcd\xe0</title><script>location.href = "
                                 "\"https:\\/\\/a.m.taobao.com\\/i1001.htm?sku=2&amp;code=ATTACKER01\";</script>",
                                 "Content-Type: text/html\r\n");
        break;
    }
    return Script().delay(delayMs).send(reply).close();
}

}  // namespace

Q_DECLARE_METATYPE(Answer)

class TestShortLinks : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void fromEachWayIn_data();
    void fromEachWayIn();
    void typedWaitsForTheButton();
    void newerTextReplaces_data();
    void newerTextReplaces();
    void failures_data();
    void failures();
    void paintsWhileItWaits();

private:
    void showWindow();
    // Brings `text` in by `way`: "clipboard", "drop", "typed" (committed, then the button) or
    // "hand-over" (as the command line and a later start hand it over).
    void bringIn(const QString &way, const QString &text);
    QByteArray standInHost() const { return standIn().hostPort(); }

    // Fresh for every case, so that no script or recording leaks into the next one.
    std::unique_ptr<ScriptServer> m_serviceServer, m_standInServer;
    ScriptServer &service() const { return *m_serviceServer; }
    ScriptServer &standIn() const { return *m_standInServer; }
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
    std::unique_ptr<QWidget> m_other;  // another program's window, to copy in and come back from
};

void TestShortLinks::init()
{
    QGuiApplication::clipboard()->clear();
    m_serviceServer = std::make_unique<ScriptServer>();
    m_standInServer = std::make_unique<ScriptServer>();
    QVERIFY(service().start());
    QVERIFY(standIn().start());
    service().setDefaultScript(PageReplyScript(SockReply));
    standIn().setDefaultScript(StandInAnswer(Answer::Redirect));
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), Code);
    m_other = std::make_unique<QWidget>();
    m_other->resize(200, 100);
}

void TestShortLinks::cleanup()
{
    if (m_form)
        QVERIFY(WaitForReplies(*m_form));
    m_form.reset();
    m_other.reset();
    m_seams.reset();
    m_serviceServer.reset();
    m_standInServer.reset();
    QGuiApplication::clipboard()->clear();
}

void TestShortLinks::showWindow()
{
    AppEnvironment environment = m_seams->environment(service().hostPort());
    environment.shortLinkBase = "http://" + standIn().hostPort();
    m_form = std::make_unique<MainWindow>(environment);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestShortLinks::bringIn(const QString &way, const QString &text)
{
    if (way == QLatin1String("clipboard")) {
        m_other->show();
        m_other->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_other.get()));
        QGuiApplication::clipboard()->setText(text);
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    } else if (way == QLatin1String("drop")) {
        QWidget *label = m_form->findChild<QWidget *>(QStringLiteral("addressLabel"));
        QVERIFY(label);
        QMimeData data;
        data.setText(text);
        const QPoint at = label->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(label, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(label, &drop);
        QVERIFY(drop.isAccepted());
    } else if (way == QLatin1String("typed")) {
        QLineEdit *box = Controls(*m_form).addressEdit;
        box->setFocus(Qt::MouseFocusReason);
        box->clear();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(box, &commit);
        QCOMPARE(box->text(), text);
        QTest::mouseClick(Controls(*m_form).lookUpButton, Qt::LeftButton);
    } else {
        m_form->receiveAddress(text);
    }
}

void TestShortLinks::fromEachWayIn_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QByteArray>("target");  // what the stand-in is asked for
    QTest::addColumn<QString>("shown");      // in the address box while it resolves
    for (const QString &way : {QStringLiteral("clipboard"), QStringLiteral("drop"), QStringLiteral("typed"),
                               QStringLiteral("hand-over")}) {
        QTest::addRow("%s, share text, redirect", qPrintable(way))
            << way << ShortShare << Answer::Redirect << QByteArray("/h.5Ab12Cd?tk=Qx9zWv3") << ShortLink;
        QTest::addRow("%s, share text, utf-8 page", qPrintable(way))
            << way << ShortShare << Answer::Utf8Page << QByteArray("/h.5Ab12Cd?tk=Qx9zWv3") << ShortLink;
        QTest::addRow("%s, emoji share, gbk page", qPrintable(way))
            << way << EmojiShare << Answer::GbkPage << QByteArray("/h.45OVJVm") << QStringLiteral("https://m.tb.cn/h.45OVJVm");
    }
}

void TestShortLinks::fromEachWayIn()
{
    QFETCH(QString, way);
    QFETCH(QString, text);
    QFETCH(Answer, answer);
    QFETCH(QByteArray, target);
    QFETCH(QString, shown);
    standIn().enqueue(StandInAnswer(answer, 400));
    showWindow();
    bringIn(way, text);
    // While it resolves: the short link in the box, the button waiting as during a lookup.
    QTRY_COMPARE(Controls(*m_form).addressEdit->text(), shown);
    QCOMPARE(Controls(*m_form).lookUpButton->text(), WaitCaption);
    QVERIFY(!Controls(*m_form).lookUpButton->isEnabled());
    QCOMPARE(service().connectionCount(), 0);

    QVERIFY(service().waitForFinished(1, ReplyWaitMs));
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(standIn().requests(), QList<QByteArray>{ShortLinkHead(target, standInHost())});
    QCOMPARE(TargetsOf(service()), QList<QByteArray>{LookupTarget(Item1001)});
    QCOMPARE(Controls(*m_form).addressEdit->text(), Item1001);
    QCOMPARE(Controls(*m_form).nameValue->text(), QStringLiteral("棉袜"));
    QCOMPARE(Controls(*m_form).lookUpButton->text(), LookupCaption);
    QVERIFY(Controls(*m_form).lookUpButton->isEnabled());
    QCOMPARE(m_seams->boxes.shown, QList<Box>());
}

// A short link typed into the box goes nowhere until the lookup button is pressed.
void TestShortLinks::typedWaitsForTheButton()
{
    showWindow();
    QLineEdit *box = Controls(*m_form).addressEdit;
    box->setFocus(Qt::MouseFocusReason);
    QInputMethodEvent commit;
    commit.setCommitString(ShortShare);
    QApplication::sendEvent(box, &commit);
    QTest::qWait(300);
    QCOMPARE(standIn().connectionCount(), 0);
    QCOMPARE(box->text(), ShortShare);
    QTest::mouseClick(Controls(*m_form).lookUpButton, Qt::LeftButton);
    QVERIFY(service().waitForFinished(1, ReplyWaitMs));
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(standIn().connectionCount(), 1);
    QCOMPARE(TargetsOf(service()), QList<QByteArray>{LookupTarget(Item1001)});
}

// A newer text from outside while a short link is being resolved: the first one's answer,
// late, is dropped, and only the newer one is looked up.
void TestShortLinks::newerTextReplaces_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("newer");
    QTest::addColumn<QString>("item");  // looked up in the end
    QTest::addColumn<int>("resolved");  // short links the stand-in was asked for
    const QString item = QStringLiteral("https://item.taobao.com/item.htm?id=2002");
    for (const QString &way : {QStringLiteral("clipboard"), QStringLiteral("drop"), QStringLiteral("hand-over")}) {
        QTest::addRow("%s, another short link", qPrintable(way)) << way << QStringLiteral("https://m.tb.cn/h.second") << item << 2;
        QTest::addRow("%s, an item address", qPrintable(way)) << way << item + "&spm=1" << item << 1;
    }
}

void TestShortLinks::newerTextReplaces()
{
    QFETCH(QString, way);
    QFETCH(QString, newer);
    QFETCH(QString, item);
    QFETCH(int, resolved);
    standIn().enqueue(StandInAnswer(Answer::Redirect, 1000));  // the first: id 1001, late
    standIn().enqueue(Script::raw(Redirect("https://item.taobao.com/item.htm?id=2002")));
    showWindow();
    m_form->receiveAddress(ShortShare);
    QVERIFY(standIn().waitForConnections(1, ReplyWaitMs));
    QCOMPARE(Controls(*m_form).addressEdit->text(), ShortLink);
    bringIn(way, newer);
    QVERIFY(service().waitForFinished(1, ReplyWaitMs));
    QVERIFY(WaitForReplies(*m_form));
    QTest::qWait(1200);  // past the first one's answer
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(standIn().connectionCount(), resolved);
    if (resolved == 2)
        QCOMPARE(standIn().requests().value(1), ShortLinkHead("/h.second", standInHost()));
    QCOMPARE(TargetsOf(service()), QList<QByteArray>{LookupTarget(item)});
    QCOMPARE(Controls(*m_form).addressEdit->text(), item);
    QCOMPARE(Controls(*m_form).lookUpButton->text(), LookupCaption);
    QCOMPARE(m_seams->boxes.shown, QList<Box>());
}

// Whatever keeps a short link from naming an item: one box that says what to do, the short link
// left in the box, the button back, nothing looked up.
void TestShortLinks::failures_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<QByteArray>("redirectTo");  // in place of the script; PORT: the stand-in's port
    QTest::addColumn<bool>("standInRuns");
    QTest::addColumn<int>("minMs");  // the least time it takes
    QTest::newRow("no answer: nothing listens") << Script() << QByteArray() << false << 0;
    QTest::newRow("no answer: the connection closes") << Script().close() << QByteArray() << true << 0;
    QTest::newRow("an error status") << Script::reply(404, "not found") << QByteArray() << true << 0;
    QTest::newRow("a page without an item")
        << Script::reply(200, "<html>var url = 'https://www.taobao.com/';</html>", "Content-Type: text/html\r\n")
        << QByteArray() << true << 0;
    QTest::newRow("a page naming another site's item")
        << Script::reply(200, "var url = 'https://example.com/item.htm?id=1001';") << QByteArray() << true << 0;
    // Followed, these would end at the stand-in's own answer, a redirect to the item.
    QTest::newRow("a foreign host") << Script() << QByteArray("http://127.0.0.1:PORT/h.again") << true << 0;
    QTest::newRow("a foreign host naming an item")
        << Script() << QByteArray("http://127.0.0.1:PORT/'https://item.taobao.com/item.htm?id=1001") << true << 0;
    QTest::newRow("too large") << Script::reply(200, "var url = 'https://item.taobao.com/item.htm?id=1001';"
                                                         + QByteArray(512 * 1024, ' '))
                               << QByteArray() << true << 0;
    QTest::newRow("too slow") << Script().stall() << QByteArray() << true << 4990;
}

void TestShortLinks::failures()
{
    QFETCH(Script, script);
    QFETCH(QByteArray, redirectTo);
    QFETCH(bool, standInRuns);
    QFETCH(int, minMs);
    if (!redirectTo.isEmpty())
        script = Script::raw(Redirect(redirectTo.replace("PORT", QByteArray::number(standIn().port()))));
    if (standInRuns)
        standIn().enqueue(script);
    else
        standIn().stop();
    showWindow();
    QElapsedTimer clock;
    clock.start();
    m_form->receiveAddress(ShortShare);
    QTRY_COMPARE_WITH_TIMEOUT(m_seams->boxes.shown, QList<Box>{ShareFailedBox}, ReplyWaitMs);
    QVERIFY2(clock.elapsed() >= minMs && clock.elapsed() < minMs + 3000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(Controls(*m_form).addressEdit->text(), ShortLink);
    QCOMPARE(Controls(*m_form).lookUpButton->text(), LookupCaption);
    QVERIFY(Controls(*m_form).lookUpButton->isEnabled());
    QTest::qWait(100);
    QCOMPARE(service().connectionCount(), 0);
}

// The window keeps painting while the stand-in takes its time.
void TestShortLinks::paintsWhileItWaits()
{
    standIn().enqueue(StandInAnswer(Answer::Redirect, 2000));
    showWindow();
    QLineEdit *box = Controls(*m_form).addressEdit;
    int paints = 0;
    struct PaintCounter : QObject {
        int *count;
        explicit PaintCounter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter(&paints);
    box->installEventFilter(&counter);
    LoopWatch loop;
    m_form->receiveAddress(ShortShare);
    QTest::qWait(500);
    const int before = paints;
    box->update();
    QTRY_VERIFY_WITH_TIMEOUT(paints > before, 500);
    QVERIFY(m_form->lookupTab()->resolving());
    QVERIFY(service().waitForFinished(1, ReplyWaitMs));
    const qint64 worstGap = loop.worstGap();
    QVERIFY(loop.elapsed() >= 2000);
    QVERIFY2(worstGap < 250, qPrintable(QString("timer gap %1 ms").arg(worstGap)));
    box->removeEventFilter(&counter);
}

QTEST_MAIN(TestShortLinks)

#include "tst_shortlinks.moc"
