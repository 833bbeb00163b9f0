// The purchased-items tab: page arithmetic, loading on the tab change, the page buttons, the
// paid flag, bad replies, a newer load replacing a waiting one, and in-place edits. Driven
// through the real window against a scripted loopback service.
#include "windowtests.h"
#include "rules/paging.h"
#include "support/scriptserver.h"
#include "controls.h"

#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest>

using namespace pelorin;

namespace {


// The exact request target the window must send. The digits repeat the value of Code, so the two
// must be changed together.
QByteArray ListTarget(int page)
{
    return "/softconn.aspx?action=getlist&code=000123456789&page=" + QByteArray::number(page);
}

// A getlist reply: `rows` records named after `tag`, then the total.
QByteArray PageReply(const QByteArray &tag, int rows, const QByteArray &total)
{
    // Each record ends with a bar and the total is what follows the last one: PageReply("x", 2,
    // "2") gives "x1,5%,1.00,0|x2,5%,1.00,0|2". The row count and the total are independent, so a
    // page of 20 rows can announce 45 records.
    QByteArray reply;
    for (int i = 0; i < rows; ++i)
        reply += tag + QByteArray::number(i + 1) + ",5%,1.00,0|";
    return reply + total;
}


}  // namespace

class TestPurchases : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pagesThroughWindow_data();
    void pagesThroughWindow();
    void totals_data();
    void totals();
    void paidFlag_data();
    void paidFlag();
    void startState();
    void openingTwiceLoadsOnce();
    void failedLoadLoadsAgainFromPageOne();
    void failedPrevThenPageZero();
    void failedLoadSaysSoUntilAGoodOne_data();
    void failedLoadSaysSoUntilAGoodOne();
    void busyCursorWhileALoadWaits();
    void badTotal_data();
    void badTotal();
    void badRecord_data();
    void badRecord();
    void newestLoadWins_data();
    void newestLoadWins();
    void firstColumnEditableInPlace();
    void focusStaysOnThePageButtons();

private:
    void openTab();
    void click(QWidget *button);
    QList<QByteArray> targets() const { return TargetsOf(*m_server); }

    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
    std::unique_ptr<MainControls> ui;
};

void TestPurchases::init()
{
    m_server = std::make_unique<ScriptServer>();
    QVERIFY(m_server->start());
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), InstallationCode);
    m_form = ShownWindow(*m_seams, m_server->hostPort());
    QVERIFY(m_form);
    ui = std::make_unique<MainControls>(*m_form);
}

void TestPurchases::cleanup()
{
    // The window goes first, while the seams and the server it works with still exist.
    m_form.reset();
    m_seams.reset();
    m_server.reset();
}

void TestPurchases::openTab() { ui->tabWidget->setCurrentIndex(1); }

void TestPurchases::click(QWidget *button) { QTest::mouseClick(button, Qt::LeftButton); }

// ---- Page arithmetic (no window) ----------------------------------------------------------

// ---- The same through the window: replies, requests, label, buttons, rows ---------------

void TestPurchases::pagesThroughWindow_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("prev");
    QTest::addColumn<bool>("next");
    QTest::addColumn<QString>("label");

    // The rows pin down pages of 20 records and a lowest page count of 1: 0, -5 and 20 records
    // give one page, 21 and 40 give two, 41 and 45 give three.
    QTest::newRow("0 on 1") << 0 << 1 << false << false << "共0条记录，第1页，共1页";
    QTest::newRow("-5 on 1") << -5 << 1 << false << false << "共-5条记录，第1页，共1页";
    QTest::newRow("20 on 1") << 20 << 1 << false << false << "共20条记录，第1页，共1页";
    // The total can shrink between two requests. Page 2 was reached while 45 records were
    // announced, and the last reply then says 20, so the label reads page 2 of 1 and both buttons
    // are off.
    QTest::newRow("20 on 2") << 20 << 2 << false << false << "共20条记录，第2页，共1页";
    QTest::newRow("21 on 1") << 21 << 1 << false << true << "共21条记录，第1页，共2页";
    QTest::newRow("21 on 2") << 21 << 2 << true << false << "共21条记录，第2页，共2页";
    QTest::newRow("40 on 2") << 40 << 2 << true << false << "共40条记录，第2页，共2页";
    QTest::newRow("41 on 2") << 41 << 2 << true << true << "共41条记录，第2页，共3页";
    QTest::newRow("41 on 3") << 41 << 3 << true << false << "共41条记录，第3页，共3页";
    QTest::newRow("45 on 1") << 45 << 1 << false << true << "共45条记录，第1页，共3页";
    QTest::newRow("45 on 2") << 45 << 2 << true << true << "共45条记录，第2页，共3页";
    QTest::newRow("45 on 3") << 45 << 3 << true << false << "共45条记录，第3页，共3页";
}

