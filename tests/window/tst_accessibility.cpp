// What assistive technology and keyboard users get from the three windows: an accessible name
// on every control, links exposed as links with a press action, value labels read with their
// field name, the Tab order through the bottom row's links, Space / Enter on a focused link
// doing what a click does, and only the control with the keyboard focus said to have it.
#include "windowtests.h"
#include "support/scriptserver.h"

#include "account/signindialog.h"
#include "account/signupdialog.h"
#include "controls.h"

#include <QAccessible>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>
#include <QtTest>

using namespace pelorin;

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

// A plain container that only holds controls (the window's central widget, the bottom row):
// no focus, and read as a nameless filler. The tab pages are containers too, but each is
// named by its tab.
bool IsPlainContainer(QWidget *widget)
{
    QAccessibleInterface *iface = Accessible(widget);
    return iface && iface->role() == QAccessible::Client && widget->focusPolicy() == Qt::NoFocus &&
           !qobject_cast<QStackedWidget *>(widget->parentWidget());
}

// The controls of a window's layout: every named widget below it, without Qt's own inner parts
// and the plain containers.
QList<QWidget *> LayoutControls(QWidget *window)
{
    QList<QWidget *> controls;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && !IsPlainContainer(widget))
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

// The names of the children of `widget`'s interface that say they have the keyboard focus.
QStringList FocusedChildren(QWidget *widget)
{
    QStringList focused;
    QAccessibleInterface *iface = Accessible(widget);
    for (int i = 0; iface && i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        if (child && child->state().focused)
            focused << child->text(QAccessible::Name);
    }
    return focused;
}

}  // namespace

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
    void onlyTheFocusedControlSaysSo();

private:
    // For tests that get a control's name from a data row and need no more than a QWidget. Null
    // when the name is not found.
    QWidget *control(const QString &name) const { return m_form->findChild<QWidget *>(name); }
    QByteArray serviceUrl(const QByteArray &path) const { return "http://" + m_server->hostPort() + path; }
    void activateWindow();

    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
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
    QVERIFY(m_server->start());
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), InstallationCode);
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
    QTest::newRow("main window") << "MainWindow" << 50;
    QTest::newRow("sign-in dialog") << "SignInDialog" << 8;
    QTest::newRow("sign-up dialog") << "SignUpDialog" << 9;
}

