// The main window's layout and frame: controls, initial states, fonts, tab order, the account
// indicator, and the two dialog layouts.
#include "windowtests.h"
#include "controls.h"
#include "ui_login.h"
#include "ui_reg.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The red of the hints: dark enough to read on the windows' light face (4.5 to 1 and more).
const QColor HintRed(0xcc, 0x00, 0x00);

// What a control shows as its caption, whatever its kind.
QString CaptionOf(QWidget *w)
{
    // The kinds are tried in turn and the first match decides. QAbstractButton stands for push
    // buttons and other button kinds alike. A label that holds a picture, such as Image1, has an
    // empty text, which is what its row in initialState_data() expects.
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text();
    if (auto *group = qobject_cast<QGroupBox *>(w))
        return group->title();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    // A tree has no caption of its own, so its column headers are joined into one string.
    // ListView1 gives "宝贝名称|可返比例|可返现金|是否已返", and a single comparison then covers the number, the
    // order and the wording of the columns.
    if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
        QStringList headers;
        for (int i = 0; i < tree->columnCount(); ++i)
            headers << tree->headerItem()->text(i);
        return headers.join(QLatin1Char('|'));
    }
    // Qt leaves the window title empty unless it is set. A new kind of control with a visible
    // caption therefore needs its own branch above, or its caption will be compared as an empty
    // string.
    return w->windowTitle();
}

// The focusable widgets of `top` in focus-chain order, from `first`.
QList<QWidget *> FocusOrder(QWidget *first)
{
    // Qt links the widgets of a window into a ring, so the walk ends when it is back at `first`.
    // Hidden and disabled widgets are listed too, because the focus policy is the one thing looked
    // at.
    QList<QWidget *> order;
    QWidget *w = first;
    // The test comes after the body because w equals `first` at the start; a plain while loop
    // would stop at once and return an empty list.
    do {
        // StrongFocus and WheelFocus contain the TabFocus bit and pass, while ClickFocus and
        // NoFocus do not. This drops labels and other passive widgets that also sit in the ring.
        if (w->focusPolicy() & Qt::TabFocus)
            order << w;
        w = w->nextInFocusChain();
    } while (w != first);
    return order;
}

// The nearest ancestor that is shown on its own (a tab page or the window).
QWidget *PageOf(QWidget *w)
{
    // The climb starts at the parent, so a page is not taken for its own page. A control inside a
    // group box passes the group and stops at its TabSheet; one in the bottom row goes on to the
    // window. The tab pages must keep names that begin with TabSheet for this to work.
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (p->objectName().startsWith(QLatin1String("TabSheet")) || p->isWindow())
            return p;
    // Reached only when w has no parent, since a parent chain ends in a window; window() then
    // returns w itself.
    return w->window();
}

}  // namespace

// Qt Test runs initTestCase() once, and init() and cleanup() around each test function and around
// each data row. A test may therefore change the window freely, as the next row gets a new one,
// but the server is shared by the whole run.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void window();
    void initialState_data();
    void initialState();
    void geometry_data();
    void geometry();
    void fonts_data();
    void fonts();
    void links_data();
    void links();
    void tabOrder();
    void listColumns();
    void panelsLieOverLists();
    void banner();
    void noDefaultButton();
    void signedInAndOut();
    void tabChangeReachesTheFeatures();
    void loginDialogLayout();
    void regDialogLayout();

private:
    // Declared before m_form because the window is built on these seams. Members are destroyed in
    // reverse order, so the window goes first even if cleanup() has not run.
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<TForm1> m_form;
    ScriptServer m_server;
};

void TestMainWindow::initTestCase()
{
    // Fonts are set up before the first window exists, so that the windows made in init() start
    // from the application default that fonts() measures.
    InstallFontSubstitutions();
    QApplication::setFont(ApplicationDefaultFont());
    // A failure here makes Qt Test skip the test functions, so none of them runs against a server
    // that did not start.
    QVERIFY(m_server.start());
}