void TestPurchases::pagesThroughWindow()
{
    QFETCH(int, records);
    QFETCH(int, page);
    QFETCH(bool, prev);
    QFETCH(bool, next);
    QFETCH(QString, label);

    // Pages before the last one are reached through 45-record replies, then "下一页".
    for (int p = 1; p < page; ++p)
        m_server->enqueue(PageReplyScript(PageReply("p" + QByteArray::number(p) + "-", 20, "45")));
    m_server->enqueue(PageReplyScript(PageReply("last-", 3, QByteArray::number(records))));

    openTab();
    QVERIFY(WaitForReplies(*m_form));
    for (int p = 2; p <= page; ++p) {
        QVERIFY(ui->nextPageButton->isEnabled());
        click(ui->nextPageButton);
        QVERIFY(WaitForReplies(*m_form));
    }

    QList<QByteArray> expected;
    for (int p = 1; p <= page; ++p)
        expected << ListTarget(p);
    QCOMPARE(targets(), expected);
    QCOMPARE(m_seams->boxes.shown.size(), 0);
    QCOMPARE(ui->pageInfoLabel->text(), label);
    QCOMPARE(ui->previousPageButton->isEnabled(), prev);
    QCOMPARE(ui->nextPageButton->isEnabled(), next);
    QCOMPARE(m_form->state().page, page);
    QCOMPARE(m_form->state().recordCount, records);
    QCOMPARE(m_form->state().pageCount, paging::PageCount(records));
    QVERIFY(m_form->state().purchasesLoaded);
    QVERIFY(ui->purchasesLoading->isHidden());
    // Exactly the rows the service sent for this page, no more, no fewer.
    QCOMPARE(ui->purchasesList->topLevelItemCount(), 3);
    QCOMPARE(RowTexts(ui->purchasesList, 0), (QStringList{"last-1", "5%", "1.00", "否"}));
    QCOMPARE(RowTexts(ui->purchasesList, 2).first(), QStringLiteral("last-3"));
}

void TestPurchases::totals_data()
{
    QTest::addColumn<QByteArray>("total");
    QTest::addColumn<int>("records");

    // The accepted spellings of a total: leading spaces, a sign, leading zeros, and hexadecimal
    // after $ or 0x. The hex rows give 2 * 16 + 13 = 45. Spaces after the number are refused; see
    // badTotal_data().
    QTest::newRow("plain") << QByteArray("45") << 45;
    QTest::newRow("leading spaces") << QByteArray("  45") << 45;
    QTest::newRow("plus") << QByteArray("+45") << 45;
    QTest::newRow("minus") << QByteArray("-5") << -5;
    QTest::newRow("dollar hex") << QByteArray("$2D") << 45;
    QTest::newRow("0x hex") << QByteArray("0x2d") << 45;
    QTest::newRow("0X hex") << QByteArray("0X2D") << 45;
    QTest::newRow("leading zeros") << QByteArray("0045") << 45;
    QTest::newRow("largest") << QByteArray("2147483647") << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest value
    // cannot be spelled as one negated int literal.
    QTest::newRow("smallest") << QByteArray("-2147483648") << int(-2147483647 - 1);
}

void TestPurchases::totals()
{
    QFETCH(QByteArray, total);
    QFETCH(int, records);

    m_server->enqueue(PageReplyScript("a,1,2,1|" + total));
    openTab();
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.shown.size(), 0);
    QCOMPARE(m_form->state().recordCount, records);
    QCOMPARE(ui->pageInfoLabel->text(),
             paging::PageInfoText(records, 1, paging::PageCount(records)));
}

