// The main window's layout and frame: controls, initial states, fonts, tab order, the account
// indicator, and the two dialog layouts.
#include "windowtests.h"
#include "controls.h"
#include "ui_signindialog.h"
#include "ui_signupdialog.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest>

using namespace pelorin;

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
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (p->objectName().endsWith(QLatin1String("Page")) || p->isWindow())
            return p;
    return w->window();
}

// Where the layout places `w`: in its group box, its tab page or else the window (the plain
// containers between, such as the bottom row's, do not count).
QRect PlacedRect(QWidget *w)
{
    QWidget *frame = w->parentWidget();
    while (!frame->isWindow() && !qobject_cast<QGroupBox *>(frame) &&
           !frame->objectName().endsWith(QLatin1String("Page")))
        frame = frame->parentWidget();
    return QRect(w->mapTo(frame, QPoint(0, 0)), w->size());
}

}  // namespace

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
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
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
    MainWindow &form = *m_form;
    QCOMPARE(form.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Pelorin V1.5"));
    QCOMPARE(form.size(), QSize(619, 556));
    QCOMPARE(form.minimumSize(), QSize(619, 556));
    QCOMPARE(form.maximumSize(), QSize(619, 556));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(Controls(form).tabWidget->currentIndex(), 0);
    QCOMPARE(Controls(form).tabWidget->count(), 4);
    const QStringList titles = {QStringLiteral("选择要购买的淘宝宝贝"), QStringLiteral("查看已购买的返款宝贝"),
                                QStringLiteral("提取返款现金到支付宝"), QStringLiteral("直接搜可返款的")};
    const QStringList pages = {QStringLiteral("lookupPage"), QStringLiteral("purchasesPage"),
                               QStringLiteral("withdrawalPage"), QStringLiteral("searchPage")};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(Controls(form).tabWidget->tabText(i), titles[i]);
        QCOMPARE(Controls(form).tabWidget->widget(i)->objectName(), pages[i]);
    }
    // Tabs 150 by 20.
    QCOMPARE(Controls(form).tabWidget->tabBar()->tabRect(0).size(), QSize(150, 20));
    // State fields at start.
    QCOMPARE(form.state().buyUrl, QString());
    QCOMPARE(form.state().cashable, QString());
    QVERIFY(!form.state().purchasesLoaded);
    QVERIFY(!form.state().withdrawalsLoaded);
    QCOMPARE(form.state().page, 0);
    QCOMPARE(form.state().pageCount, 0);
    QCOMPARE(form.state().recordCount, 0);
}

