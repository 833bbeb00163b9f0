// Where the keyboard focus stands, driven by keys alone as a shopper without a mouse drives the
// window: the focus starts in the address box, comes back to the lookup button after a lookup,
// comes back where it was after a dialog (never onto 退出登录), and every control shows a
// mark that stands out by at least 3 to 1 while it holds the focus, in both dialogs too and
// under a dark theme. Keys go to the window that has the focus, as the
// desktop delivers them.
#include "windowtests.h"
#include "support/scriptserver.h"

#include "account/signindialog.h"
#include "contrast.h"
#include "controls.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QTabBar>
#include <QWindow>
#include <QtTest>

using namespace pelorin;

namespace {

const QString ItemAddress = QStringLiteral("http://item.taobao.com/item.htm?id=123");
const QByteArray SockReply = QStringLiteral("棉袜,http://s.click.taobao.com/t?e=abc,99.00,5.5,5.44").toUtf8();
const QByteArray SignInReply = "88|acct02^000000123456";

// The window the desktop sends keys to now.
QWindow *KeyWindow() { return QGuiApplication::focusWindow(); }

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (QWindow *window = KeyWindow())
        QTest::keyClick(window, key, modifiers);
}

void Type(const QString &text)
{
    for (const QChar c : text) {
        if (QWindow *window = KeyWindow())
            QTest::keyClick(window, c.toLatin1());
    }
}

// Tab until `target` has the focus, at most `limit` times; false when it never got it.
bool TabTo(const QWidget *target, int limit = 40)
{
    for (int i = 0; i < limit; ++i) {
        if (QApplication::focusWidget() == target)
            return true;
        Press(Qt::Key_Tab);
    }
    return QApplication::focusWidget() == target;
}

QString NameOf(const QWidget *widget)
{
    return widget ? QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName()
                  : QStringLiteral("nothing");
}

}  // namespace

class TestFocus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsInAddressBox();
    void lookupGivesFocusBackToItsButton_data();
    void lookupGivesFocusBackToItsButton();
    void lookupLeavesAFocusTheShopperMoved();
    void signInLeavesNoSignOutUnderEnter();
    void closedDialogGivesFocusBack();
    void everyControlShowsItsFocus_data();
    void everyControlShowsItsFocus();

private:
    SignInDialog *openLoginByKeys();
    void activateAgain();

    ScriptServer m_server;
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
};

void TestFocus::initTestCase() { QVERIFY(m_server.start()); }

void TestFocus::init()
{
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), QStringLiteral("000987654321"));
    m_form = ShownWindow(*m_seams, m_server.hostPort());
    QVERIFY(m_form);
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestFocus::cleanup()
{
    m_form.reset();
    m_seams.reset();
    m_server.stop();
    QVERIFY(m_server.start());
}

SignInDialog *TestFocus::openLoginByKeys()
{
    if (!TabTo(Controls(*m_form).signInLink))
        return nullptr;
    Press(Qt::Key_Return);
    SignInDialog *dialog = m_form->findChild<SignInDialog *>();
    if (!dialog || !QTest::qWaitForWindowActive(dialog))
        return nullptr;
    return dialog;
}

// The desktop gives the main window the activation back once its dialog has gone (the
// offscreen test platform leaves that to the program).
void TestFocus::activateAgain()
{
    if (QGuiApplication::focusWindow() != m_form->windowHandle())
        m_form->activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), m_form->windowHandle());
}

void TestFocus::startsInAddressBox()
{
    const MainControls ui(*m_form);
    QCOMPARE(NameOf(QApplication::focusWidget()), NameOf(ui.addressEdit));
    // What the shopper types first goes into the address box.
    Type(ItemAddress);
    QCOMPARE(ui.addressEdit->text(), ItemAddress);
}

void TestFocus::lookupGivesFocusBackToItsButton_data()
{
    // The lookup's outcome: a rebate found, none, a failed request. Whatever it was, the focus
    // stands on the lookup button again and the next Enter opens nothing.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("fails");
    QTest::newRow("rebate found") << SockReply << false;
    QTest::newRow("no rebate") << QByteArray() << false;
    QTest::newRow("request failed") << QByteArray() << true;
}

