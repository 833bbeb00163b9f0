// What assistive technology and keyboard users get from the three windows: an accessible name
// on every control, links exposed as links with a press action, value labels read with their
// field name, the Tab order through the bottom row's links, and Space / Enter on a focused link
// doing what a click does.
#include "windowtests.h"
#include "support/scriptserver.h"

#include "account/login.h"
#include "account/reg.h"
#include "controls.h"

#include <QAccessible>
#include <QtTest>

namespace {

QAccessibleInterface *Accessible(QWidget *widget)
{
    // Qt caches the interface and keeps its ownership, so callers hold a plain pointer and must
    // not delete it.
    return QAccessible::queryAccessibleInterface(widget);
}

// A widget without an interface gives an empty name, so the callers' checks for empty names catch
// it as well.
QString AccessibleName(QWidget *widget)
{
    QAccessibleInterface *iface = Accessible(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The controls of a window's layout: every named widget below it, without Qt's own inner parts.
QList<QWidget *> LayoutControls(QWidget *window)
{
    QList<QWidget *> controls;
    // The search covers all levels, so controls on tab pages that are not showing are included. A
    // widget without an object name is left out and so escapes the sweep that uses this list.
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            controls << widget;
    }
    return controls;
}

// The control that has the keyboard focus, by its layout name (the tab widget's own tab bar
// counts as the tab widget).
QString FocusName()
{
    QWidget *widget = QApplication::focusWidget();
    // Goes up one level only. Focus on the tab bar, which Qt names qt_tabwidget_tabbar, is thus
    // reported as its parent, PageControl1. With no focus at all the result is an empty string.
    if (widget && widget->objectName().startsWith(QLatin1String("qt_")) && widget->parentWidget())
        widget = widget->parentWidget();
    return widget ? widget->objectName() : QString();
}

}  // namespace

// Qt Test calls the private slots by itself and pairs each test with the _data slot of the same
// name. init() and cleanup() run around each data row, so a row starts with a new server, new
// fakes and a new window, and nothing signed in or opened by one row reaches the next.
class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyControlHasAName_data();
    void everyControlHasAName();
    void namesAndRoles_data();
    void namesAndRoles();
    void valueLabelsReadFieldAndValue_data();
    void valueLabelsReadFieldAndValue();
    void lookupValuesAreRead();
    void changedCaptionIsRead_data();
    void changedCaptionIsRead();
    void mainWindowIsAWindow();
    void linksPressThroughAccessibility_data();
    void linksPressThroughAccessibility();
    void tabReachesLinks_data();
    void tabReachesLinks();
    void keyboardActivatesFocusedLink_data();
    void keyboardActivatesFocusedLink();
    void heldKeyActivatesOnce();
    void signOutByKeyboard();
    void focusedLinkIsMarked();
    void linkUnderlineIsDrawn_data();
    void linkUnderlineIsDrawn();

private:
    // For tests that get a control's name from a data row and need no more than a QWidget. Null
    // when the name is not found.
    QWidget *control(const QString &name) const { return m_form->findChild<QWidget *>(name); }
    QByteArray serviceUrl(const QByteArray &path) const { return "http://" + m_server->hostPort() + path; }
    void activateWindow();

    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<FakeSeams> m_seams;
    // Declared last, so it is also destroyed first if cleanup() has not already done so: the
    // window works with the fakes and the server above.
    std::unique_ptr<TForm1> m_form;
};

// Runs once, before init() builds the first window, so the windows are laid out and drawn with the
// same fonts throughout. The tests that compare pictures and measure text depend on that.
void TestAccessibility::initTestCase()
{
    InstallFontSubstitutions();
    QApplication::setFont(ApplicationDefaultFont());
}

void TestAccessibility::init()
{
    m_server = std::make_unique<ScriptServer>();
    // The server has to be listening before the window is built, because the window is given its
    // host and port.
    QVERIFY(m_server->start());
    m_seams = std::make_unique<FakeSeams>();
    // Stored before the window is created, so the value is already there whenever the window reads
    // its settings.
    m_seams->settings.set(QStringLiteral("rndcode"), QStringLiteral("000123456789"));
    m_form = ShownWindow(*m_seams, m_server->hostPort());
    QVERIFY(m_form);
}