void TestMainWindow::initialState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("caption");
    const auto row = [](const char *name, bool visible, bool enabled, const QString &caption) {
        QTest::newRow(name) << QString::fromLatin1(name) << visible << enabled << caption;
    };
    // Tab 1
    row("itemGroupBox", true, true, QStringLiteral("先选宝贝"));
    row("addressLabel", true, true, QStringLiteral("请粘贴您要购买的宝贝地址："));
    row("addressEdit", true, true, QString());
    row("lookUpButton", true, true, QStringLiteral("看看能省多少钱"));
    row("rebateGroupBox", true, true, QStringLiteral("返款详情"));
    row("nameCaption", true, true, QStringLiteral("宝贝名称："));
    row("priceCaption", true, true, QStringLiteral("宝贝价格："));
    row("rateCaption", true, true, QStringLiteral("可    返："));
    row("savingCaption", true, true, QStringLiteral("可    省："));
    row("nameValue", true, true, QString());
    row("priceValue", true, true, QString());
    row("rateValue", true, true, QString());
    row("savingValue", true, true, QString());
    row("buyButton", true, false, QStringLiteral("点击使用返款链接购买"));
    // Tab 2
    row("purchasesHint", true, true, QStringLiteral("温馨提示：您购买的宝贝只有最后确认收货后1小时才会在此显示，且只显示用本软件购买的可以返款的宝贝"));
    row("purchasesList", true, true, QStringLiteral("宝贝名称|可返比例|可返现金|是否已返"));
    row("pageInfoLabel", true, true, QStringLiteral("共0条记录，第1页，共1页"));
    row("previousPageButton", true, false, QStringLiteral("上一页"));
    row("nextPageButton", true, false, QStringLiteral("下一页"));
    row("purchasesLoading", true, true, QStringLiteral("正在读取您已经购买结束的宝贝列表，请稍候..."));
    row("refreshPurchasesButton", true, true, QStringLiteral("刷新列表"));
    // Tab 3
    row("withdrawalsGroupBox", true, true, QStringLiteral("已返款记录"));
    row("withdrawalsList", true, true, QStringLiteral("申请时间|提现金额|处理状态"));
    row("withdrawalsLoading", true, true, QStringLiteral("正在读取您的返款申请列表，请稍候..."));
    row("refreshWithdrawalsButton", true, true, QStringLiteral("刷新列表"));
    row("withdrawGroupBox", true, true, QStringLiteral("买完返款"));
    row("cashableLabel", true, true, QStringLiteral("您当前可提款：0元，请输入您的支付宝帐号："));
    row("alipayEdit", true, true, QString());
    row("withdrawButton", true, true, QStringLiteral("申请提取返款"));
    row("changeAccountButton", true, false, QStringLiteral("修改支付宝帐号"));
    // Tab 4
    row("searchHint", true, true, QStringLiteral("若您没有找到您要购买的宝贝有可返款的，可试着在此处直接搜索，此处搜索结果全部为可返款的"));
    row("copyHint", true, true, QStringLiteral("搜索完查看宝贝详细页面的时候，可复制地址栏中的宝贝地址粘贴到要购买的宝贝地址处"));
    row("searchLabel", true, true, QStringLiteral("请输入您要搜索的可返款的宝贝名称："));
    row("searchEdit", true, true, QString());
    row("taobaoSearchButton", true, true, QStringLiteral("淘宝网搜索"));
    row("mallSearchButton", true, true, QStringLiteral("淘宝商城搜索"));
    // Bottom row
    row("bannerLabel", true, true, QString());
    row("homeLink", true, true, QStringLiteral("访问网站"));
    row("feedbackLink", true, true, QStringLiteral("问题反馈"));
    row("userNameLabel", false, true, QStringLiteral("用户名："));
    row("pointsLabel", false, true, QStringLiteral("积分："));
    row("giftsLink", false, true, QStringLiteral("积分换礼"));
    row("signInLink", true, true, QStringLiteral("登录"));
    row("signOutLink", false, true, QStringLiteral("退出登录"));
    row("signUpLink", true, true, QStringLiteral("注册"));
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
    const auto row = [](const char *name, int x, int y, int w, int h) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, w, h);
    };
    row("bannerLabel", 19, 1, 580, 100);
    row("tabWidget", 8, 104, 605, 424);
    row("homeLink", 10, 536, 74, 13);
    row("feedbackLink", 91, 536, 74, 13);
    row("userNameLabel", 240, 536, 123, 13);
    row("pointsLabel", 372, 537, 72, 13);
    row("giftsLink", 457, 536, 65, 13);
    row("signInLink", 466, 538, 48, 13);
    row("signOutLink", 529, 536, 70, 13);
    row("signUpLink", 531, 537, 52, 13);
    row("itemGroupBox", 7, 12, 582, 173);
    row("addressLabel", 44, 29, 260, 19);
    row("addressEdit", 42, 66, 492, 28);
    row("lookUpButton", 180, 115, 216, 45);
    row("rebateGroupBox", 4, 195, 586, 199);
    row("priceCaption", 16, 61, 235, 13);
    row("rateCaption", 17, 92, 181, 13);
    row("savingCaption", 18, 119, 170, 13);
    row("buyButton", 179, 136, 216, 45);
    row("purchasesHint", 5, 8, 590, 13);
    row("purchasesList", 2, 27, 588, 326);
    row("previousPageButton", 294, 364, 75, 25);
    row("nextPageButton", 407, 363, 75, 25);
    row("purchasesLoading", 137, 151, 320, 56);
    row("refreshPurchasesButton", 512, 363, 75, 25);
    row("withdrawalsGroupBox", 9, 7, 581, 197);
    row("withdrawalsList", 11, 24, 559, 163);
    row("withdrawalsLoading", 126, 92, 320, 56);
    row("refreshWithdrawalsButton", 504, 3, 75, 25);
    row("withdrawGroupBox", 3, 211, 586, 176);
    row("cashableLabel", 44, 29, 526, 19);
    row("alipayEdit", 43, 66, 488, 28);
    row("withdrawButton", 54, 115, 216, 45);
    row("changeAccountButton", 296, 115, 216, 45);
    row("searchHint", 13, 15, 581, 13);
    row("copyHint", 13, 36, 575, 13);
    row("searchLabel", 8, 79, 556, 19);
    row("searchEdit", 11, 120, 573, 28);
    row("taobaoSearchButton", 56, 167, 216, 45);
    row("mallSearchButton", 334, 168, 216, 45);
}