void TestAccessibility::everyControlHasAName()
{
    QFETCH(QString, window);
    QFETCH(int, atLeast);
    std::unique_ptr<QWidget> dialog;
    QWidget *root = m_form.get();
    if (window == QLatin1String("SignInDialog"))
        dialog = std::make_unique<SignInDialog>(m_form.get(), AccountContext{});
    else if (window == QLatin1String("SignUpDialog"))
        dialog = std::make_unique<SignUpDialog>(m_form.get(), AccountContext{});
    if (dialog)
        root = dialog.get();
    QCOMPARE(root->objectName(), window);
    QVERIFY(!AccessibleName(root).isEmpty());  // the window title

    // Hidden controls too: the signed-in indicator and the other tabs' controls.
    const QList<QWidget *> controls = LayoutControls(root);
    QStringList names;
    for (QWidget *widget : controls)
        names << widget->objectName();
    QVERIFY2(controls.size() >= atLeast, qPrintable(names.join(QLatin1String(", "))));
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

    const QString main = QStringLiteral("MainWindow");
    const int button = QAccessible::Button, edit = QAccessible::EditableText, link = QAccessible::Link;
    const int text = QAccessible::StaticText;
    QTest::newRow("lookup button") << main << "lookUpButton" << button << QStringLiteral("看看能省多少钱");
    QTest::newRow("address box") << main << "addressEdit" << edit << QStringLiteral("宝贝地址");
    QTest::newRow("buy button") << main << "buyButton" << button << QStringLiteral("点击使用返款链接购买");
    QTest::newRow("item name label") << main << "nameCaption" << text << QStringLiteral("宝贝名称");
    QTest::newRow("purchased list") << main << "purchasesList" << int(QAccessible::Tree) << QStringLiteral("已购买的返款宝贝列表");
    QTest::newRow("previous page") << main << "previousPageButton" << button << QStringLiteral("上一页");
    QTest::newRow("loading panel") << main << "purchasesLoading" << text << QStringLiteral("正在读取您已经购买结束的宝贝列表，请稍候...");
    QTest::newRow("withdrawal list") << main << "withdrawalsList" << int(QAccessible::Tree) << QStringLiteral("已返款记录列表");
    QTest::newRow("Alipay account box") << main << "alipayEdit" << edit << QStringLiteral("支付宝帐号");
    QTest::newRow("withdraw button") << main << "withdrawButton" << button << QStringLiteral("申请提取返款");
    QTest::newRow("search box") << main << "searchEdit" << edit << QStringLiteral("要搜索的宝贝名称");
    QTest::newRow("mall search") << main << "mallSearchButton" << button << QStringLiteral("淘宝商城搜索");
    QTest::newRow("banner") << main << "bannerLabel" << int(QAccessible::Graphic) << QStringLiteral("使用步骤");
    QTest::newRow("link 访问网站") << main << "homeLink" << link << QStringLiteral("访问网站");
    QTest::newRow("link 问题反馈") << main << "feedbackLink" << link << QStringLiteral("问题反馈");
    QTest::newRow("link 积分换礼") << main << "giftsLink" << link << QStringLiteral("积分换礼");
    QTest::newRow("link 登录") << main << "signInLink" << link << QStringLiteral("登录");
    QTest::newRow("link 退出登录") << main << "signOutLink" << link << QStringLiteral("退出登录");
    QTest::newRow("link 注册") << main << "signUpLink" << link << QStringLiteral("注册");
    // The dialogs' buttons are read without the spaces of their captions.
    QTest::newRow("sign-in name") << "SignInDialog" << "userNameEdit" << edit << QStringLiteral("用户名");
    QTest::newRow("sign-in password") << "SignInDialog" << "passwordEdit" << edit << QStringLiteral("密码");
    QTest::newRow("sign-in button") << "SignInDialog" << "signInButton" << button << QStringLiteral("登录");
    QTest::newRow("sign-in close") << "SignInDialog" << "closeButton" << button << QStringLiteral("关闭");
    QTest::newRow("sign-up confirmation") << "SignUpDialog" << "confirmPasswordEdit" << edit << QStringLiteral("确认密码");
    QTest::newRow("sign-up button") << "SignUpDialog" << "signUpButton" << button << QStringLiteral("注册");
    QTest::newRow("sign-up close") << "SignUpDialog" << "closeButton" << button << QStringLiteral("关闭");
}

void TestAccessibility::namesAndRoles()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    std::unique_ptr<QWidget> dialog;
    if (window == QLatin1String("SignInDialog"))
        dialog = std::make_unique<SignInDialog>(m_form.get(), AccountContext{});
    else if (window == QLatin1String("SignUpDialog"))
        dialog = std::make_unique<SignUpDialog>(m_form.get(), AccountContext{});
    QWidget *root = dialog ? dialog.get() : m_form.get();
    auto *widget = root->findChild<QWidget *>(control);
    QVERIFY2(widget, qPrintable(control));
    QAccessibleInterface *iface = Accessible(widget);
    QVERIFY(iface);
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    if (control.startsWith(QLatin1String("passwordEdit")))
        QVERIFY(iface->state().passwordEdit);
}

