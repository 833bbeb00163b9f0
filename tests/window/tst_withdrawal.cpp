// The withdrawal tab: the list and the amount, the account and amount checks, filing a
// withdrawal, changing the account, changeAccountButton's enabling, network failures, requests started
// while others wait, and the account typed into alipayEdit surviving a close. Driven through the
// real window against a scripted loopback service.
#include "windowtests.h"
#include "support/scriptserver.h"
#include "controls.h"
#include "rules/withdrawrules.h"

#include "service/client.h"
#include "service/url.h"

#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTimeZone>
#include <QTreeWidget>
#include <QtTest>

using namespace pelorin;

namespace {

const QByteArray ListTarget = "/softconn.aspx?action=gettxlist&code=000123456789";

const FakeMessageBoxes::Box NoAccountBox{MessageIcon::Information, QStringLiteral("请填写您的支付宝帐号"),
                                         QStringLiteral("请填写您的支付宝帐号，返款将直接打入")};
const FakeMessageBoxes::Box BadAccountBox{
    MessageIcon::Warning, QStringLiteral("支付宝帐号错误"),
    QStringLiteral("您填写的支付宝帐号不正确！可登录淘宝查看您的支付宝帐号")};
const FakeMessageBoxes::Box NothingToWithdrawBox{
    MessageIcon::Information, QStringLiteral("无可提款金额"),
    QStringLiteral("您当前可提款金额为0元，需通过本软件购买淘宝商品后才可返款！")};
const FakeMessageBoxes::Box FiledBox{
    MessageIcon::Information, QStringLiteral("已经提交"),
    QStringLiteral("您的申请提款已经提交，系统将在1天内打入您的支付宝帐号，请注意查收！")};
// Same title as NoAccountBox; the text alone tells Button4's complaint about an empty account from
// Button2's.
const FakeMessageBoxes::Box NoNewAccountBox{MessageIcon::Information,
                                            QStringLiteral("请填写您的支付宝帐号"),
                                            QStringLiteral("请填写您要修改的支付宝帐号")};
const FakeMessageBoxes::Box ChangedBox{
    MessageIcon::Information, QStringLiteral("已经提交"),
    QStringLiteral("您已成功修改了支付宝帐号，系统将打款到您新的支付宝帐号中！")};

// The amount is inserted as it stands, so an empty one leaves nothing between the colon and 元, and
// " 0x1F " keeps its spaces.
QString Line(const QString &cashable)
{
    return QStringLiteral("您当前可提款：") + cashable + QStringLiteral("元，请输入您的支付宝帐号：");
}

// The request target as it goes on the request line, for the given raw account bytes.
QByteArray WithdrawTarget(const QByteArray &account)
{
    // The account is joined in raw and the whole target then goes through the client's own
    // RequestTarget, so the expected value follows whatever form the client gives to spaces and
    // GBK bytes.
    return pelorin::http::RequestTarget("/softconn.aspx?action=tixian&mail=" + account +
                                        "&code=000123456789");
}
QByteArray ChangeTarget(const QByteArray &account)
{
    return pelorin::http::RequestTarget("/softconn.aspx?action=editmail&mail=" + account +
                                        "&code=000123456789");
}

Script Reply(const QByteArray &body) { return Script::reply(200, body); }
// A connection reset in place of a reply; the window is expected to answer it with NetworkBox
// unless a newer load has replaced the request.
Script Failure() { return Script().reset(); }

}  // namespace

class TestWithdrawal : public QObject {
    Q_OBJECT
public:
    // Before the application exists: a Chinese system locale, whose own date form (2024/3/27)
    // a filed request's time must not take.
    static void initMain() { qputenv("LC_ALL", "zh_CN.UTF-8"); }

private slots:
    // QtTest runs init() before and cleanup() after each test function and each data row. Some
    // tests also call the pair by hand, when their second half needs a window that has loaded
    // nothing.
    void init();
    void cleanup();