void TestAccessibility::cleanup()
{
    // The window goes first: the environment it works with holds plain pointers to the boxes,
    // opener and settings inside m_seams, and its requests go to m_server.
    m_form.reset();
    m_server.reset();
    m_seams.reset();
}

// Needed before a test sends keys to QApplication::focusWidget() or checks the focus: without an
// active window there is no focus widget, and that pointer is null.
void TestAccessibility::activateWindow()
{
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

// ---- Names ------------------------------------------------------------------------------------

void TestAccessibility::everyControlHasAName_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("atLeast");  // the layout's controls, so that the sweep cannot be empty
    // 50 is the number of fields in MainControls. The sign-up dialog has the 9 of DialogControls,
    // and the sign-in dialog has 8, as it lacks txtpassword1. A control added to a layout does not
    // break these lower bounds; one removed or renamed to nothing does.
    QTest::newRow("main window") << "Form1" << 50;
    QTest::newRow("sign-in dialog") << "frmlogin" << 8;
    QTest::newRow("sign-up dialog") << "frmreg" << 9;
}

void TestAccessibility::everyControlHasAName()
{
    QFETCH(QString, window);
    QFETCH(int, atLeast);
    std::unique_ptr<QWidget> dialog;
    QWidget *root = m_form.get();
    // The dialog is a child of the main window but is held by a unique_ptr. It is deleted at the
    // end of the test, while its parent still lives, and Qt then takes it off the parent's list,
    // so it is not deleted twice. It is never shown, as names can be read without that.
    if (window == QLatin1String("frmlogin"))
        dialog = std::make_unique<Tfrmlogin>(m_form.get(), AccountContext{});
    else if (window == QLatin1String("frmreg"))
        dialog = std::make_unique<Tfrmreg>(m_form.get(), AccountContext{});
    if (dialog)
        root = dialog.get();
    // A window name that matches neither dialog leaves root at the main window, and this
    // comparison then fails instead of sweeping the wrong window.
    QCOMPARE(root->objectName(), window);
    QVERIFY(!AccessibleName(root).isEmpty());  // the window title

    // Hidden controls too: the signed-in indicator and the other tabs' controls.
    const QList<QWidget *> controls = LayoutControls(root);
    QStringList names;
    for (QWidget *widget : controls)
        names << widget->objectName();
    // On failure the message lists the names that were found, which shows which control is
    // missing.
    QVERIFY2(controls.size() >= atLeast, qPrintable(names.join(QLatin1String(", "))));
    // The nameless controls are collected first, so that one failing run reports them together and
    // not just the first.
    QStringList unnamed;
    for (QWidget *widget : controls) {
        if (AccessibleName(widget).trimmed().isEmpty())
            unnamed << widget->objectName();
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1String(", "))));
}