void TestMainWindow::init()
{
    // The order matters: the seams must exist before the window, and the rndcode setting is stored
    // before the window is built. signedInAndOut() later expects to find this same value in
    // state().rndcode.
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), QStringLiteral("000111222333"));
    m_form = ShownWindow(*m_seams, m_server.hostPort());
    QVERIFY(m_form);
}

void TestMainWindow::cleanup()
{
    // The window is destroyed before the seams it was built on; the other way round it would be
    // left with references to deleted objects.
    m_form.reset();
    m_seams.reset();
}

void TestMainWindow::window()
{
    TForm1 &form = *m_form;
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Pelorin V1.5"));
    // Equal minimum and maximum sizes are what keep the window from being resized, so the three
    // sizes must change together. The missing maximize button below belongs to the same rule.
    QCOMPARE(form.size(), QSize(619, 556));
    QCOMPARE(form.minimumSize(), QSize(619, 556));
    QCOMPARE(form.maximumSize(), QSize(619, 556));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(Controls(form).PageControl1->currentIndex(), 0);
    QCOMPARE(Controls(form).PageControl1->count(), 4);
    const QStringList titles = {QStringLiteral("选择要购买的淘宝宝贝"), QStringLiteral("查看已购买的返款宝贝"),
                                QStringLiteral("提取返款现金到支付宝"), QStringLiteral("直接搜可返款的")};
    // Indexes count from 0 and object names from 1, so index 0 is TabSheet1 and index 3 is
    // TabSheet4. The count was compared with 4 above, and QCOMPARE leaves the function on a
    // mismatch, so widget(i) is valid here.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(Controls(form).PageControl1->tabText(i), titles[i]);
        QCOMPARE(Controls(form).PageControl1->widget(i)->objectName(), QStringLiteral("TabSheet%1").arg(i + 1));
    }
    // Tabs 150 by 20.
    QCOMPARE(Controls(form).PageControl1->tabBar()->tabRect(0).size(), QSize(150, 20));
    // State fields at start.
    QCOMPARE(form.state().buyurl, QString());
    QCOMPARE(form.state().cashable, QString());
    QVERIFY(!form.state().listloaded);
    QVERIFY(!form.state().txloaded);
    // The page fields start at 0 although lblpageinfo already reads page 1 of 1, as its row in
    // initialState_data() shows. The opening label is thus not a plain print of these fields.
    QCOMPARE(form.state().curpage, 0);
    QCOMPARE(form.state().pagecount, 0);
    QCOMPARE(form.state().reccount, 0);
}

