// The first tab against a loopback service: looking up an item, the reply cases, failures,
// and buying through the rebate link.
#include "windowtests.h"
#include "controls.h"

#include <QTimer>
#include <QtTest>

using namespace pelorin;

using Box = FakeMessageBoxes::Box;

namespace {
// A string, not a number: the leading zeros belong to the code and must reach the service
// unchanged.
const QString Code = QStringLiteral("000987654321");
const QString ItemAddress = QStringLiteral("http://item.taobao.com/item.htm?id=123");
// Five fields separated by commas: name, link, price, percentage and amount saved. The window adds
// the units, so 99.00 is shown as 99.00元, 5.5 as 5.5% and 5.44 as 5.44元.
const QByteArray SockReply = QStringLiteral("棉袜,http://s.click.taobao.com/t?e=abc,99.00,5.5,5.44").toUtf8();
}  // namespace

class TestLookup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addressWithoutIdIsRefused_data();
    void addressWithoutIdIsRefused();
    void requestCarriesAddressAndCode_data();
    void requestCarriesAddressAndCode();
    void typedIdInThePath_data();
    void typedIdInThePath();
    void fiveFieldReplyShowsItem();
    void moreThanFiveFieldsShowsTheFirstFive();
    void emptyReplyKeepsEarlierItem();
    void shortReplyAppliesNothing_data();
    void shortReplyAppliesNothing();
    void networkFailure_data();
    void networkFailure();
    void windowStaysResponsiveWhileWaiting();
    void buyOpensLink();
    void buyOpensOnlyWebAddresses_data();
    void buyOpensOnlyWebAddresses();
    void clickIntoAddressSelectsAll();
    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();

private:
    void lookUp(const QString &address);
    void lookUpAndWait(const QString &address, const Script &script);
    void verifySockItemShown();  // the 棉袜 item of SockReply, with its link, ready to buy

    ScriptServer m_server;
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
};

void TestLookup::initTestCase()
{
    QVERIFY(m_server.start());
}

void TestLookup::init()
{
    // The seams and the stored code come first because the window is built on them. This method is
    // also called from within emptyReplyKeepsEarlierItem() to get an empty window in the middle of
    // a test.
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), Code);
    m_form = ShownWindow(*m_seams, m_server.hostPort());
    QVERIFY(m_form);
    // Starting up must show no box. Later checks compare the complete list of boxes and count on
    // it being empty here.
    QVERIFY(m_seams->boxes.shown.isEmpty());
}

void TestLookup::cleanup()
{
    // The window is destroyed before the seams it was built with.
    m_form.reset();
    m_seams.reset();
    m_server.stop();
    QVERIFY(m_server.start());  // fresh recordings and queue
}

void TestLookup::lookUp(const QString &address)
{
    Controls(*m_form).addressEdit->setText(address);
    QTest::mouseClick(Controls(*m_form).lookUpButton, Qt::LeftButton);
}

void TestLookup::verifySockItemShown()
{
    const MainControls ui(*m_form);
    QCOMPARE(ui.nameValue->text(), QStringLiteral("棉袜"));
    QCOMPARE(ui.priceValue->text(), QStringLiteral("99.00元"));
    QCOMPARE(ui.rateValue->text(), QStringLiteral("5.5%"));
    QCOMPARE(ui.savingValue->text(), QStringLiteral("5.44元"));
    QCOMPARE(m_form->state().buyUrl, QStringLiteral("http://s.click.taobao.com/t?e=abc"));
    QVERIFY(ui.buyButton->isEnabled());
}

void TestLookup::lookUpAndWait(const QString &address, const Script &script)
{
    m_server.enqueue(script);
    const int before = m_server.connectionCount();
    lookUp(address);
    QVERIFY(WaitForReplies(*m_form));
    QVERIFY(m_server.waitForFinished(before + 1, 10000));
    QVERIFY(Controls(*m_form).lookUpButton->isEnabled());
    QCOMPARE(Controls(*m_form).lookUpButton->text(), LookupCaption);
}

void TestLookup::addressWithoutIdIsRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << QString();
    QTest::newRow("no id") << QStringLiteral("http://item.taobao.com/item.htm");
    QTest::newRow("upper case") << QStringLiteral("http://item.taobao.com/item.htm?ID=123");
    QTest::newRow("id without =") << QStringLiteral("http://item.taobao.com/item.htm?id");
    QTest::newRow("id in a path of another shape") << QStringLiteral("https://a.m.taobao.com/i1001x.htm");
    QTest::newRow("id in the path of another host") << QStringLiteral("https://detail.tmall.com/item/1001.htm");
}