void TestFocus::lookupGivesFocusBackToItsButton()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, fails);
    const MainControls ui(*m_form);
    m_server.enqueue(fails ? Script().delay(300).close() : LateReply(300, reply));
    QVERIFY(TabTo(ui.addressEdit));
    Type(ItemAddress);
    QVERIFY(TabTo(ui.lookUpButton));
    Press(Qt::Key_Return);
    QVERIFY(!ui.lookUpButton->isEnabled());
    // During the wait Enter still lands where it presses nothing.
    QVERIFY2(qobject_cast<QLineEdit *>(QApplication::focusWidget()),
             qPrintable(NameOf(QApplication::focusWidget())));
    Press(Qt::Key_Return);
    QVERIFY(WaitForReplies(*m_form));
    QVERIFY(ui.lookUpButton->isEnabled());
    QCOMPARE(NameOf(QApplication::focusWidget()), NameOf(ui.lookUpButton));
    QVERIFY(m_seams->urls.opened.isEmpty());

    // The next Enter asks again, and opens no page.
    m_server.enqueue(Script::reply(200, SockReply));
    Press(Qt::Key_Return);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_server.requests().size(), 2);
    QVERIFY(m_seams->urls.opened.isEmpty());
    QCOMPARE(NameOf(QApplication::focusWidget()), NameOf(ui.lookUpButton));
}

void TestFocus::lookupLeavesAFocusTheShopperMoved()
{
    // The shopper went on to the search tab during the wait: the reply does not pull the focus
    // back to the first tab.
    const MainControls ui(*m_form);
    m_server.enqueue(LateReply(300, SockReply));
    QVERIFY(TabTo(ui.addressEdit));
    Type(ItemAddress);
    QVERIFY(TabTo(ui.lookUpButton));
    Press(Qt::Key_Return);
    QVERIFY(TabTo(ui.tabWidget->tabBar()));
    for (int i = 0; i < 3; ++i)
        Press(Qt::Key_Right);
    QCOMPARE(ui.tabWidget->currentIndex(), 3);
    QVERIFY(TabTo(ui.searchEdit));
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(ui.nameValue->text(), QStringLiteral("棉袜"));
    QCOMPARE(NameOf(QApplication::focusWidget()), NameOf(ui.searchEdit));
}

void TestFocus::signInLeavesNoSignOutUnderEnter()
{
    const MainControls ui(*m_form);
    m_server.enqueue(Script::reply(200, SignInReply));
    QPointer<SignInDialog> dialog = openLoginByKeys();
    QVERIFY(dialog);
    QCOMPARE(NameOf(QApplication::focusWidget()), NameOf(Controls(*dialog).userNameEdit));
    Type(QStringLiteral("bob"));
    Press(Qt::Key_Tab);
    Type(QStringLiteral("secret"));
    Press(Qt::Key_Tab);
    QCOMPARE(NameOf(QApplication::focusWidget()), NameOf(Controls(*dialog).submitButton));
    Press(Qt::Key_Return);
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(ui.signOutLink->isVisible());
    activateAgain();

    // The link that opened the dialog is gone: the focus rests where Enter presses nothing.
    QVERIFY(QApplication::focusWidget() != ui.signOutLink);
    QCOMPARE(NameOf(QApplication::focusWidget()), NameOf(ui.addressEdit));
    Press(Qt::Key_Return);
    QVERIFY(ui.signOutLink->isVisible());
    QVERIFY(!ui.signInLink->isVisible());
    QCOMPARE(m_form->findChild<QDialog *>(), nullptr);
    QVERIFY(m_seams->urls.opened.isEmpty());
}

void TestFocus::closedDialogGivesFocusBack()
{
    // Opened and closed again (" 关 闭 " by keys): the focus is back on 登录.
    const MainControls ui(*m_form);
    QPointer<SignInDialog> dialog = openLoginByKeys();
    QVERIFY(dialog);
    QVERIFY(TabTo(Controls(*dialog).closeButton));
    Press(Qt::Key_Return);
    QTRY_VERIFY(dialog.isNull());
    activateAgain();
    QCOMPARE(NameOf(QApplication::focusWidget()), NameOf(ui.signInLink));
}