void TestMainWindow::initialState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("caption");
    // The name serves twice, as the row's tag in the test output and as the object name to look
    // up, so it must be unique and plain Latin-1. The caption is passed as a QString because it
    // holds Chinese text.
    const auto row = [](const char *name, bool visible, bool enabled, const QString &caption) {
        QTest::newRow(name) << QString::fromLatin1(name) << visible << enabled << caption;
    };
    // Tab 1
    row("GroupBox2", true, true, QStringLiteral("先选宝贝"));
    row("Label1", true, true, QStringLiteral("请粘贴您要购买的宝贝地址："));
    row("bburl", true, true, QString());
    row("Button1", true, true, QStringLiteral("看看能省多少钱"));
    row("GroupBox1", true, true, QStringLiteral("返款详情"));
    row("Label3", true, true, QStringLiteral("宝贝名称："));
    row("Label4", true, true, QStringLiteral("宝贝价格："));
    row("Label5", true, true, QStringLiteral("可    返："));
    row("Label6", true, true, QStringLiteral("可    省："));
    row("lblname", true, true, QString());
    row("lblprice", true, true, QString());
    row("lblf", true, true, QString());
    row("lbls", true, true, QString());
    row("Button3", true, false, QStringLiteral("点击使用返款链接购买"));
    // Tab 2
    row("Label11", true, true, QStringLiteral("温馨提示：您购买的宝贝只有最后确认收货后1小时才会在此显示，且只显示用本软件购买的可以返款的宝贝"));
    row("ListView1", true, true, QStringLiteral("宝贝名称|可返比例|可返现金|是否已返"));
    row("lblpageinfo", true, true, QStringLiteral("共0条记录，第1页，共1页"));
    row("btnprev", true, false, QStringLiteral("上一页"));
    row("btnnext", true, false, QStringLiteral("下一页"));
    // The waiting panels count as visible from the start, before a load has begun, because the tab
    // they lie on is not yet open.
    row("Panel1", true, true, QStringLiteral("正在读取您已经购买结束的宝贝列表，请稍候..."));
    row("btnrefresh", true, true, QStringLiteral("刷新列表"));
    // Tab 3
    row("GroupBox4", true, true, QStringLiteral("已返款记录"));
    row("ListView2", true, true, QStringLiteral("申请时间|提现金额|处理状态"));
    row("Panel2", true, true, QStringLiteral("正在读取您的返款申请列表，请稍候..."));
    row("btnrefresh2", true, true, QStringLiteral("刷新列表"));
    row("GroupBox3", true, true, QStringLiteral("买完返款"));
    row("Label2", true, true, QStringLiteral("您当前可提款：0元，请输入您的支付宝帐号："));
    row("Edit2", true, true, QString());
    row("Button2", true, true, QStringLiteral("申请提取返款"));
    row("Button4", true, false, QStringLiteral("修改支付宝帐号"));
    // Tab 4
    row("Label12", true, true, QStringLiteral("若您没有找到您要购买的宝贝有可返款的，可试着在此处直接搜索，此处搜索结果全部为可返款的"));
    row("Label14", true, true, QStringLiteral("搜索完查看宝贝详细页面的时候，可复制地址栏中的宝贝地址粘贴到要购买的宝贝地址处"));
    row("Label13", true, true, QStringLiteral("请输入您要搜索的可返款的宝贝名称："));
    row("bbsearch", true, true, QString());
    row("Button5", true, true, QStringLiteral("淘宝网搜索"));
    row("Button6", true, true, QStringLiteral("淘宝商城搜索"));
    // Bottom row
    row("Image1", true, true, QString());
    row("lblweb", true, true, QStringLiteral("访问网站"));
    row("lblly", true, true, QStringLiteral("问题反馈"));
    // The four signed-in labels start hidden while lbllogin and lblreg are shown. This is the same
    // state that ShowSignedOut() must restore in signedInAndOut(), so the two tests should be
    // changed together.
    row("lbluserinfo", false, true, QStringLiteral("用户名："));
    row("lbljf", false, true, QStringLiteral("积分："));
    row("lbljfhl", false, true, QStringLiteral("积分换礼"));
    row("lbllogin", true, true, QStringLiteral("登录"));
    row("lblexit", false, true, QStringLiteral("退出登录"));
    row("lblreg", true, true, QStringLiteral("注册"));
}

void TestMainWindow::initialState()
{
    QFETCH(QString, name);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(QString, caption);
    auto *w = m_form->findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    // Visibility is asked relative to the control's page. With the first tab open, plain
    // isVisible() would be false for everything on the other three tabs, whatever the control's
    // own setting.
    QCOMPARE(w->isVisibleTo(PageOf(w)), visible);
    // A widget also reports disabled when one of its ancestors is, so an expected true checks the
    // enclosing group box and page as well.
    QCOMPARE(w->isEnabled(), enabled);
    QCOMPARE(CaptionOf(w), caption);
}