void TestAccessibility::namesAndRoles_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");

    const QString main = QStringLiteral("Form1");
    // The column is declared as int, and a row's values must have exactly the declared types.
    // Storing the roles as int here, and the int(...) casts in the rows below, keep the enum type
    // out of the table.
    const int button = QAccessible::Button, edit = QAccessible::EditableText, link = QAccessible::Link;
    const int text = QAccessible::StaticText;
    QTest::newRow("lookup button") << main << "Button1" << button << QStringLiteral("看看能省多少钱");
    QTest::newRow("address box") << main << "bburl" << edit << QStringLiteral("宝贝地址");
    QTest::newRow("buy button") << main << "Button3" << button << QStringLiteral("点击使用返款链接购买");
    QTest::newRow("item name label") << main << "Label3" << text << QStringLiteral("宝贝名称");
    QTest::newRow("purchased list") << main << "ListView1" << int(QAccessible::Tree) << QStringLiteral("已购买的返款宝贝列表");
    QTest::newRow("previous page") << main << "btnprev" << button << QStringLiteral("上一页");
    QTest::newRow("loading panel") << main << "Panel1" << text << QStringLiteral("正在读取您已经购买结束的宝贝列表，请稍候...");
    QTest::newRow("withdrawal list") << main << "ListView2" << int(QAccessible::Tree) << QStringLiteral("已返款记录列表");
    QTest::newRow("Alipay account box") << main << "Edit2" << edit << QStringLiteral("支付宝帐号");
    QTest::newRow("withdraw button") << main << "Button2" << button << QStringLiteral("申请提取返款");
    QTest::newRow("search box") << main << "bbsearch" << edit << QStringLiteral("要搜索的宝贝名称");
    QTest::newRow("mall search") << main << "Button6" << button << QStringLiteral("淘宝商城搜索");
    // Image1 is a QLabel, yet it is expected as a graphic with a name of its own, since a picture
    // has no text to read.
    QTest::newRow("banner") << main << "Image1" << int(QAccessible::Graphic) << QStringLiteral("使用步骤");
    QTest::newRow("link 访问网站") << main << "lblweb" << link << QStringLiteral("访问网站");
    QTest::newRow("link 问题反馈") << main << "lblly" << link << QStringLiteral("问题反馈");
    QTest::newRow("link 积分换礼") << main << "lbljfhl" << link << QStringLiteral("积分换礼");
    QTest::newRow("link 登录") << main << "lbllogin" << link << QStringLiteral("登录");
    QTest::newRow("link 退出登录") << main << "lblexit" << link << QStringLiteral("退出登录");
    QTest::newRow("link 注册") << main << "lblreg" << link << QStringLiteral("注册");
    // The dialogs' buttons are read without the spaces of their captions.
    QTest::newRow("sign-in name") << "frmlogin" << "txtusername" << edit << QStringLiteral("用户名");
    QTest::newRow("sign-in password") << "frmlogin" << "txtpassword" << edit << QStringLiteral("密码");
    QTest::newRow("sign-in button") << "frmlogin" << "Button1" << button << QStringLiteral("登录");
    QTest::newRow("sign-in close") << "frmlogin" << "Button2" << button << QStringLiteral("关闭");
    QTest::newRow("sign-up confirmation") << "frmreg" << "txtpassword1" << edit << QStringLiteral("确认密码");
    QTest::newRow("sign-up button") << "frmreg" << "Button1" << button << QStringLiteral("注册");
    QTest::newRow("sign-up close") << "frmreg" << "Button2" << button << QStringLiteral("关闭");
}

void TestAccessibility::namesAndRoles()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    std::unique_ptr<QWidget> dialog;
    if (window == QLatin1String("frmlogin"))
        dialog = std::make_unique<Tfrmlogin>(m_form.get(), AccountContext{});
    else if (window == QLatin1String("frmreg"))
        dialog = std::make_unique<Tfrmreg>(m_form.get(), AccountContext{});
    QWidget *root = dialog ? dialog.get() : m_form.get();
    // The search starts at the row's own window because names repeat: Button1 is the lookup button
    // in Form1, the sign-in button in frmlogin and the sign-up button in frmreg.
    auto *widget = root->findChild<QWidget *>(control);
    QVERIFY2(widget, qPrintable(control));
    QAccessibleInterface *iface = Accessible(widget);
    QVERIFY(iface);
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    // Matches txtpassword and txtpassword1. The state tells assistive technology that the box
    // holds a password, so that the typed characters need not be spoken.
    if (control.startsWith(QLatin1String("txtpassword")))
        QVERIFY(iface->state().passwordEdit);
}

void TestAccessibility::valueLabelsReadFieldAndValue_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");  // "-" keeps what the window shows
    QTest::addColumn<QString>("name");
    // With no value the name is the field name alone, without the "：" that would otherwise join
    // the two.
    QTest::newRow("empty item name") << "lblname" << "-" << QStringLiteral("宝贝名称");
    QTest::newRow("item name") << "lblname" << QStringLiteral("棉袜") << QStringLiteral("宝贝名称：棉袜");
    QTest::newRow("price") << "lblprice" << QStringLiteral("99.00元") << QStringLiteral("宝贝价格：99.00元");
    QTest::newRow("rate") << "lblf" << QStringLiteral("5.5%") << QStringLiteral("可返：5.5%");
    QTest::newRow("saving") << "lbls" << QStringLiteral("5.44元") << QStringLiteral("可省：5.44元");
    QTest::newRow("page information")
        << "lblpageinfo" << "-" << QStringLiteral("页码：共0条记录，第1页，共1页");
    // A value that begins with its field name is read as it stands.
    QTest::newRow("withdrawable amount")
        << "Label2" << "-" << QStringLiteral("您当前可提款：0元，请输入您的支付宝帐号：");
    // The text already starts with its field name, so the expected name is the same text and not
    // "用户名：用户名：bob".
    QTest::newRow("user name") << "lbluserinfo" << QStringLiteral("用户名：bob") << QStringLiteral("用户名：bob");
    QTest::newRow("points") << "lbljf" << QStringLiteral("积分：88") << QStringLiteral("积分：88");
}