    void startState();
    void listReplies_data();
    void listReplies();
    void openingTwiceLoadsOnce();
    void failedLoadKeepsEverything();
    void badRecord();
    void accountChecks_data();
    void accountChecks();
    void cashableChecks_data();
    void cashableChecks();
    void withdrawal();
    void withdrawalFailureChangesNothing();
    void withdrawalClickedAgainWhileWaiting();
    void button4Enabling();
    void changeAccount_data();
    void changeAccount();
    void changeAccountAgainWhileWaiting();
    void newestLoadWins();
    void firstColumnEditableInPlace();
    void accountSavedAtClose_data();
    void accountSavedAtClose();

private:
    void openTab() { ui->tabWidget->setCurrentIndex(2); }
    void click(QWidget *button) { QTest::mouseClick(button, Qt::LeftButton); }
    void load(const QByteArray &reply);
    QList<QByteArray> targets() const { return TargetsOf(*m_server); }

    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
    // Built from the current m_form, so it is not to be used between cleanup() and the next
    // init().
    std::unique_ptr<MainControls> ui;
};

void TestWithdrawal::init()
{
    m_server = std::make_unique<ScriptServer>();
    QVERIFY(m_server->start());
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), InstallationCode);
    m_seams->settings.set(QStringLiteral("alipay"), QStringLiteral("old@pay.cn"));
    m_form = ShownWindow(*m_seams, m_server->hostPort());
    QVERIFY(m_form);
    ui = std::make_unique<MainControls>(*m_form);
}

// The window has to go first: it was built on the seams and talks to the service.
void TestWithdrawal::cleanup()
{
    m_form.reset();
    m_seams.reset();
    m_server.reset();
}

// Opens the tab with `reply` as the withdrawal list.
void TestWithdrawal::load(const QByteArray &reply)
{
    m_server->enqueue(Reply(reply));
    openTab();
    QVERIFY(WaitForReplies(*m_form));
    QVERIFY(m_form->state().withdrawalsLoaded);
}

// ---- The time of a request filed here -------------------------------------------------------

// ---- The list and the amount --------------------------------------------------------------------

void TestWithdrawal::startState()
{
    QCOMPARE(ui->alipayEdit->text(), QStringLiteral("old@pay.cn"));
    QCOMPARE(ui->cashableLabel->text(), Line("0"));
    QVERIFY(!ui->changeAccountButton->isEnabled());
    QVERIFY(ui->withdrawButton->isEnabled());
    QVERIFY(!ui->withdrawalsLoading->isHidden());
    QVERIFY(!m_form->state().withdrawalsLoaded);
    QVERIFY(m_form->state().cashable.isEmpty());
    QCOMPARE(m_form->pendingRequests(), 0);
}

// The reply is split at the bars: the last piece is the amount and each piece before it is a
// record of time, sum and flag. "2024-01-02 10:00,5.00,1|2024-01-03,3.00,0|12.50" gives two rows
// and the amount 12.50, while "12.50" has no bar and so gives no row. Button4 is expected to be
// enabled just where there is a row.
void TestWithdrawal::listReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("cashable");
    QTest::addColumn<bool>("button4");

    QTest::newRow("12.50") << QByteArray("12.50") << QList<QStringList>{} << "12.50" << false;
    // An empty body is still a successful load: no rows, an empty amount, and txloaded set.
    QTest::newRow("empty") << QByteArray("") << QList<QStringList>{} << "" << false;
    QTest::newRow("records") << QByteArray("2024-01-02 10:00,5.00,1|2024-01-03,3.00,0|12.50")
                             << QList<QStringList>{{"2024-01-02 10:00", "5.00", "已返"},
                                                   {"2024-01-03", "3.00", "否"}}
                             << "12.50" << true;
    // Nothing follows the last bar, so the amount is empty, yet the one record is enough to enable
    // Button4.
    QTest::newRow("ends in a bar") << QByteArray("t,5.00,1|")
                                   << QList<QStringList>{{"t", "5.00", "已返"}} << "" << true;
    // The flag must be exactly "1" to read 已返; 0, an empty flag, "yes" and " 1" with its leading
    // space all read 否. Record e shows that a fourth field is ignored. The amount 0 does not hold
    // Button4 back.
    QTest::newRow("flags") << QByteArray("a,1,0|b,1,|c,1,yes|d,1, 1|e,1,1,extra|0")
                           << QList<QStringList>{{"a", "1", "否"},
                                                 {"b", "1", "否"},
                                                 {"c", "1", "否"},
                                                 {"d", "1", "否"},
                                                 {"e", "1", "已返"}}
                           << "0" << true;
    // The amount is neither trimmed nor read as a number, so its spaces and the 0x survive into
    // the state and the label.
    QTest::newRow("amount as text") << QByteArray("t,1,1| 0x1F ") << QList<QStringList>{{"t", "1", "已返"}}
                                    << " 0x1F " << true;
    QTest::newRow("chinese") << QByteArray("今天,5元,1|五元") << QList<QStringList>{{"今天", "5元", "已返"}}
                             << "五元" << true;
}