void TestMainWindow::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    // Positions are relative to the parent widget. Moving a control to another parent changes its
    // numbers here even if it stays at the same place on the screen.
    const auto row = [](const char *name, int x, int y, int w, int h) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, w, h);
    };
    row("Image1", 19, 1, 580, 100);
    row("PageControl1", 8, 104, 605, 424);
    row("lblweb", 10, 536, 74, 13);
    row("lblly", 91, 536, 74, 13);
    row("lbluserinfo", 240, 536, 123, 13);
    row("lbljf", 372, 537, 72, 13);
    // The ranges overlap: lbljfhl covers x from 457 to 521 and lbllogin from 466 to 513, and
    // lblexit and lblreg share space in the same way. That works because the signed-in and
    // signed-out labels are not shown together.
    row("lbljfhl", 457, 536, 65, 13);
    row("lbllogin", 466, 538, 48, 13);
    row("lblexit", 529, 536, 70, 13);
    row("lblreg", 531, 537, 52, 13);
    row("GroupBox2", 7, 12, 582, 173);
    row("Label1", 44, 29, 260, 19);
    row("bburl", 42, 66, 492, 28);
    row("Button1", 180, 115, 216, 45);
    row("GroupBox1", 4, 195, 586, 199);
    row("Label4", 16, 61, 235, 13);
    row("Label5", 17, 92, 181, 13);
    row("Label6", 18, 119, 170, 13);
    row("Button3", 179, 136, 216, 45);
    row("Label11", 5, 8, 590, 13);
    row("ListView1", 2, 27, 588, 326);
    row("btnprev", 294, 364, 75, 25);
    row("btnnext", 407, 363, 75, 25);
    row("Panel1", 137, 151, 320, 56);
    row("btnrefresh", 512, 363, 75, 25);
    row("GroupBox4", 9, 7, 581, 197);
    row("ListView2", 11, 24, 559, 163);
    row("Panel2", 126, 92, 320, 56);
    row("btnrefresh2", 504, 3, 75, 25);
    row("GroupBox3", 3, 211, 586, 176);
    row("Label2", 44, 29, 526, 19);
    row("Edit2", 43, 66, 488, 28);
    row("Button2", 54, 115, 216, 45);
    row("Button4", 296, 115, 216, 45);
    row("Label12", 13, 15, 581, 13);
    row("Label14", 13, 36, 575, 13);
    row("Label13", 8, 79, 556, 19);
    row("bbsearch", 11, 120, 573, 28);
    row("Button5", 56, 167, 216, 45);
    row("Button6", 334, 168, 216, 45);
}

void TestMainWindow::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    auto *w = m_form->findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(w->geometry(), rect);
}

void TestMainWindow::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("red");
    const QString song = QStringLiteral("宋体"), kai = QStringLiteral("楷体_GB2312"),
                  ms = QStringLiteral("MS Sans Serif");
    // Red defaults to false, and that too is an expectation: fonts() compares the flag both ways,
    // so a label that turns red without being marked here fails.
    const auto row = [](const char *name, const QString &family, int pixels, bool red = false) {
        QTest::newRow(name) << QString::fromLatin1(name) << family << pixels << red;
    };
    row("Form1", ms, 11);
    row("GroupBox2", ms, 16);
    row("Label1", kai, 19);
    row("bburl", ms, 16);
    row("Button1", kai, 16);
    row("GroupBox1", ms, 16);
    row("Label3", song, 12);
    row("lblname", song, 12);
    row("lbls", song, 12);
    row("Button3", kai, 16);
    row("Label11", song, 12, true);
    row("lblpageinfo", song, 12);
    row("btnprev", ms, 11);
    row("GroupBox4", ms, 16);
    row("ListView2", ms, 11);
    row("Panel2", ms, 16);  // takes its group's font
    row("GroupBox3", ms, 16);
    row("Label2", kai, 19);
    row("Edit2", ms, 16);
    row("Button2", kai, 16);
    row("Button4", kai, 16);
    row("Label12", song, 12, true);
    row("Label14", song, 12, true);
    row("Label13", kai, 19);
    row("bbsearch", ms, 16);
    row("Button5", kai, 16);
    row("Button6", kai, 16);
    row("lbluserinfo", song, 12);
    row("lbljf", song, 12);
    row("lblweb", song, 12);
}