void TestMainWindow::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    auto *w = m_form->findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(PlacedRect(w), rect);
}

void TestMainWindow::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("red");
    const QString song = QStringLiteral("宋体"), kai = QStringLiteral("楷体_GB2312"),
                  ms = QStringLiteral("MS Sans Serif");
    const auto row = [](const char *name, const QString &family, int pixels, bool red = false) {
        QTest::newRow(name) << QString::fromLatin1(name) << family << pixels << red;
    };
    row("MainWindow", ms, 11);
    row("itemGroupBox", ms, 16);
    row("addressLabel", kai, 19);
    row("addressEdit", ms, 16);
    row("lookUpButton", kai, 16);
    row("rebateGroupBox", ms, 16);
    row("nameCaption", song, 12);
    row("nameValue", song, 12);
    row("savingValue", song, 12);
    row("buyButton", kai, 16);
    row("purchasesHint", song, 12, true);
    row("pageInfoLabel", song, 12);
    row("previousPageButton", ms, 11);
    row("withdrawalsGroupBox", ms, 16);
    row("withdrawalsList", ms, 11);
    row("withdrawalsLoading", ms, 16);  // takes its group's font
    row("withdrawGroupBox", ms, 16);
    row("cashableLabel", kai, 19);
    row("alipayEdit", ms, 16);
    row("withdrawButton", kai, 16);
    row("changeAccountButton", kai, 16);
    row("searchHint", song, 12, true);
    row("copyHint", song, 12, true);
    row("searchLabel", kai, 19);
    row("searchEdit", ms, 16);
    row("taobaoSearchButton", kai, 16);
    row("mallSearchButton", kai, 16);
    row("userNameLabel", song, 12);
    row("pointsLabel", song, 12);
    row("homeLink", song, 12);
}

void TestMainWindow::fonts()
{
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(int, pixels);
    QFETCH(bool, red);
    QWidget *w = name == QLatin1String("MainWindow") ? m_form.get() : m_form->findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    w->ensurePolished();
    QCOMPARE(w->font().family(), family);
    QCOMPARE(w->font().pixelSize(), pixels);
    QCOMPARE(w->palette().color(QPalette::WindowText) == HintRed, red);
}

void TestMainWindow::links_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"homeLink", "feedbackLink", "giftsLink", "signInLink", "signOutLink", "signUpLink"})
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
        QStringLiteral("tabWidget"), QStringLiteral("buyButton"), QStringLiteral("addressEdit"),
        QStringLiteral("lookUpButton"), QStringLiteral("purchasesList"), QStringLiteral("previousPageButton"),
        QStringLiteral("nextPageButton"), QStringLiteral("refreshPurchasesButton"), QStringLiteral("alipayEdit"),
        QStringLiteral("withdrawButton"), QStringLiteral("changeAccountButton"), QStringLiteral("withdrawalsList"),
        QStringLiteral("refreshWithdrawalsButton"), QStringLiteral("searchEdit"), QStringLiteral("taobaoSearchButton"),
        QStringLiteral("mallSearchButton")};
    QStringList chain;
    QWidget *start = Controls(*m_form).tabWidget;
    QWidget *w = start;
    do {
        if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != start);
    QCOMPARE(chain, expected);

    // Keyboard: Tab on the first tab goes buyButton → addressEdit → lookUpButton (buyButton is disabled at start).
    Controls(*m_form).buyButton->setEnabled(true);
    Controls(*m_form).buyButton->setFocus();
    QCOMPARE(QApplication::focusWidget(), Controls(*m_form).buyButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Controls(*m_form).addressEdit);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Controls(*m_form).lookUpButton);
}

void TestMainWindow::listColumns()
{
    const QList<int> purchased = {340, 80, 80, 60};
    for (int i = 0; i < purchased.size(); ++i)
        QCOMPARE(Controls(*m_form).purchasesList->columnWidth(i), purchased[i]);
    const QList<int> withdrawals = {350, 80, 80};
    for (int i = 0; i < withdrawals.size(); ++i)
        QCOMPARE(Controls(*m_form).withdrawalsList->columnWidth(i), withdrawals[i]);
    QVERIFY(!Controls(*m_form).purchasesList->rootIsDecorated());
    QVERIFY(!Controls(*m_form).withdrawalsList->rootIsDecorated());
}