void TestLookup::addressWithoutIdIsRefused()
{
    QFETCH(QString, address);
    lookUp(address);
    QCOMPARE(m_seams->boxes.shown, (QList<Box>{{MessageIcon::Warning, QStringLiteral("宝贝地址错误"),
                                                  QStringLiteral("您粘贴的淘宝宝贝地址不正确！")}}));
    QCOMPARE(m_form->pendingRequests(), 0);
    QCOMPARE(m_server.connectionCount(), 0);
    QVERIFY(Controls(*m_form).lookUpButton->isEnabled());
    QCOMPARE(Controls(*m_form).lookUpButton->text(), LookupCaption);
}

void TestLookup::requestCarriesAddressAndCode_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("requestLine");
    QTest::newRow("plain") << ItemAddress
                           << QByteArray("GET /softconn.aspx?action=getshopinfo&urlstr=http://item.taobao.com/"
                                         "item.htm?id=123&code=000987654321 HTTP/1.1\r\n");
    // A typed address passes as soon as the text id= occurs in it, even as the end of uid=5. This
    // check is looser than the one for copied text, and the address goes out with its host and
    // path unchanged.
    QTest::newRow("id= inside uid=") << QStringLiteral("http://shop.taobao.com/x?uid=5")
                                     << QByteArray("GET /softconn.aspx?action=getshopinfo&urlstr=http://shop.taobao.com/"
                                                   "x?uid=5&code=000987654321 HTTP/1.1\r\n");
    // The request carries exactly one code, the shopper's own: an anchor is not sent (the
    // request would end there), nor a parameter that the request sets itself, in any case.
    const QByteArray item = "GET /softconn.aspx?action=getshopinfo&urlstr=http://item.taobao.com/item.htm?id=123";
    // Ends with the protocol version and the line break, so a row fails if anything follows the
    // shopper's own code in the request line.
    const QByteArray own = "&code=000987654321 HTTP/1.1\r\n";
    QTest::newRow("anchor") << QStringLiteral("http://item.taobao.com/item.htm?id=123#detail") << item + own;
    QTest::newRow("another code and an anchor") << ItemAddress + "&code=X#y" << item + own;
    QTest::newRow("another code") << ItemAddress + "&code=X" << item + own;
    QTest::newRow("another code in capitals") << ItemAddress + "&CODE=X" << item + own;
    // %63 is an encoded c, so %63ode reads as code. Parameter names have to be compared after
    // decoding, or this one would reach the service as a second code.
    QTest::newRow("action, urlstr and code percent-encoded")
        << ItemAddress + "&action=getlist&urlstr=x&%63ode=X" << item + own;
    // Encoded, "&code=" is part of the address's text; the service does not read it as a
    // parameter of its own.
    QTest::newRow("encoded separator") << ItemAddress + "%26code%3DX" << item + "%26code%3DX" + own;
    // ucode ends in "code" but is a different parameter. Names are compared as a whole, so it
    // stays, as does spm.
    QTest::newRow("share parameters go as typed") << ItemAddress + "&spm=a1.b2&ucode=7"
                                                  << item + "&spm=a1.b2&ucode=7" + own;
}

void TestLookup::requestCarriesAddressAndCode()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, requestLine);
    lookUpAndWait(address, Script::reply(200, QByteArray()));
    QCOMPARE(Controls(*m_form).addressEdit->text(), address);  // the box keeps what was typed
    QCOMPARE(m_server.requests().size(), 1);
    const QByteArray request = m_server.requests().constFirst();
    QVERIFY2(request.startsWith(requestLine), request.constData());
    QVERIFY(request.contains("\r\nHost: " + m_server.hostPort() + "\r\n"));
}