void TestMainWindow::fonts()
{
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(int, pixels);
    QFETCH(bool, red);
    // findChild() searches below the form and does not return the form itself, hence the special
    // case for Form1.
    QWidget *w = name == QLatin1String("Form1") ? m_form.get() : m_form->findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    // Style-sheet fonts and colours are applied when a widget is polished, which normally happens
    // when it is first shown. Controls on tabs that have not been opened need this call before
    // their font is read.
    w->ensurePolished();
    // family() gives the name that was asked for, not the font the system found for it, so the
    // comparison does not depend on which fonts are installed.
    QCOMPARE(w->font().family(), family);
    // pixelSize() is -1 for a font whose size was set in points, so this also requires that sizes
    // are given in pixels.
    QCOMPARE(w->font().pixelSize(), pixels);
    QCOMPARE(w->palette().color(QPalette::WindowText) == HintRed, red);
}

void TestMainWindow::links_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"lblweb", "lblly", "lbljfhl", "lbllogin", "lblexit", "lblreg"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestMainWindow::links()
{
    QFETCH(QString, name);
    // Looking for a LinkLabel checks the type as well: a plain QLabel of the same name is not
    // found and the test stops at the next line.
    auto *link = m_form->findChild<LinkLabel *>(name);
    QVERIFY2(link, qPrintable(name));
    link->ensurePolished();
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QVERIFY(link->font().underline());
    QCOMPARE(link->font().pixelSize(), 12);
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);

    // A click, and Space / Enter when it has the focus, emit clicked().
    link->show();
    // The counts add up over the test: the left click makes 1, the right click leaves it at 1, and
    // Space and Return bring it to 3. Two of the links, lbljfhl and lblexit, are hidden in a new
    // window, which is why the link is shown first.
    QSignalSpy spy(link, &LinkLabel::clicked);
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    QTest::mouseClick(link, Qt::RightButton);
    QCOMPARE(spy.size(), 1);
    QTest::keyClick(link, Qt::Key_Space);
    QTest::keyClick(link, Qt::Key_Return);
    QCOMPARE(spy.size(), 3);
}

void TestMainWindow::tabOrder()
{
    // The order of the focusable controls in the focus chain, per tab.
    const QStringList expected = {
        QStringLiteral("PageControl1"), QStringLiteral("Button3"), QStringLiteral("bburl"),
        QStringLiteral("Button1"), QStringLiteral("ListView1"), QStringLiteral("btnprev"),
        QStringLiteral("btnnext"), QStringLiteral("btnrefresh"), QStringLiteral("Edit2"),
        QStringLiteral("Button2"), QStringLiteral("Button4"), QStringLiteral("ListView2"),
        QStringLiteral("btnrefresh2"), QStringLiteral("bbsearch"), QStringLiteral("Button5"),
        QStringLiteral("Button6")};
    QStringList chain;
    QWidget *start = Controls(*m_form).PageControl1;
    QWidget *w = start;
    do {
        // The ring also holds the window, pages, labels and inner parts of the controls, so names
        // that are not expected are passed over, and a repeated name counts once. A new focusable
        // control is therefore checked only after it is added to the list above.
        if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != start);
    QCOMPARE(chain, expected);

    // Keyboard: Tab on the first tab goes Button3 → bburl → Button1 (Button3 is disabled at start).
    Controls(*m_form).Button3->setEnabled(true);
    // Qt gives no focus to a disabled widget, so setFocus() works here only because Button3 was
    // enabled first.
    Controls(*m_form).Button3->setFocus();
    QCOMPARE(QApplication::focusWidget(), Controls(*m_form).Button3);
    // The key goes to whichever control has the focus, as with a real keyboard. The comparison
    // after each step stops the test before a second Tab is sent from the wrong place.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Controls(*m_form).bburl);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Controls(*m_form).Button1);
}