void TestWithdrawal::listReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, cashable);
    QFETCH(bool, button4);

    m_server->enqueue(Reply(reply));
    openTab();
    QVERIFY(!ui->withdrawalsLoading->isHidden());
    QVERIFY(WaitForReplies(*m_form));

    QCOMPARE(targets(), QList<QByteArray>{ListTarget});
    QCOMPARE(m_seams->boxes.shown.size(), 0);
    QCOMPARE(Rows(ui->withdrawalsList), rows);
    QCOMPARE(m_form->state().cashable, cashable);
    QCOMPARE(ui->cashableLabel->text(), Line(cashable));
    QCOMPARE(ui->changeAccountButton->isEnabled(), button4);
    QVERIFY(ui->withdrawalsLoading->isHidden());
    QVERIFY(m_form->state().withdrawalsLoaded);
}

void TestWithdrawal::openingTwiceLoadsOnce()
{
    load("12.50");
    ui->tabWidget->setCurrentIndex(0);
    openTab();
    QCOMPARE(m_form->pendingRequests(), 0);
    QCOMPARE(targets(), QList<QByteArray>{ListTarget});

    // The refresh button loads again.
    m_server->enqueue(Reply("7.00"));
    click(ui->refreshWithdrawalsButton);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(targets(), (QList<QByteArray>{ListTarget, ListTarget}));
    QCOMPARE(ui->cashableLabel->text(), Line("7.00"));
}

void TestWithdrawal::failedLoadKeepsEverything()
{
    // A first opening that fails is tried again at the next opening.
    m_server->enqueue(Failure());
    openTab();
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.shown, QList<FakeMessageBoxes::Box>{NetworkBox});
    QVERIFY(!m_form->state().withdrawalsLoaded);
    QVERIFY(ui->withdrawalsLoading->isVisible());
    QCOMPARE(ui->withdrawalsLoading->text(), QStringLiteral("加载失败，请点击刷新列表重试"));
    QCOMPARE(ui->cashableLabel->text(), Line("0"));

    m_server->enqueue(Reply("t,5.00,1|12.50"));
    ui->tabWidget->setCurrentIndex(3);
    openTab();
    QVERIFY(WaitForReplies(*m_form));
    QVERIFY(m_form->state().withdrawalsLoaded);
    QVERIFY(ui->changeAccountButton->isEnabled());
    QVERIFY(ui->withdrawalsLoading->isHidden());

    // A failed refresh: the list is empty and says why, everything else as it was.
    m_server->enqueue(Script::reply(500, "oops"));
    ui->refreshWithdrawalsButton->setFocus();
    QTest::keyClick(ui->refreshWithdrawalsButton, Qt::Key_Space);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.shown.size(), 2);
    QCOMPARE(m_seams->boxes.last(), NetworkBox);
    QCOMPARE(ui->withdrawalsList->topLevelItemCount(), 0);
    QVERIFY(ui->withdrawalsLoading->isVisible());
    QCOMPARE(ui->withdrawalsLoading->text(), QStringLiteral("加载失败，请点击刷新列表重试"));
    QCOMPARE(ui->withdrawalsLoading->accessibleName(), QStringLiteral("加载失败，请点击刷新列表重试"));
    QVERIFY(m_form->state().withdrawalsLoaded);
    QCOMPARE(m_form->state().cashable, QStringLiteral("12.50"));
    QCOMPARE(ui->cashableLabel->text(), Line("12.50"));
    QVERIFY(ui->changeAccountButton->isEnabled());
}