void TestAccessibility::valueLabelsReadFieldAndValue_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");  // "-" keeps what the window shows
    QTest::addColumn<QString>("name");
    QTest::newRow("empty item name") << "nameValue" << "-" << QStringLiteral("宝贝名称");
    QTest::newRow("item name") << "nameValue" << QStringLiteral("棉袜") << QStringLiteral("宝贝名称：棉袜");
    QTest::newRow("price") << "priceValue" << QStringLiteral("99.00元") << QStringLiteral("宝贝价格：99.00元");
    QTest::newRow("rate") << "rateValue" << QStringLiteral("5.5%") << QStringLiteral("可返：5.5%");
    QTest::newRow("saving") << "savingValue" << QStringLiteral("5.44元") << QStringLiteral("可省：5.44元");
    QTest::newRow("page information")
        << "pageInfoLabel" << "-" << QStringLiteral("页码：共0条记录，第1页，共1页");
    // A value that begins with its field name is read as it stands.
    QTest::newRow("withdrawable amount")
        << "cashableLabel" << "-" << QStringLiteral("您当前可提款：0元，请输入您的支付宝帐号：");
    QTest::newRow("user name") << "userNameLabel" << QStringLiteral("用户名：bob") << QStringLiteral("用户名：bob");
    QTest::newRow("points") << "pointsLabel" << QStringLiteral("积分：88") << QStringLiteral("积分：88");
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
    Controls(*m_form).addressEdit->setText(QStringLiteral("http://item.taobao.com/item.htm?id=123"));
    QTest::mouseClick(Controls(*m_form).lookUpButton, Qt::LeftButton);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.shown.size(), 0);
    QCOMPARE(AccessibleName(Controls(*m_form).nameValue), QStringLiteral("宝贝名称：棉袜"));
    QCOMPARE(AccessibleName(Controls(*m_form).priceValue), QStringLiteral("宝贝价格：99.00元"));
    QCOMPARE(AccessibleName(Controls(*m_form).rateValue), QStringLiteral("可返：5.5%"));
    QCOMPARE(AccessibleName(Controls(*m_form).savingValue), QStringLiteral("可省：5.44元"));
}

void TestAccessibility::changedCaptionIsRead_data()
{
    // A button whose caption changes while its request waits is read as it is shown.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("waiting");  // read while the reply is held back
    QTest::addColumn<QString>("after");    // read once the reply has been applied
    QTest::newRow("lookup") << "MainWindow" << QStringLiteral("正在取宝贝详细，请稍等…") << QStringLiteral("看看能省多少钱");
    QTest::newRow("sign-in") << "SignInDialog" << QStringLiteral("请稍候..") << QStringLiteral("登录");
    QTest::newRow("sign-up") << "SignUpDialog" << QStringLiteral("请稍候..") << QStringLiteral("注册");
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
    QStringList typed = {QStringLiteral("http://item.taobao.com/item.htm?id=123")};
    QStringList boxes = {QStringLiteral("addressEdit")};
    if (window != QLatin1String("MainWindow")) {
        QTest::mouseClick(window == QLatin1String("SignInDialog") ? Controls(*m_form).signInLink : Controls(*m_form).signUpLink,
                          Qt::LeftButton);
        root = m_form->findChild<QDialog *>(window);
        QVERIFY(root);
        QVERIFY(QTest::qWaitForWindowExposed(root));
        typed = QStringList{QStringLiteral("bob"), QStringLiteral("pw1"), QStringLiteral("pw1")};
        boxes = QStringList{QStringLiteral("userNameEdit"), QStringLiteral("passwordEdit"), QStringLiteral("confirmPasswordEdit")};
    }
    for (int i = 0; i < boxes.size(); ++i) {
        if (auto *box = root->findChild<QLineEdit *>(boxes.at(i))) {
            QTest::mouseClick(box, Qt::LeftButton);
            QTest::keyClicks(box, typed.at(i));
        }
    }
    const char *buttonName = window == QLatin1String("SignInDialog")   ? "signInButton"
                             : window == QLatin1String("SignUpDialog") ? "signUpButton"
                                                                       : "lookUpButton";
    auto *button = root->findChild<QPushButton *>(QLatin1String(buttonName));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->text(), waiting);
    QCOMPARE(AccessibleName(button), waiting);
    QVERIFY(WaitForReplies(*m_form));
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
    QTest::newRow("访问网站") << "homeLink" << false << QByteArray("/");
    QTest::newRow("问题反馈") << "feedbackLink" << false << QByteArray("/ly.aspx");
    QTest::newRow("积分换礼 signed in") << "giftsLink" << true << QByteArray("/jfgift.aspx");
    QTest::newRow("积分换礼 hidden while signed out") << "giftsLink" << false << QByteArray();
}