void TestAccessibility::valueLabelsReadFieldAndValue()
{
    QFETCH(QString, control);
    QFETCH(QString, shown);
    QFETCH(QString, name);
    auto *label = m_form->findChild<ValueLabel *>(control);
    QVERIFY2(label, qPrintable(control));
    // Any text other than "-" is set directly on the label, so these rows need no request to the
    // service.
    if (shown != QLatin1String("-"))
        label->setText(shown);
    QAccessibleInterface *iface = Accessible(label);
    QCOMPARE(iface->role(), QAccessible::StaticText);
    QCOMPARE(iface->text(QAccessible::Name), name);
    // The name joins field and value, as in "宝贝名称：棉袜", while the value is the bare text "棉袜". Both
    // are checked, because a reader may ask for either.
    QCOMPARE(iface->text(QAccessible::Value), label->text());
    QVERIFY(iface->state().readOnly);
}

void TestAccessibility::lookupValuesAreRead()
{
    // A real lookup fills the value labels, and they are read with their new values.
    m_server->enqueue(Script::reply(200, QStringLiteral("棉袜,http://s.click.taobao.com/t?e=abc,99.00,5.5,5.44").toUtf8()));
    // The reply queued above has five comma-separated parts. The first is shown as the item name,
    // and the third to fifth appear with their units: 99.00 as "99.00元", 5.5 as "5.5%" and 5.44 as
    // "5.44元". The second, a link, is in none of the labels checked here.
    Controls(*m_form).bburl->setText(QStringLiteral("http://item.taobao.com/item.htm?id=123"));
    QTest::mouseClick(Controls(*m_form).Button1, Qt::LeftButton);
    // The reply is delivered through the event loop, so the labels can be read only after this
    // wait.
    QVERIFY(WaitForReplies(*m_form));
    // A failed or empty lookup would put up a box; none shown means that the values below come
    // from the reply.
    QCOMPARE(m_seams->boxes.shown.size(), 0);
    QCOMPARE(AccessibleName(Controls(*m_form).lblname), QStringLiteral("宝贝名称：棉袜"));
    QCOMPARE(AccessibleName(Controls(*m_form).lblprice), QStringLiteral("宝贝价格：99.00元"));
    QCOMPARE(AccessibleName(Controls(*m_form).lblf), QStringLiteral("可返：5.5%"));
    QCOMPARE(AccessibleName(Controls(*m_form).lbls), QStringLiteral("可省：5.44元"));
}

void TestAccessibility::changedCaptionIsRead_data()
{
    // A button whose caption changes while its request waits is read as it is shown.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("waiting");  // read while the reply is held back
    QTest::addColumn<QString>("after");    // read once the reply has been applied
    QTest::newRow("lookup") << "Form1" << QStringLiteral("正在取宝贝详细，请稍等…") << QStringLiteral("看看能省多少钱");
    QTest::newRow("sign-in") << "frmlogin" << QStringLiteral("请稍候..") << QStringLiteral("登录");
    QTest::newRow("sign-up") << "frmreg" << QStringLiteral("请稍候..") << QStringLiteral("注册");
}