// ---- Paid flag ------------------------------------------------------------------------------

void TestPurchases::paidFlag_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QStringList>("row");

    // Only a fourth field of exactly "1" counts as paid. A space on either side, "11" or "yes"
    // reads as not paid, and so does an empty field, without an error.
    QTest::newRow("1") << QByteArray("袜子,5%,1.50,1") << QStringList{"袜子", "5%", "1.50", "已返"};
    QTest::newRow("0") << QByteArray("a,5%,1.50,0") << QStringList{"a", "5%", "1.50", "否"};
    QTest::newRow("empty") << QByteArray("a,5%,1.50,") << QStringList{"a", "5%", "1.50", "否"};
    QTest::newRow("yes") << QByteArray("a,5%,1.50,yes") << QStringList{"a", "5%", "1.50", "否"};
    QTest::newRow("space 1") << QByteArray("a,5%,1.50, 1") << QStringList{"a", "5%", "1.50", "否"};
    QTest::newRow("1 space") << QByteArray("a,5%,1.50,1 ") << QStringList{"a", "5%", "1.50", "否"};
    QTest::newRow("11") << QByteArray("a,5%,1.50,11") << QStringList{"a", "5%", "1.50", "否"};
    // Fields after the fourth are ignored and do not disturb the flag.
    QTest::newRow("further fields") << QByteArray("a,5%,1.50,1,x,y")
                                    << QStringList{"a", "5%", "1.50", "已返"};
    // Empty fields are fine as long as four are there; it is a missing field that makes a record
    // bad, as in badRecord_data().
    QTest::newRow("empty fields") << QByteArray(",,,1") << QStringList{"", "", "", "已返"};
}

void TestPurchases::paidFlag()
{
    QFETCH(QByteArray, record);
    QFETCH(QStringList, row);

    m_server->enqueue(PageReplyScript(record + "|1"));
    openTab();
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(ui->purchasesList->topLevelItemCount(), 1);
    QCOMPARE(RowTexts(ui->purchasesList, 0), row);
}

// ---- Loading on the tab change --------------------------------------------------------------

void TestPurchases::startState()
{
    QCOMPARE(ui->pageInfoLabel->text(), QStringLiteral("共0条记录，第1页，共1页"));
    QVERIFY(!ui->previousPageButton->isEnabled());
    QVERIFY(!ui->nextPageButton->isEnabled());
    QVERIFY(ui->refreshPurchasesButton->isEnabled());
    QVERIFY(!ui->purchasesLoading->isHidden());
    QVERIFY(!m_form->state().purchasesLoaded);
    QCOMPARE(m_form->pendingRequests(), 0);  // nothing loads before the tab is opened
}

void TestPurchases::openingTwiceLoadsOnce()
{
    m_server->enqueue(PageReplyScript(PageReply("x", 2, "2")));
    openTab();
    QVERIFY(!ui->purchasesLoading->isHidden());  // up while the list loads
    QVERIFY(WaitForReplies(*m_form));
    QVERIFY(ui->purchasesLoading->isHidden());
    QVERIFY(m_form->state().purchasesLoaded);

    ui->tabWidget->setCurrentIndex(0);
    openTab();
    QCOMPARE(m_form->pendingRequests(), 0);  // no second request was started
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(targets(), QList<QByteArray>{ListTarget(1)});
    QCOMPARE(ui->purchasesList->topLevelItemCount(), 2);
    QCOMPARE(m_seams->boxes.shown.size(), 0);
}