// A typed address with the id in its path goes as the item's own address, which the box then shows.
void TestLookup::typedIdInThePath_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("requestLine");
    const QString own = QStringLiteral("https://item.taobao.com/item.htm?id=1001");
    const QByteArray line = "GET /softconn.aspx?action=getshopinfo&urlstr=https://item.taobao.com/item.htm?id=1001"
                            "&code=000987654321 HTTP/1.1\r\n";
    QTest::newRow("mobile") << "https://a.m.taobao.com/i1001.htm" << own << line;
    QTest::newRow("world, http") << "http://world.taobao.com/item/1001.htm" << own << line;
    QTest::newRow("item, share parameters") << "https://item.taobao.com/item/1001.htm?spm=a1.b2&ut_sk=1.x" << own << line;
    QTest::newRow("another code and an anchor") << "https://a.m.taobao.com/i1001.htm?code=X&action=getlist#y" << own
                                                << line;
    QTest::newRow("the path's id, not the query's") << "https://item.taobao.com/item/1001.htm?id=2002" << own << line;
    QTest::newRow("host in capitals") << "HTTPS://A.M.TAOBAO.COM/i1001.htm" << own << line;
}

void TestLookup::typedIdInThePath()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QByteArray, requestLine);
    lookUpAndWait(typed, Script::reply(200, SockReply));
    QCOMPARE(Controls(*m_form).addressEdit->text(), shown);
    QCOMPARE(m_server.requests().size(), 1);
    const QByteArray request = m_server.requests().constFirst();
    QVERIFY2(request.startsWith(requestLine), request.constData());
    QVERIFY(request.contains("\r\nHost: " + m_server.hostPort() + "\r\n"));
    verifySockItemShown();
}

void TestLookup::fiveFieldReplyShowsItem()
{
    lookUpAndWait(ItemAddress, Script::reply(200, SockReply));
    verifySockItemShown();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_seams->boxes.shown.isEmpty());
}

void TestLookup::moreThanFiveFieldsShowsTheFirstFive()
{
    lookUpAndWait(ItemAddress, Script::reply(200, SockReply + ",extra,fields"));
    QCOMPARE(Controls(*m_form).savingValue->text(), QStringLiteral("5.44元"));
    QVERIFY(Controls(*m_form).buyButton->isEnabled());
    QVERIFY(m_seams->boxes.shown.isEmpty());
}

void TestLookup::emptyReplyKeepsEarlierItem()
{
    lookUpAndWait(ItemAddress, Script::reply(200, SockReply));
    lookUpAndWait(QStringLiteral("http://item.taobao.com/item.htm?id=999"), Script::reply(200, QByteArray()));
    QCOMPARE(m_seams->boxes.shown, QList<Box>{NoRebateBox});
    const MainControls ui(*m_form);
    QCOMPARE(ui.nameValue->text(), QStringLiteral("棉袜"));
    QCOMPARE(ui.priceValue->text(), QStringLiteral("99.00元"));
    QCOMPARE(m_form->state().buyUrl, QStringLiteral("http://s.click.taobao.com/t?e=abc"));
    QVERIFY(ui.buyButton->isEnabled());

    // An empty reply as the first one leaves the buy button disabled.
    init();
    lookUpAndWait(ItemAddress, Script::reply(200, QByteArray()));
    QCOMPARE(m_seams->boxes.shown, QList<Box>{NoRebateBox});
    QVERIFY(!Controls(*m_form).buyButton->isEnabled());
    QCOMPARE(Controls(*m_form).nameValue->text(), QString());
}

void TestLookup::shortReplyAppliesNothing_data()
{
    // Each row has fewer than five fields. Name and link differ from those in SockReply, so a
    // reply applied in part would show up as a wrong name or a wrong link.
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("one field") << QStringLiteral("袜子").toUtf8();
    QTest::newRow("two fields") << QStringLiteral("袜子,http://evil.example/other").toUtf8();
    QTest::newRow("three fields") << QStringLiteral("袜子,http://evil.example/other,1.00").toUtf8();
    QTest::newRow("four fields") << QStringLiteral("袜子,http://evil.example/other,1.00,2").toUtf8();
    // Three commas separate four empty fields. The body is not empty, so it counts as a short
    // reply and brings the network box, not the one for a missing rebate.
    QTest::newRow("broken UTF-8 reads as empty? no: commas only") << QByteArray(",,,");
}