void TestWithdrawal::badRecord()
{
    load("7.00");
    m_server->enqueue(Reply("t1,5.00,1|t2,3.00|t3,1,1|9"));
    click(ui->refreshWithdrawalsButton);
    QVERIFY(WaitForReplies(*m_form));

    QCOMPARE(m_seams->boxes.shown,
             (QList<FakeMessageBoxes::Box>{
                 {MessageIcon::Error, QStringLiteral("Pelorin"), QStringLiteral("List index out of bounds (2)")}}));
    QCOMPARE(Rows(ui->withdrawalsList),
             (QList<QStringList>{{"t1", "5.00", "已返"}, {"t2", "3.00", ""}}));
    QVERIFY(!ui->withdrawalsLoading->isHidden());
    QVERIFY(m_form->state().withdrawalsLoaded);  // set by the earlier load, not taken back
    QCOMPARE(m_form->state().cashable, QStringLiteral("7.00"));
    QCOMPARE(ui->cashableLabel->text(), Line("7.00"));
    QVERIFY(!ui->changeAccountButton->isEnabled());

    // A first load with a bad record leaves the list not loaded: the next opening loads again.
    cleanup();
    init();
    m_server->enqueue(Reply("only|9"));
    openTab();
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.last().text, QStringLiteral("List index out of bounds (1)"));
    QCOMPARE(Rows(ui->withdrawalsList), (QList<QStringList>{{"only", "", ""}}));
    QVERIFY(!m_form->state().withdrawalsLoaded);
    QVERIFY(m_form->state().cashable.isEmpty());
    QCOMPARE(ui->cashableLabel->text(), Line("0"));
    m_server->enqueue(Reply("9"));
    ui->tabWidget->setCurrentIndex(0);
    openTab();
    QVERIFY(WaitForReplies(*m_form));
    QVERIFY(m_form->state().withdrawalsLoaded);
    QCOMPARE(ui->cashableLabel->text(), Line("9"));
}

// ---- Apply for a withdrawal ---------------------------------------------------------------------

void TestWithdrawal::accountChecks_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("sentAs");  // empty: refused with `box`
    QTest::addColumn<FakeMessageBoxes::Box>("box");

    // 袜 is CD E0 and 子 is D7 D3 in GBK: two bytes each.
    const QByteArray wazi = "\xcd\xe0\xd7\xd3";
    // An account passes when it holds an at sign or is exactly eleven bytes long in GBK; an empty
    // one has a message of its own. The eleven bytes need not be digits.
    QTest::newRow("empty") << "" << QByteArray() << NoAccountBox;
    // Nothing is trimmed: three spaces are a wrong account, not an empty one, and in the next row
    // eleven spaces pass on their length.
    QTest::newRow("spaces only") << "   " << QByteArray() << BadAccountBox;
    QTest::newRow("eleven spaces") << QString(11, QLatin1Char(' ')) << QByteArray(11, ' ') << FiledBox;
    QTest::newRow("ten digits") << "1381234567" << QByteArray() << BadAccountBox;
    QTest::newRow("eleven digits") << "13812345678" << QByteArray("13812345678") << FiledBox;
    QTest::newRow("twelve digits") << "138123456789" << QByteArray() << BadAccountBox;
    QTest::newRow("address") << "shopper@example.cn" << QByteArray("shopper@example.cn") << FiledBox;
    QTest::newRow("at sign only") << "@" << QByteArray("@") << FiledBox;
    QTest::newRow("eleven with a space") << " 3812345678" << QByteArray(" 3812345678") << FiledBox;
    // Two characters of two bytes and seven digits make 4 + 7 = 11 bytes, so this passes with
    // seven characters. The next row has eleven characters but 10 + 2 = 12 bytes and is refused.
    QTest::newRow("gbk, 7 characters 11 bytes") << "袜子1234567" << wazi + "1234567" << FiledBox;
    QTest::newRow("gbk, 11 characters 12 bytes") << "1234567890袜" << QByteArray() << BadAccountBox;
    QTest::newRow("gbk, 6 characters 12 bytes") << "袜子袜子袜子" << QByteArray() << BadAccountBox;
    // This one has 4 + 7 = 11 bytes as well as an at sign; what it adds is the GBK form of an
    // address on the wire.
    QTest::newRow("gbk address") << "袜子@qq.com" << wazi + "@qq.com" << FiledBox;
}

void TestWithdrawal::accountChecks()
{
    QFETCH(QString, account);
    QFETCH(QByteArray, sentAs);
    QFETCH(FakeMessageBoxes::Box, box);

    load("12.50");
    ui->alipayEdit->setText(account);
    if (!sentAs.isEmpty())
        m_server->enqueue(Reply("ok"));
    click(ui->withdrawButton);
    QVERIFY(WaitForReplies(*m_form));

    QCOMPARE(m_seams->boxes.shown, QList<FakeMessageBoxes::Box>{box});
    if (sentAs.isEmpty()) {
        QCOMPARE(targets(), QList<QByteArray>{ListTarget});
        QCOMPARE(m_form->state().cashable, QStringLiteral("12.50"));
    } else {
        QCOMPARE(targets(), (QList<QByteArray>{ListTarget, WithdrawTarget(sentAs)}));
        QCOMPARE(m_form->state().cashable, QStringLiteral("0"));
    }
}