void TestMainWindow::listColumns()
{
    // The widths add up to 560 and fit the list's 588 pixels; those of the second list make 510 of
    // 559. Wider columns would bring a horizontal scroll bar.
    const QList<int> purchased = {340, 80, 80, 60};
    for (int i = 0; i < purchased.size(); ++i)
        QCOMPARE(Controls(*m_form).ListView1->columnWidth(i), purchased[i]);
    const QList<int> withdrawals = {350, 80, 80};
    for (int i = 0; i < withdrawals.size(); ++i)
        QCOMPARE(Controls(*m_form).ListView2->columnWidth(i), withdrawals[i]);
    // Without root decoration the tree reserves no room for expand arrows, so its rows look like a
    // flat list.
    QVERIFY(!Controls(*m_form).ListView1->rootIsDecorated());
    QVERIFY(!Controls(*m_form).ListView2->rootIsDecorated());
}

void TestMainWindow::panelsLieOverLists()
{
    // Both widgets must have the same parent, as only siblings are ordered by this list. The order
    // matters because they overlap: Panel1 spans x 137 to 456 and y 151 to 206, inside ListView1's
    // 2 to 589 and 27 to 352, and would be covered if it came first.
    const auto above = [](QWidget *upper, QWidget *lower) {
        const QObjectList siblings = upper->parent()->children();
        return siblings.indexOf(upper) > siblings.indexOf(lower);  // later children paint on top
    };
    QVERIFY(above(Controls(*m_form).Panel1, Controls(*m_form).ListView1));
    QVERIFY(above(Controls(*m_form).Panel2, Controls(*m_form).ListView2));
    QVERIFY(above(Controls(*m_form).btnrefresh2, Controls(*m_form).GroupBox4));
}

void TestMainWindow::banner()
{
    const QPixmap banner = Controls(*m_form).Image1->pixmap();
    QVERIFY(!banner.isNull());
    // The size is compared in device-independent pixels, so the check holds on a high-resolution
    // screen too: a pixmap of 1160 by 200 with a pixel ratio of 2 still counts as 580 by 100.
    QCOMPARE(banner.deviceIndependentSize().toSize(), QSize(580, 100));
    const QImage large(QStringLiteral(":/banner@2x.gif"));
    QCOMPARE(large.size(), QSize(1160, 200));
    QCOMPARE(QImage(QStringLiteral(":/banner.gif")).size(), QSize(580, 100));
    // isNull() is true both for a resource that is absent and for one that cannot be decoded.
    QVERIFY(!QImage(QStringLiteral(":/pelorin.png")).isNull());
}

void TestMainWindow::noDefaultButton()
{
    // Enter in the address box starts no lookup.
    const QList<QPushButton *> buttons = m_form->findChildren<QPushButton *>();
    // The ten are Button1 to Button6, btnprev, btnnext, btnrefresh and btnrefresh2. Counting them
    // first keeps the loop from passing on an empty list; a new push button must raise the number.
    QCOMPARE(buttons.size(), 10);
    for (QPushButton *button : buttons) {
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
        // In a QDialog push buttons are autoDefault unless told otherwise, and Enter in a line
        // edit would then press one of them. Both properties must be off.
        QVERIFY2(!button->autoDefault(), qPrintable(button->objectName()));
    }
    Controls(*m_form).bburl->setText(QStringLiteral("http://item.taobao.com/item.htm?id=1"));
    Controls(*m_form).bburl->setFocus();
    QTest::keyClick(Controls(*m_form).bburl, Qt::Key_Return);
    QTest::keyClick(Controls(*m_form).bburl, Qt::Key_Enter);
    // Queued events are handled first, so a lookup started by a delayed signal would also show up
    // in the three checks that follow.
    QCoreApplication::processEvents();
    QCOMPARE(m_form->pendingRequests(), 0);
    QVERIFY(Controls(*m_form).Button1->isEnabled());
    QVERIFY(m_seams->boxes.shown.isEmpty());
}