void TestAccessibility::changedCaptionIsRead()
{
    QFETCH(QString, window);
    QFETCH(QString, waiting);
    QFETCH(QString, after);
    // The service holds its answer ("1": no item, wrong password, name taken) for a while.
    m_server->enqueue(LateReply(400, "1"));
    activateWindow();
    QWidget *root = m_form.get();
    // typed and boxes run in parallel: the text at an index goes into the box named at the same
    // index. For the dialogs both lists are replaced further down.
    QStringList typed = {QStringLiteral("http://item.taobao.com/item.htm?id=123")};
    QStringList boxes = {QStringLiteral("bburl")};
    if (window != QLatin1String("Form1")) {
        // The dialog is opened as a user would open it, by its link in the main window. The click
        // returns with the dialog open, so the test can go on driving it from here.
        QTest::mouseClick(window == QLatin1String("frmlogin") ? Controls(*m_form).lbllogin : Controls(*m_form).lblreg,
                          Qt::LeftButton);
        // The dialog is found as a child of the main window. From here root limits the searches to
        // it, so that Button1 below is the dialog's button and not the lookup button.
        root = m_form->findChild<QDialog *>(window);
        QVERIFY(root);
        QVERIFY(QTest::qWaitForWindowExposed(root));
        typed = QStringList{QStringLiteral("bob"), QStringLiteral("pw1"), QStringLiteral("pw1")};
        boxes = QStringList{QStringLiteral("txtusername"), QStringLiteral("txtpassword"), QStringLiteral("txtpassword1")};
    }
    for (int i = 0; i < boxes.size(); ++i) {
        // The sign-in dialog has no txtpassword1, so the third entry finds nothing there and is
        // skipped.
        if (auto *box = root->findChild<QLineEdit *>(boxes.at(i))) {
            QTest::mouseClick(box, Qt::LeftButton);
            QTest::keyClicks(box, typed.at(i));
        }
    }
    auto *button = root->findChild<QPushButton *>(QStringLiteral("Button1"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // Read straight after the click. The 400 ms delay of the reply leaves time to see the waiting
    // caption before the answer restores the old one.
    QCOMPARE(button->text(), waiting);
    QCOMPARE(AccessibleName(button), waiting);
    QVERIFY(WaitForReplies(*m_form));
    // One click must lead to exactly one request, whichever window sent it.
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(AccessibleName(button), after);
}

void TestAccessibility::mainWindowIsAWindow()
{
    // Read as a window named by its title, so that a screen reader announces it when it is
    // activated (a plain widget would be a nameless "filler").
    activateWindow();
    QAccessibleInterface *iface = Accessible(m_form.get());
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Window);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Pelorin V1.5"));
    // Holds only because the window was activated at the start of the test.
    QVERIFY(iface->state().active);
}

// ---- Links ------------------------------------------------------------------------------------

void TestAccessibility::linksPressThroughAccessibility_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QByteArray>("path");  // of the page opened on the service host; empty: none
    QTest::newRow("访问网站") << "lblweb" << false << QByteArray("/");
    QTest::newRow("问题反馈") << "lblly" << false << QByteArray("/ly.aspx");
    QTest::newRow("积分换礼 signed in") << "lbljfhl" << true << QByteArray("/jfgift.aspx");
    // An empty path stands for "opens nothing": a link that is hidden must not act even when it is
    // pressed through its interface.
    QTest::newRow("积分换礼 hidden while signed out") << "lbljfhl" << false << QByteArray();
}

void TestAccessibility::linksPressThroughAccessibility()
{
    QFETCH(QString, link);
    QFETCH(bool, signedIn);
    QFETCH(QByteArray, path);
    // Signing in is what makes lbljfhl available. The call sets the signed-in state directly, with
    // no request to the server.
    if (signedIn)
        m_form->ShowSignedIn(QStringLiteral("bob"), QStringLiteral("88"));

    QAccessibleInterface *iface = Accessible(control(link));
    QVERIFY(iface);
    QAccessibleActionInterface *actions = iface->actionInterface();
    // An interface without actions returns null here, and assistive technology would then have no
    // way to press the link.
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    // Pressed from the event loop, as a button's click: the caller has its answer first.
    QVERIFY(m_seams->urls.opened.isEmpty());
    if (path.isEmpty()) {
        // The press is delivered later, so an empty list right after doAction() proves nothing.
        // These rounds of the event loop give a queued press the chance to arrive before the list
        // is checked again.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QVERIFY(m_seams->urls.opened.isEmpty());
    } else {
        QVERIFY(WaitUntil([&] { return !m_seams->urls.opened.isEmpty(); }));
        // The whole list is compared, so a wrong address fails and so does a page opened twice.
        QCOMPARE(m_seams->urls.opened, QList<QByteArray>{serviceUrl(path)});
    }
}