void TestAccessibility::linksPressThroughAccessibility()
{
    QFETCH(QString, link);
    QFETCH(bool, signedIn);
    QFETCH(QByteArray, path);
    if (signedIn)
        m_form->accountBar()->showSignedIn(QStringLiteral("bob"), QStringLiteral("88"));

    QAccessibleInterface *iface = Accessible(control(link));
    QVERIFY(iface);
    QAccessibleActionInterface *actions = iface->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    // Pressed from the event loop, as a button's click: the caller has its answer first.
    QVERIFY(m_seams->urls.opened.isEmpty());
    if (path.isEmpty()) {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QVERIFY(m_seams->urls.opened.isEmpty());
    } else {
        QVERIFY(QTest::qWaitFor([&] { return !m_seams->urls.opened.isEmpty(); }, ReplyWaitMs));
        QCOMPARE(m_seams->urls.opened, QList<QByteArray>{serviceUrl(path)});
    }
}

void TestAccessibility::tabReachesLinks_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("order");  // the controls Tab reaches after `start`, in order
    const QStringList signedOut = {"homeLink", "feedbackLink", "signInLink", "signUpLink", "tabWidget"};
    const QStringList signedIn = {"homeLink", "feedbackLink", "giftsLink", "signOutLink", "tabWidget"};
    QTest::newRow("first tab, signed out") << 0 << "lookUpButton" << false << signedOut;
    QTest::newRow("first tab, signed in") << 0 << "lookUpButton" << true << signedIn;
    QTest::newRow("search tab, signed out") << 3 << "mallSearchButton" << false << signedOut;
}

void TestAccessibility::tabReachesLinks()
{
    QFETCH(int, tab);
    QFETCH(QString, start);
    QFETCH(bool, signedIn);
    QFETCH(QStringList, order);
    if (signedIn)
        m_form->accountBar()->showSignedIn(QStringLiteral("bob"), QStringLiteral("88"));
    Controls(*m_form).tabWidget->setCurrentIndex(tab);
    activateWindow();
    control(start)->setFocus(Qt::TabFocusReason);
    QCOMPARE(FocusName(), start);

    QStringList reached;
    for (int i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << FocusName();
    }
    QCOMPARE(reached, order);

    // Shift+Tab walks back the same way, to where it started.
    QStringList expectedBack;
    for (qsizetype i = order.size() - 2; i >= 0; --i)
        expectedBack << order.at(i);
    expectedBack << start;
    QStringList back;
    for (int i = 0; i < expectedBack.size(); ++i) {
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
    Controls(*m_form).lookUpButton->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < tabs; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(qobject_cast<LinkLabel *>(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(m_seams->urls.opened, QList<QByteArray>{serviceUrl(path)});
    // Other keys do nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(m_seams->urls.opened.size(), 1);
}

void TestAccessibility::heldKeyActivatesOnce()
{
    auto *link = Controls(*m_form).homeLink;
    QSignalSpy clicked(link, &LinkLabel::clicked);
    activateWindow();
    link->setFocus(Qt::TabFocusReason);
    QKeyEvent first(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), false);
    QApplication::sendEvent(link, &first);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(link, &repeat);
    }
    QCOMPARE(clicked.size(), 1);
}

void TestAccessibility::signOutByKeyboard()
{
    m_form->accountBar()->showSignedIn(QStringLiteral("bob"), QStringLiteral("88"));
    activateWindow();
    Controls(*m_form).giftsLink->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Controls(*m_form).signOutLink);
    QTest::keyClick(Controls(*m_form).signOutLink, Qt::Key_Return);
    QVERIFY(Controls(*m_form).signInLink->isVisible());
    QVERIFY(Controls(*m_form).signUpLink->isVisible());
    QVERIFY(!Controls(*m_form).signOutLink->isVisible());
    QVERIFY(m_seams->urls.opened.isEmpty());
}