void TestPurchases::failedLoadLoadsAgainFromPageOne()
{
    m_server->enqueue(Script().reset());
    openTab();
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.shown.size(), 1);
    QCOMPARE(m_seams->boxes.last(), NetworkBox);
    QCOMPARE(ui->purchasesLoading->text(), QStringLiteral("加载失败，请点击刷新列表重试"));
    QCOMPARE(ui->purchasesList->topLevelItemCount(), 0);
    QVERIFY(!m_form->state().purchasesLoaded);
    QCOMPARE(ui->pageInfoLabel->text(), QStringLiteral("加载失败，请点击刷新列表重试"));
    QVERIFY(!ui->previousPageButton->isEnabled());
    QVERIFY(!ui->nextPageButton->isEnabled());

    m_server->enqueue(PageReplyScript(PageReply("x", 1, "1")));
    ui->tabWidget->setCurrentIndex(3);
    openTab();
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(targets(), (QList<QByteArray>{ListTarget(1), ListTarget(1)}));
    QVERIFY(m_form->state().purchasesLoaded);
    QCOMPARE(ui->purchasesList->topLevelItemCount(), 1);
    QCOMPARE(m_seams->boxes.shown.size(), 1);
}

void TestPurchases::failedPrevThenPageZero()
{
    m_server->enqueue(PageReplyScript(PageReply("a", 20, "45")));
    m_server->enqueue(PageReplyScript(PageReply("b", 20, "45")));
    m_server->enqueue(Script().reset());
    m_server->enqueue(PageReplyScript(PageReply("z", 1, "45")));

    openTab();
    QVERIFY(WaitForReplies(*m_form));
    click(ui->nextPageButton);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(ui->pageInfoLabel->text(), QStringLiteral("共45条记录，第2页，共3页"));

    click(ui->previousPageButton);  // fails
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.shown.size(), 1);
    QCOMPARE(m_seams->boxes.last().title, QStringLiteral("提示信息"));
    QCOMPARE(m_form->state().page, 1);
    QCOMPARE(ui->pageInfoLabel->text(), QStringLiteral("加载失败，请点击刷新列表重试"));
    QVERIFY(ui->previousPageButton->isEnabled());
    QVERIFY(ui->nextPageButton->isEnabled());
    QCOMPARE(ui->purchasesList->topLevelItemCount(), 0);
    QVERIFY(!ui->purchasesLoading->isHidden());
    QCOMPARE(ui->purchasesLoading->text(), QStringLiteral("加载失败，请点击刷新列表重试"));

    click(ui->previousPageButton);  // moves on from page 1
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(targets(),
             (QList<QByteArray>{ListTarget(1), ListTarget(2), ListTarget(1), ListTarget(0)}));
    QCOMPARE(m_form->state().page, 0);
    QCOMPARE(ui->pageInfoLabel->text(), QStringLiteral("共45条记录，第0页，共3页"));
    QVERIFY(ui->previousPageButton->isEnabled());
    QVERIFY(ui->nextPageButton->isEnabled());
    QCOMPARE(m_seams->boxes.shown.size(), 1);
}

// An empty list after a failed load says that it failed and how to try again, on the page
// label and on the panel over the list, until a load succeeds.
void TestPurchases::failedLoadSaysSoUntilAGoodOne_data()
{
    QTest::addColumn<Script>("failure");
    QTest::newRow("HTTP 500") << Script::reply(500, "oops");
    QTest::newRow("connection reset") << Script().reset();
}

void TestPurchases::failedLoadSaysSoUntilAGoodOne()
{
    QFETCH(Script, failure);
    const QString failed = QStringLiteral("加载失败，请点击刷新列表重试");
    m_server->enqueue(failure);
    openTab();
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.shown, QList<FakeMessageBoxes::Box>{NetworkBox});
    QCOMPARE(ui->pageInfoLabel->text(), failed);
    QVERIFY(ui->pageInfoLabel->isVisible());
    QVERIFY(ui->purchasesLoading->isVisible());
    QCOMPARE(ui->purchasesLoading->text(), failed);
    QCOMPARE(ui->purchasesLoading->accessibleName(), failed);

    // 刷新列表 by keys: while the next load waits the panel says so again.
    m_server->enqueue(LateReply(300, PageReply("x", 1, "1")));
    ui->refreshPurchasesButton->setFocus();
    QTest::keyClick(ui->refreshPurchasesButton, Qt::Key_Space);
    QCOMPARE(ui->purchasesLoading->text(), QStringLiteral("正在读取您已经购买结束的宝贝列表，请稍候..."));
    QCOMPARE(ui->purchasesLoading->accessibleName(), QStringLiteral("正在读取您已经购买结束的宝贝列表，请稍候..."));
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(ui->pageInfoLabel->text(), QStringLiteral("共1条记录，第1页，共1页"));
    QVERIFY(ui->purchasesLoading->isHidden());
    QCOMPARE(Rows(ui->purchasesList), (QList<QStringList>{{"x1", "5%", "1.00", "否"}}));
    QCOMPARE(m_seams->boxes.shown.size(), 1);
}