void TestAccessibility::tabReachesLinks_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("order");  // the controls Tab reaches after `start`, in order
    // The fifth stop is the tab widget: Tab goes from the last link round to its tab bar, which
    // FocusName() reports as PageControl1. Links that are hidden in the current state are passed
    // over, hence the two lists.
    const QStringList signedOut = {"lblweb", "lblly", "lbllogin", "lblreg", "PageControl1"};
    const QStringList signedIn = {"lblweb", "lblly", "lbljfhl", "lblexit", "PageControl1"};
    QTest::newRow("first tab, signed out") << 0 << "Button1" << false << signedOut;
    QTest::newRow("first tab, signed in") << 0 << "Button1" << true << signedIn;
    // Tab indexes start at 0, so 3 is the fourth page.
    QTest::newRow("search tab, signed out") << 3 << "Button6" << false << signedOut;
}

void TestAccessibility::tabReachesLinks()
{
    QFETCH(int, tab);
    QFETCH(QString, start);
    QFETCH(bool, signedIn);
    QFETCH(QStringList, order);
    if (signedIn)
        m_form->ShowSignedIn(QStringLiteral("bob"), QStringLiteral("88"));
    // The page is switched before the focus is set, because a control on a hidden page cannot take
    // the focus.
    Controls(*m_form).PageControl1->setCurrentIndex(tab);
    activateWindow();
    control(start)->setFocus(Qt::TabFocusReason);
    // If the start were wrong, the whole order below would be shifted; this makes the cause plain.
    QCOMPARE(FocusName(), start);

    QStringList reached;
    for (int i = 0; i < order.size(); ++i) {
        // The key goes to whichever widget has the focus at that moment, so each press carries on
        // from the last stop.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << FocusName();
    }
    QCOMPARE(reached, order);

    // Shift+Tab walks back the same way, to where it started.
    QStringList expectedBack;
    // Starts at the last stop but one, as the focus is already on the last. Signed out, with five
    // stops, i runs from 3 to 0 and gives lblreg, lbllogin, lblly, lblweb; the start control is
    // then added as the fifth step back.
    for (qsizetype i = order.size() - 2; i >= 0; --i)
        expectedBack << order.at(i);
    expectedBack << start;
    QStringList back;
    for (int i = 0; i < expectedBack.size(); ++i) {
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the shift modifier set.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        back << FocusName();
    }
    QCOMPARE(back, expectedBack);
}

void TestAccessibility::keyboardActivatesFocusedLink_data()
{
    QTest::addColumn<int>("tabs");  // Tab presses from the lookup button
    QTest::addColumn<int>("key");
    QTest::addColumn<QByteArray>("path");  // of the page opened on the service host
    // The counts follow the signed-out order of tabReachesLinks: one Tab from Button1 reaches
    // lblweb, two reach lblly.
    QTest::newRow("Space on 访问网站") << 1 << int(Qt::Key_Space) << QByteArray("/");
    QTest::newRow("Return on 访问网站") << 1 << int(Qt::Key_Return) << QByteArray("/");
    QTest::newRow("keypad Enter on 问题反馈") << 2 << int(Qt::Key_Enter) << QByteArray("/ly.aspx");
    QTest::newRow("Space on 问题反馈") << 2 << int(Qt::Key_Space) << QByteArray("/ly.aspx");
}

void TestAccessibility::keyboardActivatesFocusedLink()
{
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(QByteArray, path);
    activateWindow();
    Controls(*m_form).Button1->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < tabs; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Makes sure that the key below goes to a link, so that a changed Tab order is not mistaken
    // for a link that ignores its keys.
    QVERIFY(qobject_cast<LinkLabel *>(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // Checked without waiting: a key acts at once, unlike a press through the accessibility
    // interface, which comes from the event loop.
    QCOMPARE(m_seams->urls.opened, QList<QByteArray>{serviceUrl(path)});
    // Other keys do nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(m_seams->urls.opened.size(), 1);
}

void TestAccessibility::heldKeyActivatesOnce()
{
    auto *link = Controls(*m_form).lblweb;
    QSignalSpy clicked(link, &LinkLabel::clicked);
    activateWindow();
    link->setFocus(Qt::TabFocusReason);
    // The last argument is the auto-repeat flag: false for the real press, true for the presses a
    // keyboard sends while the key is held. The events are built by hand because QTest::keyClick
    // would also release the key.
    QKeyEvent first(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), false);
    QApplication::sendEvent(link, &first);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(link, &repeat);
    }
    // One signal for four key presses: the repeats must not open the page again and again.
    QCOMPARE(clicked.size(), 1);
}