// ---- How a link looks ---------------------------------------------------------------------------

void TestAccessibility::focusedLinkIsMarked()
{
    // A keyboard user sees which link has the focus.
    auto *link = Controls(*m_form).feedbackLink;
    activateWindow();
    Controls(*m_form).lookUpButton->setFocus(Qt::TabFocusReason);
    const QImage before = link->grab().toImage();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(link->hasFocus());
    const QImage focused = link->grab().toImage();
    QVERIFY(before != focused);
    Controls(*m_form).lookUpButton->setFocus(Qt::TabFocusReason);
    QCOMPARE(link->grab().toImage(), before);
}

void TestAccessibility::linkUnderlineIsDrawn_data()
{
    QTest::addColumn<QString>("link");
    for (const char *name : {"homeLink", "feedbackLink", "signInLink", "signUpLink"})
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

QTEST_MAIN(TestAccessibility)

// ---- Focus ------------------------------------------------------------------------------------

// The current tab and the current row of a list say they are focused only while their tab bar
// or list has the keyboard focus; the tab widget never does (its tab bar takes the focus). By
// keys, on the purchased-items tab with a loaded list.
void TestAccessibility::onlyTheFocusedControlSaysSo()
{
    const MainControls ui(*m_form);
    m_server->enqueue(PageReplyScript("x1,5%,1.00,0|x2,5%,2.00,0|x3,5%,3.00,0|3"));
    ui.tabWidget->setCurrentIndex(1);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(ui.purchasesList->topLevelItemCount(), 3);
    activateWindow();
    QTabBar *tabBar = ui.tabWidget->tabBar();

    // The tab bar has the focus: its current tab is focused, nothing in the list.
    tabBar->setFocus(Qt::TabFocusReason);
    QCOMPARE(FocusedChildren(tabBar), QStringList{"查看已购买的返款宝贝"});
    QVERIFY(Accessible(tabBar)->state().focused);
    QVERIFY(!Accessible(ui.tabWidget)->state().focused);
    QCOMPARE(FocusedChildren(ui.purchasesList), QStringList{});

    // Into the list and down to its second row: that cell is focused, the tab no longer.
    ui.purchasesList->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ui.purchasesList, Qt::Key_Down);
    QCOMPARE(FocusName(), QStringLiteral("purchasesList"));
    QCOMPARE(FocusedChildren(ui.purchasesList), QStringList{"x2"});
    QCOMPARE(FocusedChildren(tabBar), QStringList{});

    // Tab on to the page buttons: nothing in the list or the tab bar says it is focused.
    QTest::keyClick(ui.purchasesList, Qt::Key_Tab);
    QVERIFY(FocusName() != QStringLiteral("purchasesList"));
    QCOMPARE(FocusedChildren(ui.purchasesList), QStringList{});
    QCOMPARE(FocusedChildren(tabBar), QStringList{});
    QVERIFY(!Accessible(ui.tabWidget)->state().focused);

    // Shift+Tab back: the list's place is where the shopper left it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(FocusName(), QStringLiteral("purchasesList"));
    QCOMPARE(FocusedChildren(ui.purchasesList), QStringList{"x2"});
    QCOMPARE(ui.purchasesList->currentItem()->text(0), QStringLiteral("x2"));
}

#include "tst_accessibility.moc"