void TestMainWindow::panelsLieOverLists()
{
    const auto above = [](QWidget *upper, QWidget *lower) {
        const QObjectList siblings = upper->parent()->children();
        return siblings.indexOf(upper) > siblings.indexOf(lower);  // later children paint on top
    };
    QVERIFY(above(Controls(*m_form).purchasesLoading, Controls(*m_form).purchasesList));
    QVERIFY(above(Controls(*m_form).withdrawalsLoading, Controls(*m_form).withdrawalsList));
    QVERIFY(above(Controls(*m_form).refreshWithdrawalsButton, Controls(*m_form).withdrawalsGroupBox));
}

void TestMainWindow::banner()
{
    const QPixmap banner = Controls(*m_form).bannerLabel->pixmap();
    QVERIFY(!banner.isNull());
    QCOMPARE(banner.deviceIndependentSize().toSize(), QSize(580, 100));
    const QImage large(QStringLiteral(":/banner@2x.gif"));
    QCOMPARE(large.size(), QSize(1160, 200));
    QCOMPARE(QImage(QStringLiteral(":/banner.gif")).size(), QSize(580, 100));
    QVERIFY(!QImage(QStringLiteral(":/pelorin.png")).isNull());
}

void TestMainWindow::noDefaultButton()
{
    // Enter in the address box starts no lookup.
    const QList<QPushButton *> buttons = m_form->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 10);
    for (QPushButton *button : buttons) {
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
        QVERIFY2(!button->autoDefault(), qPrintable(button->objectName()));
    }
    Controls(*m_form).addressEdit->setText(QStringLiteral("http://item.taobao.com/item.htm?id=1"));
    Controls(*m_form).addressEdit->setFocus();
    QTest::keyClick(Controls(*m_form).addressEdit, Qt::Key_Return);
    QTest::keyClick(Controls(*m_form).addressEdit, Qt::Key_Enter);
    QCoreApplication::processEvents();
    QCOMPARE(m_form->pendingRequests(), 0);
    QVERIFY(Controls(*m_form).lookUpButton->isEnabled());
    QVERIFY(m_seams->boxes.shown.isEmpty());
}

void TestMainWindow::signedInAndOut()
{
    const MainControls ui(*m_form);
    m_form->accountBar()->showSignedIn(QStringLiteral(" 张三 "), QStringLiteral("88"));
    QCOMPARE(ui.userNameLabel->text(), QStringLiteral("用户名： 张三 "));
    QCOMPARE(ui.pointsLabel->text(), QStringLiteral("积分：88"));
    for (QWidget *shown : {static_cast<QWidget *>(ui.userNameLabel), static_cast<QWidget *>(ui.pointsLabel),
                           static_cast<QWidget *>(ui.giftsLink), static_cast<QWidget *>(ui.signOutLink)})
        QVERIFY2(shown->isVisible(), qPrintable(shown->objectName()));
    QVERIFY(!ui.signInLink->isVisible());
    QVERIFY(!ui.signUpLink->isVisible());

    m_form->accountBar()->showSignedOut();
    for (QWidget *hidden : {static_cast<QWidget *>(ui.userNameLabel), static_cast<QWidget *>(ui.pointsLabel),
                            static_cast<QWidget *>(ui.giftsLink), static_cast<QWidget *>(ui.signOutLink)})
        QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));
    QVERIFY(ui.signInLink->isVisible());
    QVERIFY(ui.signUpLink->isVisible());
    // Sign-out changes nothing else.
    QCOMPARE(m_form->state().installationCode, QStringLiteral("000111222333"));
}

void TestMainWindow::tabChangeReachesTheFeatures()
{
    // The first and the fourth tab do nothing: no request, no box.
    Controls(*m_form).tabWidget->setCurrentIndex(3);
    Controls(*m_form).tabWidget->setCurrentIndex(0);
    QCOMPARE(m_form->pendingRequests(), 0);
    QCOMPARE(m_server.connectionCount(), 0);
    QVERIFY(m_seams->boxes.shown.isEmpty());
}