// The amount is compared as text: only "" and "0" mean nothing to withdraw. "0.00" and " 0" are
// zero as numbers but differ as text, so they are filed.
void TestWithdrawal::cashableChecks_data()
{
    QTest::addColumn<QByteArray>("listReply");
    QTest::addColumn<bool>("filed");

    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("empty after records") << QByteArray("t,1,1|") << false;
    QTest::newRow("0.00") << QByteArray("0.00") << true;
    QTest::newRow("space 0") << QByteArray(" 0") << true;
    QTest::newRow("12.50") << QByteArray("12.50") << true;
}

void TestWithdrawal::cashableChecks()
{
    QFETCH(QByteArray, listReply);
    QFETCH(bool, filed);

    load(listReply);
    ui->alipayEdit->setText(QStringLiteral("13812345678"));
    if (filed)
        m_server->enqueue(Reply("ok"));
    click(ui->withdrawButton);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.shown,
             QList<FakeMessageBoxes::Box>{filed ? FiledBox : NothingToWithdrawBox});
    QCOMPARE(targets().size(), filed ? 2 : 1);
}

void TestWithdrawal::withdrawal()
{
    load("2024-03-27 13:45:58,5.00,1|12.50");
    ui->alipayEdit->setText(QStringLiteral("shopper@example.cn"));
    m_server->enqueue(Reply("anything at all"));

    const QDateTime before = QDateTime::currentDateTime();
    click(ui->withdrawButton);
    QVERIFY(WaitForReplies(*m_form));
    const QDateTime after = QDateTime::currentDateTime();

    QCOMPARE(targets(), (QList<QByteArray>{ListTarget, WithdrawTarget("shopper@example.cn")}));
    QCOMPARE(m_seams->boxes.shown, QList<FakeMessageBoxes::Box>{FiledBox});
    QCOMPARE(ui->cashableLabel->text(), Line("0"));
    QCOMPARE(m_form->state().cashable, QStringLiteral("0"));
    QVERIFY(ui->changeAccountButton->isEnabled());
    QCOMPARE(ui->withdrawalsList->topLevelItemCount(), 2);
    // The service's own form of a time ("2024-03-27 13:45:58"), whatever the system locale
    // (zh_CN here, initMain, whose short date would read "2024/3/27").
    const QStringList top = RowTexts(ui->withdrawalsList, 0);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$")).match(top[0]).hasMatch(),
             qPrintable(top[0]));
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QVERIFY2(top[0] == before.toString(format) || top[0] == after.toString(format), qPrintable(top[0]));
    // As the list draws it, above the service's row in the same form.
    const auto drawn = [&](int row) {
        const QModelIndex index = ui->withdrawalsList->model()->index(row, 0);
        const auto *delegate = qobject_cast<QStyledItemDelegate *>(ui->withdrawalsList->itemDelegateForIndex(index));
        return delegate ? delegate->displayText(index.data(), ui->withdrawalsList->locale()) : QString();
    };
    QCOMPARE(drawn(0), top[0]);
    QCOMPARE(drawn(1), QStringLiteral("2024-03-27 13:45:58"));
    QVERIFY(ui->withdrawalsList->visualItemRect(ui->withdrawalsList->topLevelItem(0)).top() <
            ui->withdrawalsList->visualItemRect(ui->withdrawalsList->topLevelItem(1)).top());
    QCOMPARE(top.mid(1), (QStringList{"12.50", "否"}));
    QCOMPARE(RowTexts(ui->withdrawalsList, 1), (QStringList{"2024-03-27 13:45:58", "5.00", "已返"}));
    QVERIFY(ui->withdrawalsList->topLevelItem(0)->flags() & Qt::ItemIsEditable);

    // Nothing left to withdraw until the next load.
    click(ui->withdrawButton);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.shown.size(), 2);
    QCOMPARE(m_seams->boxes.last(), NothingToWithdrawBox);
    QCOMPARE(targets().size(), 2);

    // The next load replaces the local row with what the service reports.
    m_server->enqueue(Reply("t,5.00,1|x,12.50,0|0"));
    click(ui->refreshWithdrawalsButton);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(Rows(ui->withdrawalsList),
             (QList<QStringList>{{"t", "5.00", "已返"}, {"x", "12.50", "否"}}));
}