// The cursor over the window is busy exactly while a request waits.
void TestPurchases::busyCursorWhileALoadWaits()
{
    QVERIFY(!QApplication::overrideCursor());
    m_server->enqueue(LateReply(400, PageReply("x", 1, "1")));
    openTab();
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QTest::qWait(150);
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(ui->pageInfoLabel->text(), QStringLiteral("共1条记录，第1页，共1页"));
    QVERIFY(!QApplication::overrideCursor());

    // Two loads at once: the cursor stays busy until the last one is answered, and a window
    // closed while one waits leaves no busy cursor behind.
    m_server->enqueue(LateReply(200, PageReply("y", 1, "1")));
    m_server->enqueue(LateReply(2000, PageReply("z", 1, "1")));
    QTest::mouseClick(ui->refreshPurchasesButton, Qt::LeftButton);
    QTest::mouseClick(ui->refreshPurchasesButton, Qt::LeftButton);
    QTRY_COMPARE(m_server->connectionCount(), 3);
    QCOMPARE(m_form->pendingRequests(), 2);
    QTRY_COMPARE(m_form->pendingRequests(), 1);
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    m_form.reset();
    QVERIFY(!QApplication::overrideCursor());
}

// ---- Bad replies ------------------------------------------------------------------------------

void TestPurchases::badTotal_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty reply") << QByteArray("") << 0 << "'' is not a valid integer value.";
    QTest::newRow("word") << QByteArray("a,1,2,1|b,1,2,0|x") << 2 << "'x' is not a valid integer value.";
    QTest::newRow("trailing space") << QByteArray("a,1,2,1|7 ") << 1
                                    << "'7 ' is not a valid integer value.";
    QTest::newRow("line break") << QByteArray("a,1,2,1|7\r\n") << 1
                                << "'7\r\n' is not a valid integer value.";
    QTest::newRow("empty total") << QByteArray("a,1,2,1|") << 1 << "'' is not a valid integer value.";
    QTest::newRow("decimal point") << QByteArray("a,1,2,1|1.5") << 1
                                   << "'1.5' is not a valid integer value.";
    QTest::newRow("too large") << QByteArray("a,1,2,1|2147483648") << 1
                               << "'2147483648' is not a valid integer value.";
    QTest::newRow("too small") << QByteArray("a,1,2,1|-2147483649") << 1
                               << "'-2147483649' is not a valid integer value.";
    QTest::newRow("hex too large") << QByteArray("a,1,2,1|$100000000") << 1
                                   << "'$100000000' is not a valid integer value.";
    QTest::newRow("sign only") << QByteArray("a,1,2,1|-") << 1 << "'-' is not a valid integer value.";
    QTest::newRow("ends in a parenthesis") << QByteArray("a,1,2,1|(7)") << 1
                                           << "'(7)' is not a valid integer value.";
    // The box shows the text up to its first NUL character.
    QTest::newRow("NUL in the total") << QByteArray("a,1,2,1|7\0x", 11) << 1 << "'7.";
}

void TestPurchases::badTotal()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, rows);
    QFETCH(QString, error);

    m_server->enqueue(PageReplyScript(PageReply("a", 20, "45")));
    m_server->enqueue(PageReplyScript(reply));
    openTab();
    QVERIFY(WaitForReplies(*m_form));
    click(ui->nextPageButton);
    QVERIFY(WaitForReplies(*m_form));

    QCOMPARE(targets(), (QList<QByteArray>{ListTarget(1), ListTarget(2)}));
    QCOMPARE(m_seams->boxes.shown.size(), 1);
    QCOMPARE(m_seams->boxes.last(),
             (FakeMessageBoxes::Box{MessageIcon::Error, QStringLiteral("Pelorin"), error}));
    // The rows are shown and the list counts as loaded; count, label and buttons are as they were.
    QCOMPARE(ui->purchasesList->topLevelItemCount(), rows);
    QVERIFY(ui->purchasesLoading->isHidden());
    QVERIFY(m_form->state().purchasesLoaded);
    QCOMPARE(m_form->state().page, 2);
    QCOMPARE(m_form->state().recordCount, 45);
    QCOMPARE(m_form->state().pageCount, 3);
    QCOMPARE(ui->pageInfoLabel->text(), QStringLiteral("共45条记录，第1页，共3页"));
    QVERIFY(!ui->previousPageButton->isEnabled());
    QVERIFY(ui->nextPageButton->isEnabled());
}