void TestLookup::shortReplyAppliesNothing()
{
    QFETCH(QByteArray, reply);
    lookUpAndWait(ItemAddress, Script::reply(200, SockReply));
    lookUpAndWait(QStringLiteral("http://item.taobao.com/item.htm?id=2"), Script::reply(200, reply));
    QCOMPARE(m_seams->boxes.shown, QList<Box>{NetworkBox});
    // The earlier item stays together with its own link.
    verifySockItemShown();
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(Controls(*m_form).buyButton, Qt::LeftButton);
    QCOMPARE(m_seams->urls.opened, QList<QByteArray>{"http://s.click.taobao.com/t?e=abc"});
}

void TestLookup::networkFailure_data()
{
    QTest::addColumn<Script>("script");
    QTest::newRow("closed at once") << Script::closeAtOnce();
    QTest::newRow("reset") << Script::resetAtOnce();
    // The body has five fields and would pass as an item, so this row fails if the status code is
    // ignored.
    QTest::newRow("server error") << Script::reply(500, QByteArray("棉袜,a,b,c,d"));
    QTest::newRow("not found") << Script::reply(404, QByteArray());
    // Announces 50 bytes but sends 3. The part that arrived must be reported as a failure and not
    // be read as a short reply or an item.
    QTest::newRow("cut short") << Script::raw("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nabc");
}

void TestLookup::networkFailure()
{
    QFETCH(Script, script);
    lookUpAndWait(ItemAddress, script);
    QCOMPARE(m_seams->boxes.shown, QList<Box>{NetworkBox});
    QCOMPARE(Controls(*m_form).nameValue->text(), QString());
    QVERIFY(!Controls(*m_form).buyButton->isEnabled());
    QCOMPARE(m_form->state().buyUrl, QString());
}

void TestLookup::windowStaysResponsiveWhileWaiting()
{
    m_server.enqueue(Script().stall());
    lookUp(ItemAddress);
    // The click returned at once: the request waits while the window goes on.
    QCOMPARE(m_form->pendingRequests(), 1);
    QVERIFY(!Controls(*m_form).lookUpButton->isEnabled());
    QCOMPARE(Controls(*m_form).lookUpButton->text(), WaitCaption);
    QVERIFY(m_server.waitForConnections(1, 10000));

    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    QVERIFY(QTest::qWaitFor([&] { return timerRan; }, ReplyWaitMs));
    // Typing and switching tabs work during the wait; a second lookup cannot start.
    Controls(*m_form).searchEdit->setText(QStringLiteral("袜子"));
    Controls(*m_form).tabWidget->setCurrentIndex(3);
    QCOMPARE(Controls(*m_form).tabWidget->currentIndex(), 3);
    Controls(*m_form).tabWidget->setCurrentIndex(0);
    QTest::mouseClick(Controls(*m_form).lookUpButton, Qt::LeftButton);
    QCOMPARE(m_form->pendingRequests(), 1);
    QVERIFY(m_seams->boxes.shown.isEmpty());

    m_server.stop();  // the connection drops: a network failure
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.shown, QList<Box>{NetworkBox});
    QVERIFY(Controls(*m_form).lookUpButton->isEnabled());
    QCOMPARE(Controls(*m_form).lookUpButton->text(), LookupCaption);
}

void TestLookup::buyOpensLink()
{
    lookUpAndWait(ItemAddress, Script::reply(200, SockReply));
    QTest::mouseClick(Controls(*m_form).buyButton, Qt::LeftButton);
    QCOMPARE(m_seams->urls.opened, QList<QByteArray>{"http://s.click.taobao.com/t?e=abc"});

    // A later item replaces the link.
    lookUpAndWait(ItemAddress, Script::reply(200, QStringLiteral("帽子,https://s.click.taobao.com/t?e=%E5%B8%BD,10,1,0.10").toUtf8()));
    QTest::mouseClick(Controls(*m_form).buyButton, Qt::LeftButton);
    QCOMPARE(m_seams->urls.opened.size(), 2);
    QCOMPARE(m_seams->urls.opened.constLast(), QByteArray("https://s.click.taobao.com/t?e=%E5%B8%BD"));
    QCOMPARE(m_seams->boxes.shown.size(), 0);

    // No browser can be started: the box holds the link to copy, the item stays.
    m_seams->urls.fails = true;
    Controls(*m_form).buyButton->setFocus();
    QTest::keyClick(Controls(*m_form).buyButton, Qt::Key_Space);
    QCOMPARE(m_seams->urls.opened.size(), 3);
    QCOMPARE(m_seams->boxes.shown,
             (QList<Box>{{MessageIcon::Warning, QStringLiteral("提示信息"),
                          QStringLiteral("无法打开浏览器。请复制下面的网址，粘贴到浏览器的地址栏中打开：\n"
                                         "https://s.click.taobao.com/t?e=%E5%B8%BD")}}));
    QVERIFY(Controls(*m_form).buyButton->isEnabled());
}