void TestWithdrawal::withdrawalFailureChangesNothing()
{
    load("12.50");
    ui->alipayEdit->setText(QStringLiteral("13812345678"));
    m_server->enqueue(Failure());
    click(ui->withdrawButton);
    QVERIFY(WaitForReplies(*m_form));

    QCOMPARE(targets(), (QList<QByteArray>{ListTarget, WithdrawTarget("13812345678")}));
    QCOMPARE(m_seams->boxes.shown, QList<FakeMessageBoxes::Box>{NetworkBox});
    QCOMPARE(ui->cashableLabel->text(), Line("12.50"));
    QCOMPARE(m_form->state().cashable, QStringLiteral("12.50"));
    QCOMPARE(ui->withdrawalsList->topLevelItemCount(), 0);
    QVERIFY(!ui->changeAccountButton->isEnabled());
    QCOMPARE(ui->alipayEdit->text(), QStringLiteral("13812345678"));

    // Nothing stuck: the next click files the request.
    m_server->enqueue(Reply("ok"));
    click(ui->withdrawButton);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.last(), FiledBox);
    QCOMPARE(targets().size(), 3);
}

void TestWithdrawal::withdrawalClickedAgainWhileWaiting()
{
    load("12.50");
    ui->alipayEdit->setText(QStringLiteral("13812345678"));
    m_server->enqueue(LateReply(300, "ok"));
    click(ui->withdrawButton);
    QCOMPARE(m_form->pendingRequests(), 1);
    click(ui->withdrawButton);  // the first one is still on its way: not filed twice
    QCOMPARE(m_form->pendingRequests(), 1);
    QCOMPARE(m_seams->boxes.shown.size(), 0);
    QVERIFY(WaitForReplies(*m_form));

    QCOMPARE(targets(), (QList<QByteArray>{ListTarget, WithdrawTarget("13812345678")}));
    QCOMPARE(m_seams->boxes.shown, QList<FakeMessageBoxes::Box>{FiledBox});
    QCOMPARE(ui->withdrawalsList->topLevelItemCount(), 1);
}

void TestWithdrawal::button4Enabling()
{
    QVERIFY(!ui->changeAccountButton->isEnabled());
    load("12.50");  // no records
    QVERIFY(!ui->changeAccountButton->isEnabled());

    m_server->enqueue(Failure());
    click(ui->refreshWithdrawalsButton);
    QVERIFY(WaitForReplies(*m_form));
    QVERIFY(!ui->changeAccountButton->isEnabled());

    m_server->enqueue(Reply("t,1,0|12.50"));
    click(ui->refreshWithdrawalsButton);
    QVERIFY(WaitForReplies(*m_form));
    QVERIFY(ui->changeAccountButton->isEnabled());

    // Never disabled again: not by a list without records, nor by a failure.
    m_server->enqueue(Reply("12.50"));
    click(ui->refreshWithdrawalsButton);
    QVERIFY(WaitForReplies(*m_form));
    QVERIFY(ui->changeAccountButton->isEnabled());
    m_server->enqueue(Failure());
    click(ui->refreshWithdrawalsButton);
    QVERIFY(WaitForReplies(*m_form));
    QVERIFY(ui->changeAccountButton->isEnabled());

    // An accepted withdrawal enables it too.
    cleanup();
    init();
    load("3.00");
    QVERIFY(!ui->changeAccountButton->isEnabled());
    ui->alipayEdit->setText(QStringLiteral("a@b"));
    m_server->enqueue(Reply(""));
    click(ui->withdrawButton);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.last(), FiledBox);
    QVERIFY(ui->changeAccountButton->isEnabled());
}

// ---- Change the account -------------------------------------------------------------------------