void TestMainWindow::signedInAndOut()
{
    const MainControls ui(*m_form);
    // The spaces around the name are deliberate: the label must show the name as given, without
    // trimming.
    m_form->ShowSignedIn(QStringLiteral(" 张三 "), QStringLiteral("88"));
    QCOMPARE(ui.lbluserinfo->text(), QStringLiteral("用户名： 张三 "));
    QCOMPARE(ui.lbljf->text(), QStringLiteral("积分：88"));
    // The casts give the braced list one element type, which a range-for over it needs.
    // isVisible() can be used directly here because the bottom row lies on no tab and the window
    // is shown.
    for (QWidget *shown : {static_cast<QWidget *>(ui.lbluserinfo), static_cast<QWidget *>(ui.lbljf),
                           static_cast<QWidget *>(ui.lbljfhl), static_cast<QWidget *>(ui.lblexit)})
        QVERIFY2(shown->isVisible(), qPrintable(shown->objectName()));
    QVERIFY(!ui.lbllogin->isVisible());
    QVERIFY(!ui.lblreg->isVisible());

    m_form->ShowSignedOut();
    for (QWidget *hidden : {static_cast<QWidget *>(ui.lbluserinfo), static_cast<QWidget *>(ui.lbljf),
                            static_cast<QWidget *>(ui.lbljfhl), static_cast<QWidget *>(ui.lblexit)})
        QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));
    QVERIFY(ui.lbllogin->isVisible());
    QVERIFY(ui.lblreg->isVisible());
    // Sign-out changes nothing else.
    QCOMPARE(m_form->state().rndcode, QStringLiteral("000111222333"));
}

void TestMainWindow::tabChangeReachesTheFeatures()
{
    // The first and the fourth tab do nothing: no request, no box.
    Controls(*m_form).PageControl1->setCurrentIndex(3);
    // The detour over index 3 is needed, because setting the index that is already current emits
    // no change. The two moves cover both tabs.
    Controls(*m_form).PageControl1->setCurrentIndex(0);
    // Both numbers are checked so that a request still waiting in the window and one that has
    // already reached the server are each noticed.
    QCOMPARE(m_form->pendingRequests(), 0);
    QCOMPARE(m_server.connectionCount(), 0);
    QVERIFY(m_seams->boxes.shown.isEmpty());
}