void TestPurchases::badRecord_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("error");

    // The number in the message is the index of the first missing field: "b,3,4" has fields 0 to
    // 2, so index 3 fails. The fields read so far stay in the row, and record c after it is not
    // added.
    QTest::newRow("three fields") << QByteArray("a,1,2,1|b,3,4|c,5,6,1|45")
                                  << QList<QStringList>{{"a", "1", "2", "已返"}, {"b", "3", "4", ""}}
                                  << "List index out of bounds (3)";
    QTest::newRow("one field") << QByteArray("solo|45") << QList<QStringList>{{"solo", "", "", ""}}
                               << "List index out of bounds (1)";
    // Splitting an empty record still yields one empty field, so index 1 is the one reported, not
    // 0.
    QTest::newRow("empty record") << QByteArray("a,1,2,0||45")
                                  << QList<QStringList>{{"a", "1", "2", "否"}, {"", "", "", ""}}
                                  << "List index out of bounds (1)";
    // The records are read before the total, so the bad record is reported and the unreadable "x"
    // does not lead to a second box.
    QTest::newRow("two fields, bad total too") << QByteArray("a,b|x")
                                               << QList<QStringList>{{"a", "b", "", ""}}
                                               << "List index out of bounds (2)";
}

void TestPurchases::badRecord()
{
    QFETCH(QByteArray, reply);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, error);

    m_server->enqueue(PageReplyScript(reply));
    openTab();
    QVERIFY(WaitForReplies(*m_form));

    QCOMPARE(m_seams->boxes.shown.size(), 1);
    QCOMPARE(m_seams->boxes.last(),
             (FakeMessageBoxes::Box{MessageIcon::Error, QStringLiteral("Pelorin"), error}));
    QCOMPARE(ui->purchasesList->topLevelItemCount(), rows.size());
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(RowTexts(ui->purchasesList, i), rows[i]);
    QVERIFY(!ui->purchasesLoading->isHidden());
    QVERIFY(!m_form->state().purchasesLoaded);
    QCOMPARE(ui->pageInfoLabel->text(), QStringLiteral("共0条记录，第1页，共1页"));
    QVERIFY(!ui->previousPageButton->isEnabled());
    QVERIFY(!ui->nextPageButton->isEnabled());

    // Not loaded, so the next opening of the tab loads again.
    m_server->enqueue(PageReplyScript(PageReply("ok", 2, "2")));
    ui->tabWidget->setCurrentIndex(0);
    openTab();
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(targets(), (QList<QByteArray>{ListTarget(1), ListTarget(1)}));
    QVERIFY(m_form->state().purchasesLoaded);
    QVERIFY(ui->purchasesLoading->isHidden());
    QCOMPARE(ui->purchasesList->topLevelItemCount(), 2);
    QCOMPARE(ui->pageInfoLabel->text(), QStringLiteral("共2条记录，第1页，共1页"));
}

// ---- A load started while another waits -------------------------------------------------------

void TestPurchases::newestLoadWins_data()
{
    // What the service does with the request that gets superseded (page 2), and with the
    // newest one (page 3).
    QTest::addColumn<Script>("superseded");
    QTest::addColumn<Script>("newest");

    QTest::newRow("superseded answers last") << LateReply(600, PageReply("p2-", 20, "45"))
                                             << PageReplyScript(PageReply("p3-", 5, "45"));
    QTest::newRow("superseded answers first") << LateReply(100, PageReply("p2-", 20, "45"))
                                              << LateReply(600, PageReply("p3-", 5, "45"));
    QTest::newRow("superseded fails last") << Script().delay(600).reset()
                                           << PageReplyScript(PageReply("p3-", 5, "45"));
    QTest::newRow("superseded has a bad record") << LateReply(600, "a,b|45")
                                                 << PageReplyScript(PageReply("p3-", 5, "45"));
}