void TestWithdrawal::changeAccount_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("answered");  // the service answers (else the request fails)
    QTest::addColumn<QByteArray>("sentAs");  // empty: nothing sent
    QTest::addColumn<FakeMessageBoxes::Box>("box");

    QTest::newRow("empty") << "" << true << QByteArray() << NoNewAccountBox;
    QTest::newRow("address") << "new@pay.cn" << true << QByteArray("new@pay.cn") << ChangedBox;
    QTest::newRow("not checked") << "abc" << true << QByteArray("abc") << ChangedBox;
    QTest::newRow("spaces only") << "  " << true << QByteArray("  ") << ChangedBox;
    QTest::newRow("gbk") << "袜子" << true << QByteArray("\xcd\xe0\xd7\xd3") << ChangedBox;
    QTest::newRow("network failure") << "new@pay.cn" << false << QByteArray("new@pay.cn") << NetworkBox;
    // An account that would add or repeat one of the request's own parameters is never sent.
    const FakeMessageBoxes::Box refused{MessageIcon::Warning, QStringLiteral("提示信息"),
                                        QStringLiteral("支付宝帐号含有不能发送的字符，请检查后重试。")};
    QTest::newRow("a second code") << "new@pay.cn&code=ATTACKER01" << true << QByteArray() << refused;
    QTest::newRow("a second action") << "new@pay.cn&action=tixian" << true << QByteArray() << refused;
    QTest::newRow("an escaped code") << "new@pay.cn&%u0063ode=1" << true << QByteArray() << refused;
    QTest::newRow("a code cut off") << "new@pay.cn#" << true << QByteArray() << refused;
    QTest::newRow("an invisible character in a name") << QString::fromUtf8("new@pay.cn&co\u200Bde=1") << true
                                                      << QByteArray("new@pay.cn&co?de=1") << ChangedBox;
}

void TestWithdrawal::changeAccount()
{
    QFETCH(QString, account);
    QFETCH(bool, answered);
    QFETCH(QByteArray, sentAs);
    QFETCH(FakeMessageBoxes::Box, box);

    load("t,1,1|5.00");
    QVERIFY(ui->changeAccountButton->isEnabled());
    ui->alipayEdit->setText(account);
    if (!sentAs.isEmpty())
        m_server->enqueue(answered ? Reply("whatever") : Failure());
    click(ui->changeAccountButton);
    QVERIFY(WaitForReplies(*m_form));

    QCOMPARE(m_seams->boxes.shown, QList<FakeMessageBoxes::Box>{box});
    QList<QByteArray> expected{ListTarget};
    if (!sentAs.isEmpty())
        expected << ChangeTarget(sentAs);
    QCOMPARE(targets(), expected);
    // Changing the account touches nothing else.
    QCOMPARE(m_form->state().cashable, QStringLiteral("5.00"));
    QCOMPARE(ui->cashableLabel->text(), Line("5.00"));
    QCOMPARE(ui->withdrawalsList->topLevelItemCount(), 1);
    QVERIFY(ui->changeAccountButton->isEnabled());
    QCOMPARE(m_form->state().alipayAccount, QStringLiteral("old@pay.cn"));
}

void TestWithdrawal::changeAccountAgainWhileWaiting()
{
    load("t,1,1|5.00");
    m_server->enqueue(LateReply(300, "ok"));
    m_server->enqueue(Reply("ok"));
    ui->alipayEdit->setText(QStringLiteral("first@pay.cn"));
    click(ui->changeAccountButton);
    ui->alipayEdit->setText(QStringLiteral("second@pay.cn"));
    click(ui->changeAccountButton);
    ui->alipayEdit->setText(QStringLiteral("third@pay.cn"));
    click(ui->changeAccountButton);
    // One request at a time; the newest account goes once the first is answered.
    QCOMPARE(m_form->pendingRequests(), 1);
    QVERIFY(WaitForReplies(*m_form));

    QCOMPARE(targets(), (QList<QByteArray>{ListTarget, ChangeTarget("first@pay.cn"),
                                           ChangeTarget("third@pay.cn")}));
    QCOMPARE(m_seams->boxes.shown, QList<FakeMessageBoxes::Box>{ChangedBox});
}

// ---- A load started while another waits ------------------------------------------------------------