void TestMainWindow::loginDialogLayout()
{
    QDialog dialog;
    Ui::SignInDialog ui;
    ui.setupUi(&dialog);
    QCOMPARE(dialog.objectName(), QStringLiteral("SignInDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("用户登录"));
    QCOMPARE(dialog.minimumSize(), QSize(304, 168));
    QCOMPARE(dialog.maximumSize(), QSize(304, 168));
    QCOMPARE(ui.introLabel->text(), QStringLiteral("登录后您可以在不同的电脑上获取您的返款信息"));
    QCOMPARE(ui.introNoteLabel->text(), QStringLiteral("只需在新电脑上登录一次，系统会自动记录您的购买"));
    QCOMPARE(ui.userNameLabel->text(), QStringLiteral("用户名："));
    QCOMPARE(ui.passwordLabel->text(), QStringLiteral("密  码："));
    QCOMPARE(ui.userNameEdit->geometry(), QRect(84, 54, 121, 21));
    QCOMPARE(ui.passwordEdit->geometry(), QRect(84, 96, 121, 21));
    QCOMPARE(ui.userNameEdit->maxLength(), 30);
    QCOMPARE(ui.passwordEdit->maxLength(), 30);
    QCOMPARE(ui.userNameEdit->echoMode(), QLineEdit::Normal);
    QCOMPARE(ui.passwordEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(ui.signInButton->text(), QStringLiteral(" 登 录 "));
    QCOMPARE(ui.closeButton->text(), QStringLiteral(" 关 闭 "));
    QCOMPARE(ui.signInButton->geometry(), QRect(54, 130, 75, 25));
    QCOMPARE(ui.closeButton->geometry(), QRect(177, 130, 75, 25));
    for (QPushButton *b : {ui.signInButton, ui.closeButton}) {
        QVERIFY(!b->isDefault());
        QVERIFY(!b->autoDefault());
    }
    QCOMPARE(FocusOrder(ui.userNameEdit),
             (QList<QWidget *>{ui.userNameEdit, ui.passwordEdit, ui.signInButton, ui.closeButton}));
    dialog.ensurePolished();
    ui.introLabel->ensurePolished();
    QCOMPARE(ui.introLabel->palette().color(QPalette::WindowText), HintRed);
    QCOMPARE(ui.introLabel->font().pixelSize(), 12);
    QCOMPARE(dialog.font().pixelSize(), 11);
}

void TestMainWindow::regDialogLayout()
{
    QDialog dialog;
    Ui::SignUpDialog ui;
    ui.setupUi(&dialog);
    QCOMPARE(dialog.objectName(), QStringLiteral("SignUpDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("用户注册"));
    QCOMPARE(dialog.minimumSize(), QSize(303, 175));
    QCOMPARE(dialog.maximumSize(), QSize(303, 175));
    QCOMPARE(ui.introLabel->text(), QStringLiteral("注册后您可以在不同的电脑上登录获取您的返款信息"));
    QCOMPARE(ui.userNameLabel->text(), QStringLiteral("用 户 名："));
    QCOMPARE(ui.passwordLabel->text(), QStringLiteral("密    码："));
    QCOMPARE(ui.confirmPasswordLabel->text(), QStringLiteral("确认密码："));
    QCOMPARE(ui.userNameEdit->geometry(), QRect(80, 36, 121, 21));
    QCOMPARE(ui.passwordEdit->geometry(), QRect(80, 70, 121, 21));
    QCOMPARE(ui.confirmPasswordEdit->geometry(), QRect(80, 101, 121, 21));
    QCOMPARE(ui.userNameEdit->maxLength(), 30);
    QCOMPARE(ui.passwordEdit->maxLength(), 30);
    QCOMPARE(ui.confirmPasswordEdit->maxLength(), 32767);  // no limit of its own
    QCOMPARE(ui.passwordEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(ui.confirmPasswordEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(ui.signUpButton->text(), QStringLiteral(" 注 册 "));
    QCOMPARE(ui.closeButton->text(), QStringLiteral(" 关 闭 "));
    QCOMPARE(ui.signUpButton->geometry(), QRect(50, 138, 75, 25));
    QCOMPARE(ui.closeButton->geometry(), QRect(173, 138, 75, 25));
    for (QPushButton *b : {ui.signUpButton, ui.closeButton}) {
        QVERIFY(!b->isDefault());
        QVERIFY(!b->autoDefault());
    }
    QCOMPARE(FocusOrder(ui.userNameEdit),
             (QList<QWidget *>{ui.userNameEdit, ui.passwordEdit, ui.confirmPasswordEdit, ui.signUpButton, ui.closeButton}));
}

// The macro creates the application object before initTestCase() runs, which the font setup there
// needs. The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMainWindow)

#include "tst_mainwindow.moc"