void TestAccessibility::signOutByKeyboard()
{
    m_form->ShowSignedIn(QStringLiteral("bob"), QStringLiteral("88"));
    activateWindow();
    // Starts on the link just before lblexit in the signed-in order, so that a single Tab reaches
    // it.
    Controls(*m_form).lbljfhl->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Controls(*m_form).lblexit);
    QTest::keyClick(Controls(*m_form).lblexit, Qt::Key_Return);
    // Signing out takes effect within the key press, so the swapped links can be checked without
    // waiting.
    QVERIFY(Controls(*m_form).lbllogin->isVisible());
    QVERIFY(Controls(*m_form).lblreg->isVisible());
    QVERIFY(!Controls(*m_form).lblexit->isVisible());
    QVERIFY(m_seams->urls.opened.isEmpty());
}

// ---- How a link looks ---------------------------------------------------------------------------

void TestAccessibility::focusedLinkIsMarked()
{
    // A keyboard user sees which link has the focus.
    auto *link = Controls(*m_form).lblly;
    activateWindow();
    Controls(*m_form).Button1->setFocus(Qt::TabFocusReason);
    // Taken while the focus is on another control, as the picture to compare with.
    const QImage before = link->grab().toImage();
    // Two Tabs lead from Button1 over lblweb to lblly, so the link gets its focus from the
    // keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(link->hasFocus());
    const QImage focused = link->grab().toImage();
    QVERIFY(before != focused);
    Controls(*m_form).Button1->setFocus(Qt::TabFocusReason);
    // The picture must return to exactly what it was: the mark goes with the focus, and the
    // difference seen above came from the focus alone.
    QCOMPARE(link->grab().toImage(), before);
}

void TestAccessibility::linkUnderlineIsDrawn_data()
{
    QTest::addColumn<QString>("link");
    // The links that show while signed out, which is the state of a new window.
    for (const char *name : {"lblweb", "lblly", "lbllogin", "lblreg"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestAccessibility::linkUnderlineIsDrawn()
{
    // The links are only as high as their font: the underline must still be inside them. Some
    // row below the glyphs' middle is a solid run of the link colour as wide as the text.
    QFETCH(QString, link);
    auto *label = m_form->findChild<LinkLabel *>(link);
    QVERIFY(label);
    const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    // The grabbed picture is in device pixels but the font metrics are not, so the width is
    // scaled: 48 at a ratio of 2 becomes 96.
    const int textWidth = qRound(label->fontMetrics().horizontalAdvance(label->text()) * ratio);
    // With a width of 0 the final check would pass without any underline, as 0 >= 0.
    QVERIFY(textWidth > 0);
    int longestRun = 0;
    // Only the lower half is searched, where an underline lies.
    for (int y = image.height() / 2; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool linkBlue = c.blue() > 200 && c.red() < 80 && c.green() < 80;
            // Any pixel of another colour resets the count. Separate strokes of the glyphs thus
            // give short runs, and a long one means an unbroken line.
            run = linkBlue ? run + 1 : 0;
            longestRun = qMax(longestRun, run);
        }
    }
    // Nine tenths of the text width are enough, which leaves room for blended pixels at the ends.
    // For a width of 48, 48 * 9 / 10 gives 43 in whole numbers; multiplying first keeps 9 / 10
    // from becoming 0.
    QVERIFY2(longestRun >= textWidth * 9 / 10,
             qPrintable(QStringLiteral("longest run %1 of text width %2").arg(longestRun).arg(textWidth)));
}

// Creates the QApplication that the widgets need and runs the slots of the class. The include
// after it supplies the code behind Q_OBJECT, which is needed here because the class is defined in
// a .cpp file.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