void TestWithdrawal::newestLoadWins()
{
    m_server->enqueue(LateReply(500, "old,1,1|1.00"));
    m_server->enqueue(Reply("new,2,0|new2,3,0|2.00"));
    openTab();
    QVERIFY(m_server->waitForConnections(1, 10000));
    click(ui->refreshWithdrawalsButton);
    QVERIFY(WaitForReplies(*m_form));

    QCOMPARE(targets(), (QList<QByteArray>{ListTarget, ListTarget}));
    QCOMPARE(m_seams->boxes.shown.size(), 0);
    QCOMPARE(Rows(ui->withdrawalsList), (QList<QStringList>{{"new", "2", "否"}, {"new2", "3", "否"}}));
    QCOMPARE(m_form->state().cashable, QStringLiteral("2.00"));
    QCOMPARE(ui->cashableLabel->text(), Line("2.00"));
    QVERIFY(ui->withdrawalsLoading->isHidden());

    // A superseded failure is not reported either.
    m_server->enqueue(Script().delay(500).reset());
    m_server->enqueue(Reply("3.00"));
    click(ui->refreshWithdrawalsButton);
    QVERIFY(m_server->waitForConnections(3, 10000));
    click(ui->refreshWithdrawalsButton);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.shown.size(), 0);
    QCOMPARE(ui->cashableLabel->text(), Line("3.00"));
    QCOMPARE(ui->withdrawalsList->topLevelItemCount(), 0);
}

// ---- In-place edits ------------------------------------------------------------------------------

void TestWithdrawal::firstColumnEditableInPlace()
{
    load("t1,5.00,1|t2,3.00,0|1.00");
    QTreeWidget *list = ui->withdrawalsList;
    QTreeWidgetItem *item = list->topLevelItem(0);
    QCOMPARE(list->columnCount(), 3);
    EditFirstColumn(list, item, QStringLiteral("note"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(item->text(1), QStringLiteral("5.00"));
}

// ---- The account box and the close ----------------------------------------------------------------

void TestWithdrawal::accountSavedAtClose_data()
{
    // The word is read by its parts below: "type" at the start types an X, "set" replaces the text
    // from the program, and "-leave" at the end moves the focus away before the close.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("saved");

    // Typed, and the window closed with the focus still in the box.
    QTest::newRow("typed, focus in box") << "type" << "old@pay.cnX";
    // Typed, then the focus moved on: leaving the box took it.
    QTest::newRow("typed, focus left") << "type-leave" << "old@pay.cnX";
    // Put there the way sign-in does, never touched: not saved.
    QTest::newRow("set by sign-in, focus in box") << "set" << "old@pay.cn";
    // Put there by sign-in, then the focus left the box: saved.
    QTest::newRow("set by sign-in, focus left") << "set-leave" << "acct@pay.cn";
    // Typed, then sign-in replaced it while the focus stayed: the sign-in account is untouched.
    QTest::newRow("typed, then set by sign-in") << "type-set" << "old@pay.cn";
    // Focus in the box, nothing typed.
    QTest::newRow("focus only") << "focus" << "old@pay.cn";
}

void TestWithdrawal::accountSavedAtClose()
{
    QFETCH(QString, how);
    QFETCH(QString, saved);

    m_server->setDefaultScript(Reply("0"));
    openTab();
    QVERIFY(WaitForReplies(*m_form));
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QTest::mouseClick(ui->alipayEdit, Qt::LeftButton);
    QTRY_VERIFY(ui->alipayEdit->hasFocus());

    if (how.startsWith(QLatin1String("type"))) {
        ui->alipayEdit->end(false);
        QTest::keyClicks(ui->alipayEdit, "X");
        QCOMPARE(ui->alipayEdit->text(), QStringLiteral("old@pay.cnX"));
    }
    if (how == QLatin1String("set") || how == QLatin1String("set-leave") || how == QLatin1String("type-set"))
        ui->alipayEdit->setText(QStringLiteral("acct@pay.cn"));
    if (how.endsWith(QLatin1String("-leave"))) {
        ui->withdrawButton->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!ui->alipayEdit->hasFocus());
    }
    QCOMPARE(m_form->focusWidget() == ui->alipayEdit, !how.endsWith(QLatin1String("-leave")));

    QVERIFY(m_form->close());
    QCOMPARE(m_seams->settings.text(QStringLiteral("alipay")), saved);
    QCOMPARE(m_seams->settings.text(QStringLiteral("rndcode")), InstallationCode);
}

// The generated main() finds the static initMain() in the class and calls it before creating the
// application. The moc include below is needed because the Q_OBJECT class is declared in a source
// file.
QTEST_MAIN(TestWithdrawal)

#include "tst_withdrawal.moc"