void TestLookup::buyOpensOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QByteArray>("opened");  // empty: nothing opens
    QTest::newRow("http") << "http://a.example/x" << QByteArray("http://a.example/x");
    // The scheme is recognised in any case, but the link is opened in its original spelling.
    QTest::newRow("HTTPS upper case") << "HTTPS://a.example/x" << QByteArray("HTTPS://a.example/x");
    QTest::newRow("local file") << "file:///etc/passwd" << QByteArray();
    QTest::newRow("script") << "javascript:alert(1)" << QByteArray();
    QTest::newRow("program scheme") << "ssh://host" << QByteArray();
    QTest::newRow("no scheme") << "/usr/bin/xterm" << QByteArray();
    // Spaces and line breaks around the link are no part of it.
    QTest::newRow("leading space") << " http://a.example/x" << QByteArray("http://a.example/x");
    QTest::newRow("line breaks around")
        << "\r\nhttps://a.example/x?id=1 \r\n" << QByteArray("https://a.example/x?id=1");
    QTest::newRow("tabs around") << "\thttp://a.example/x\t" << QByteArray("http://a.example/x");
    // Removing the spaces comes before the check of the scheme, and what remains is still a local
    // file, so nothing opens.
    QTest::newRow("spaced local file") << "  file:///etc/passwd " << QByteArray();
}

void TestLookup::buyOpensOnlyWebAddresses()
{
    QFETCH(QString, link);
    QFETCH(QByteArray, opened);
    lookUpAndWait(ItemAddress, Script::reply(200, (QStringLiteral("棉袜,") + link + QStringLiteral(",1,2,3")).toUtf8()));
    QVERIFY(Controls(*m_form).buyButton->isEnabled());
    QTest::mouseClick(Controls(*m_form).buyButton, Qt::LeftButton);
    QCOMPARE(m_seams->urls.opened, opened.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{opened});
    QVERIFY(m_seams->boxes.shown.isEmpty());
}

void TestLookup::clickIntoAddressSelectsAll()
{
    Controls(*m_form).addressEdit->setText(ItemAddress);
    Controls(*m_form).addressEdit->deselect();
    QTest::mouseClick(Controls(*m_form).addressEdit, Qt::LeftButton, {}, QPoint(20, 10));
    QCOMPARE(Controls(*m_form).addressEdit->selectedText(), ItemAddress);
    QVERIFY(Controls(*m_form).addressEdit->hasFocus());
}

void TestLookup::enterPressesFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

void TestLookup::enterPressesFocusedButton()
{
    QFETCH(int, key);
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    const MainControls ui(*m_form);
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_server.enqueue(Script::reply(200, SockReply));

    // The shopper clicks into the address box, types an address and presses Enter there: nothing.
    QTest::mouseClick(ui.addressEdit, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), ui.addressEdit);
    QTest::keyClicks(QApplication::focusWidget(), "http://item.taobao.com/item.htm?id=7");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    QCoreApplication::processEvents();
    QCOMPARE(m_form->pendingRequests(), 0);

    // Tab to 看看能省多少钱, Enter: the lookup runs.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ui.lookUpButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(TargetsOf(m_server), QList<QByteArray>{"/softconn.aspx?action=getshopinfo&urlstr="
                                                    "http://item.taobao.com/item.htm?id=7&code=000987654321"});
    QCOMPARE(ui.nameValue->text(), QStringLiteral("棉袜"));
    QCOMPARE(ui.savingValue->text(), QStringLiteral("5.44元"));

    // Tab on to 点击使用返款链接购买 (the disabled lookup button gave the focus away while the
    // request waited), Enter: the link opens, once.
    for (int i = 0; i < 20 && QApplication::focusWidget() != ui.buyButton; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ui.buyButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    QCOMPARE(m_seams->urls.opened, QList<QByteArray>{"http://s.click.taobao.com/t?e=abc"});
    QVERIFY(m_seams->boxes.shown.isEmpty());
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestLookup)

#include "tst_lookup.moc"