void TestFocus::everyControlShowsItsFocus_data()
{
    // Every tab of the window and both dialogs, under the light desktop look and under a dark
    // theme's palette (the windows keep their own light face under it).
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("dark");
    for (const bool dark : {false, true}) {
        const auto row = [&](const char *what, const char *window, int tab) {
            QTest::newRow(qPrintable(QString::fromUtf8(what) + (dark ? QStringLiteral(", dark") : QString())))
                << QString::fromLatin1(window) << tab << dark;
        };
        row("选择要购买的淘宝宝贝", "MainWindow", 0);
        row("查看已购买的返款宝贝", "MainWindow", 1);
        row("提取返款现金到支付宝", "MainWindow", 2);
        row("直接搜可返款的", "MainWindow", 3);
        row("用户登录", "SignInDialog", 0);
        row("用户注册", "SignUpDialog", 0);
    }
}

void TestFocus::everyControlShowsItsFocus()
{
    QFETCH(QString, window);
    QFETCH(int, tab);
    QFETCH(bool, dark);
    const QPalette desktop = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(desktop); });
    if (dark) {
        QApplication::setPalette(DarkPalette());
        m_form.reset();
        m_form = ShownWindow(*m_seams, m_server.hostPort());
        QVERIFY(m_form);
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }
    const MainControls ui(*m_form);
    m_server.setDefaultScript(Script::reply(200, "0"));  // the lists of tabs 2 and 3
    QWidget *root = m_form.get();
    if (window == QLatin1String("MainWindow")) {
        // Round to the tab bar by keys (a mark shows once the keyboard moved the focus).
        Press(Qt::Key_Tab);
        QVERIFY(TabTo(ui.tabWidget->tabBar()));
        for (int i = 0; i < tab; ++i)
            Press(Qt::Key_Right);
        QCOMPARE(ui.tabWidget->currentIndex(), tab);
        QVERIFY(WaitForReplies(*m_form));
        // The buttons that are disabled until there is something to do take part too.
        ui.buyButton->setEnabled(true);
        ui.previousPageButton->setEnabled(true);
        ui.nextPageButton->setEnabled(true);
        ui.changeAccountButton->setEnabled(true);
    } else {
        QVERIFY(TabTo(window == QLatin1String("SignInDialog") ? ui.signInLink : ui.signUpLink));
        Press(Qt::Key_Return);
        root = m_form->findChild<QDialog *>(window);
        QVERIFY(root);
        QVERIFY(QTest::qWaitForWindowActive(root));
        Press(Qt::Key_Tab);
    }

    // Once round the focus chain, back to where it started. The mark is what changes when the
    // focus leaves: it must stand out from what is drawn there without it by at least 3 to 1,
    // over at least as many pixels as a line once round the control (the current tab, for the
    // tab bar): a mark two pixels wide round the control or close inside its edge.
    QStringList faint, seen;
    QWidget *first = QApplication::focusWidget();
    QWidget *focused = first;
    do {
        QVERIFY(focused && focused->window() == root);
        QRect control(focused->mapTo(root, QPoint(0, 0)), focused->size());
        if (auto *bar = qobject_cast<QTabBar *>(focused))
            control = QRect(bar->mapTo(root, bar->tabRect(bar->currentIndex()).topLeft()),
                            bar->tabRect(bar->currentIndex()).size());
        // With a margin for a mark drawn around it.
        const QRect place = control.adjusted(-3, -3, 3, 3) & root->rect();
        QImage withFocus = root->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        Press(Qt::Key_Tab);
        QWidget *next = QApplication::focusWidget();
        QVERIFY(next != focused);
        QImage without = root->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(withFocus.size(), without.size());
        int marked = 0;
        for (int y = 0; y < withFocus.height(); ++y) {
            for (int x = 0; x < withFocus.width(); ++x)
                marked += Contrast(withFocus.pixel(x, y), without.pixel(x, y)) >= 3.0 ? 1 : 0;
        }
        const int needed = 2 * (control.width() + control.height()) * qRound(withFocus.devicePixelRatio());
        seen << focused->objectName();
        if (marked < needed)
            faint << QStringLiteral("%1 (%2 of %3)").arg(NameOf(focused)).arg(marked).arg(needed);
        focused = next;
    } while (focused != first && seen.size() < 40);
    QVERIFY2(seen.size() >= 3, qPrintable(seen.join(QLatin1String(", "))));
    QVERIFY2(faint.isEmpty(), qPrintable(QStringLiteral("focus mark under 3:1 or too thin: ") + faint.join(QLatin1String(", "))));
}

QTEST_MAIN(TestFocus)

#include "tst_focus.moc"