void TestMainWindow::loginDialogLayout()
{
    // The generated layout is put on a bare QDialog, so this covers the form's properties and none
    // of the behaviour of the real login dialog. The dialog owns the controls; ui only points to
    // them.
    QDialog dialog;
    Ui::Tfrmlogin ui;
    ui.setupUi(&dialog);
    QCOMPARE(dialog.objectName(), QStringLiteral("frmlogin"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("用户登录"));
    QCOMPARE(dialog.minimumSize(), QSize(304, 168));
    QCOMPARE(dialog.maximumSize(), QSize(304, 168));
    QCOMPARE(ui.Label5->text(), QStringLiteral("登录后您可以在不同的电脑上获取您的返款信息"));
    QCOMPARE(ui.Label3->text(), QStringLiteral("只需在新电脑上登录一次，系统会自动记录您的购买"));
    QCOMPARE(ui.Label1->text(), QStringLiteral("用户名："));
    QCOMPARE(ui.Label2->text(), QStringLiteral("密  码："));
    QCOMPARE(ui.txtusername->geometry(), QRect(84, 54, 121, 21));
    QCOMPARE(ui.txtpassword->geometry(), QRect(84, 96, 121, 21));
    QCOMPARE(ui.txtusername->maxLength(), 30);
    QCOMPARE(ui.txtpassword->maxLength(), 30);
    QCOMPARE(ui.txtusername->echoMode(), QLineEdit::Normal);
    QCOMPARE(ui.txtpassword->echoMode(), QLineEdit::Password);
    QCOMPARE(ui.Button1->text(), QStringLiteral(" 登 录 "));
    QCOMPARE(ui.Button2->text(), QStringLiteral(" 关 闭 "));
    QCOMPARE(ui.Button1->geometry(), QRect(54, 130, 75, 25));
    QCOMPARE(ui.Button2->geometry(), QRect(177, 130, 75, 25));
    for (QPushButton *b : {ui.Button1, ui.Button2}) {
        QVERIFY(!b->isDefault());
        QVERIFY(!b->autoDefault());
    }
    // The inner parentheses keep the preprocessor from splitting the braced list at its commas. An
    // additional focusable control in the dialog makes the lists differ, as FocusOrder() filters
    // by focus policy and not by name.
    QCOMPARE(FocusOrder(ui.txtusername),
             (QList<QWidget *>{ui.txtusername, ui.txtpassword, ui.Button1, ui.Button2}));
    // This dialog is not shown, so the styles must be applied by hand before colour and font are
    // read.
    dialog.ensurePolished();
    ui.Label5->ensurePolished();
    QCOMPARE(ui.Label5->palette().color(QPalette::WindowText), HintRed);
    QCOMPARE(ui.Label5->font().pixelSize(), 12);
    QCOMPARE(dialog.font().pixelSize(), 11);
}

void TestMainWindow::regDialogLayout()
{
    QDialog dialog;
    Ui::Tfrmreg ui;
    ui.setupUi(&dialog);
    QCOMPARE(dialog.objectName(), QStringLiteral("frmreg"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("用户注册"));
    QCOMPARE(dialog.minimumSize(), QSize(303, 175));
    QCOMPARE(dialog.maximumSize(), QSize(303, 175));
    QCOMPARE(ui.Label5->text(), QStringLiteral("注册后您可以在不同的电脑上登录获取您的返款信息"));
    QCOMPARE(ui.Label1->text(), QStringLiteral("用 户 名："));
    QCOMPARE(ui.Label2->text(), QStringLiteral("密    码："));
    QCOMPARE(ui.Label3->text(), QStringLiteral("确认密码："));
    QCOMPARE(ui.txtusername->geometry(), QRect(80, 36, 121, 21));
    QCOMPARE(ui.txtpassword->geometry(), QRect(80, 70, 121, 21));
    QCOMPARE(ui.txtpassword1->geometry(), QRect(80, 101, 121, 21));
    QCOMPARE(ui.txtusername->maxLength(), 30);
    QCOMPARE(ui.txtpassword->maxLength(), 30);
    // With these limits a text of 31 characters is cut to 30 in txtpassword but kept whole in
    // txtpassword1.
    QCOMPARE(ui.txtpassword1->maxLength(), 32767);  // no limit of its own
    QCOMPARE(ui.txtpassword->echoMode(), QLineEdit::Password);
    QCOMPARE(ui.txtpassword1->echoMode(), QLineEdit::Password);
    QCOMPARE(ui.Button1->text(), QStringLiteral(" 注 册 "));
    QCOMPARE(ui.Button2->text(), QStringLiteral(" 关 闭 "));
    QCOMPARE(ui.Button1->geometry(), QRect(50, 138, 75, 25));
    QCOMPARE(ui.Button2->geometry(), QRect(173, 138, 75, 25));
    for (QPushButton *b : {ui.Button1, ui.Button2}) {
        QVERIFY(!b->isDefault());
        QVERIFY(!b->autoDefault());
    }
    QCOMPARE(FocusOrder(ui.txtusername),
             (QList<QWidget *>{ui.txtusername, ui.txtpassword, ui.txtpassword1, ui.Button1, ui.Button2}));
}

// The macro creates the application object before initTestCase() runs, which the font setup there
// needs. The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