void TestPurchases::newestLoadWins()
{
    QFETCH(Script, superseded);
    QFETCH(Script, newest);

    m_server->enqueue(PageReplyScript(PageReply("p1-", 20, "45")));
    m_server->enqueue(superseded);
    m_server->enqueue(newest);
    openTab();
    QVERIFY(WaitForReplies(*m_form));

    click(ui->nextPageButton);
    QVERIFY(m_server->waitForConnections(2, 10000));  // so the scripts meet their requests
    QCOMPARE(m_form->pendingRequests(), 1);
    click(ui->nextPageButton);  // while page 2 still waits
    QVERIFY(!ui->purchasesLoading->isHidden());
    QVERIFY(WaitForReplies(*m_form));

    QCOMPARE(targets(), (QList<QByteArray>{ListTarget(1), ListTarget(2), ListTarget(3)}));
    QCOMPARE(m_seams->boxes.shown.size(), 0);
    QCOMPARE(ui->purchasesList->topLevelItemCount(), 5);
    QCOMPARE(RowTexts(ui->purchasesList, 0).first(), QStringLiteral("p3-1"));
    QCOMPARE(ui->pageInfoLabel->text(), QStringLiteral("共45条记录，第3页，共3页"));
    QVERIFY(ui->previousPageButton->isEnabled());
    QVERIFY(!ui->nextPageButton->isEnabled());
    QVERIFY(ui->purchasesLoading->isHidden());
}

// ---- In-place edits ------------------------------------------------------------------------------

void TestPurchases::firstColumnEditableInPlace()
{
    m_server->enqueue(PageReplyScript("a,1,2,1|b,3,4,0|2"));
    m_server->enqueue(PageReplyScript("a,1,2,1|b,3,4,0|2"));
    openTab();
    QVERIFY(WaitForReplies(*m_form));
    QTreeWidget *list = ui->purchasesList;
    QTreeWidgetItem *item = list->topLevelItem(1);
    QCOMPARE(list->columnCount(), 4);

    // Only the first column opens an editor.
    EditFirstColumn(list, item, QStringLiteral("edited"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(item->text(1), QStringLiteral("3"));

    // The next load shows the service's rows again.
    click(ui->refreshPurchasesButton);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(RowTexts(list, 1), (QStringList{"b", "3", "4", "否"}));
}

// ---- The focus while paging by keys -------------------------------------------------------

void TestPurchases::focusStaysOnThePageButtons()
{
    m_server->enqueue(PageReplyScript(PageReply("a-", 20, "21")));
    m_server->enqueue(PageReplyScript(PageReply("b-", 1, "21")));
    m_server->enqueue(PageReplyScript(PageReply("c-", 20, "21")));
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    openTab();
    QVERIFY(WaitForReplies(*m_form));

    // Tab to 下一页 and press it with Enter: the last page.
    for (int i = 0; i < 20 && QApplication::focusWidget() != ui->nextPageButton; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ui->nextPageButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(ui->pageInfoLabel->text(), QStringLiteral("共21条记录，第2页，共2页"));
    QVERIFY(!ui->nextPageButton->isEnabled());
    QCOMPARE(QApplication::focusWidget(), ui->previousPageButton);

    // The next Enter goes back one page, to page 1, where 上一页 gives the focus to 下一页.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(ui->pageInfoLabel->text(), QStringLiteral("共21条记录，第1页，共2页"));
    QVERIFY(!ui->previousPageButton->isEnabled());
    QCOMPARE(QApplication::focusWidget(), ui->nextPageButton);
    QCOMPARE(targets(), (QList<QByteArray>{ListTarget(1), ListTarget(2), ListTarget(1)}));
}

// Creates the application object and runs the class; the moc file below is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPurchases)

#include "tst_purchases.moc"
