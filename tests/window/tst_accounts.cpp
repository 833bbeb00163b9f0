// Signing in, signing up and signing out through the real dialogs and the main window's links,
// against a scripted loopback service.
#include "windowtests.h"
#include "support/scriptserver.h"

#include "account/signindialog.h"
#include "account/signupdialog.h"
#include "controls.h"
#include "ui_signindialog.h"
#include "ui_signupdialog.h"

#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <QtTest>

using namespace pelorin;

namespace {

const QString BoxTitle = QStringLiteral("提示信息");
const QString NetworkText = QStringLiteral("网络连接失败，请检查网络连接是否正常。");

using Box = FakeMessageBoxes::Box;

// A complete box value. Comparing boxes.shown with a one-element list therefore checks icon,
// title, text and that no second box appeared.
Box Warning(const QString &text) { return {MessageIcon::Warning, BoxTitle, text}; }
Box Information(const QString &text) { return {MessageIcon::Information, BoxTitle, text}; }

// A reply that arrives only after the test had its chance to act during the wait. The client
// can read it only while the event loop runs, so nothing done between waitForConnections()
// and the next event processing can see it early.
Script LateReply(const QByteArray &body)
{
    return Script().delay(150).send(Script::response(200, body)).close();
}

}  // namespace

class TestAccounts : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // The dialogs' frame
    void linksOpenFreshModalDialogs_data();
    void linksOpenFreshModalDialogs();
    void enterAndEscPressNothing_data();
    void enterAndEscPressNothing();

    // Sign-in
    void signInNeedsBothFields_data();
    void signInNeedsBothFields();
    void signInSendsSpacesOnlyName();
    void signInWireForm();
    void signInSuccess_data();
    void signInSuccess();
    void longNameElided_data();
    void longNameElided();
    void laterRequestsCarryTheAccountCode();
    void signInMalformedSuccess_data();
    void signInMalformedSuccess();
    void signInWrongPassword_data();
    void signInWrongPassword();
    void signInNetworkFailure_data();
    void signInNetworkFailure();
    void busyCursorWhileSignInWaits();
    void closeDuringSignIn_data();
    void closeDuringSignIn();

    // Sign-up
    void signUpTrimming_data();
    void signUpTrimming();
    void signUpSuccess();
    void signUpTaken_data();
    void signUpTaken();
    void signUpNetworkFailure();
    void closeDuringSignUp();

    // Sign-out
    void signOutKeepsCodeAndEmptiesLists();

    // The lists after the account changed
    void signInReloadsTheListsOfTheNewCode_data();
    void signInReloadsTheListsOfTheNewCode();
    void signInDropsAnOldLoadStillOnItsWay();
    void signInKeepsAWithdrawalFiledBeforeOutOfTheNewList();

    // The account box after sign-in, and Enter on the dialogs' buttons
    void signInAccountSavedOnlyAfterVisit_data();
    void signInAccountSavedOnlyAfterVisit();
    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();
    void refusalPutsFocusInTheBoxAtFault_data();
    void refusalPutsFocusInTheBoxAtFault();

private:
    SignInDialog *openLogin();
    SignUpDialog *openReg();
    void signIn(SignInDialog *dialog, const QString &name, const QString &password);
    void signUp(SignUpDialog *dialog, const QString &name, const QString &password,
                const QString &confirmation);
    bool signedIn() const;
    QByteArray onlyTarget();
    void clickTab(int index);
    void signInAsBob(const QByteArray &reply, const QList<Script> &after = {});
    void loadBothLists();

    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
};

void TestAccounts::init()
{
    m_server = std::make_unique<ScriptServer>();
    QVERIFY(m_server->start());
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), InstallationCode);
    m_seams->settings.set(QStringLiteral("alipay"), QStringLiteral("saved@example.com"));
    m_form = ShownWindow(*m_seams, m_server->hostPort());
    QVERIFY(m_form);
}

// Runs after a failed test as well. Some pointers may still be null if init() stopped early, and
// reset() accepts that.
void TestAccounts::cleanup()
{
    // The window goes first, while the server and the seams it was given still exist.
    m_form.reset();
    m_server.reset();
    m_seams.reset();
}

SignInDialog *TestAccounts::openLogin()
{
    QTest::mouseClick(Controls(*m_form).signInLink, Qt::LeftButton);
    const auto dialogs = m_form->findChildren<SignInDialog *>();
    return dialogs.size() == 1 ? dialogs.first() : nullptr;
}

SignUpDialog *TestAccounts::openReg()
{
    QTest::mouseClick(Controls(*m_form).signUpLink, Qt::LeftButton);
    const auto dialogs = m_form->findChildren<SignUpDialog *>();
    return dialogs.size() == 1 ? dialogs.first() : nullptr;
}

void TestAccounts::signIn(SignInDialog *dialog, const QString &name, const QString &password)
{
    Controls(*dialog).userNameEdit->setText(name);
    Controls(*dialog).passwordEdit->setText(password);
    QTest::mouseClick(Controls(*dialog).submitButton, Qt::LeftButton);
}

void TestAccounts::signUp(SignUpDialog *dialog, const QString &name, const QString &password,
                          const QString &confirmation)
{
    Controls(*dialog).userNameEdit->setText(name);
    Controls(*dialog).passwordEdit->setText(password);
    Controls(*dialog).confirmPasswordEdit->setText(confirmation);
    QTest::mouseClick(Controls(*dialog).submitButton, Qt::LeftButton);
}

bool TestAccounts::signedIn() const
{
    const MainControls ui(*m_form);
    const bool in = ui.userNameLabel->isVisible() && ui.pointsLabel->isVisible() && ui.giftsLink->isVisible() &&
                    ui.signOutLink->isVisible() && !ui.signInLink->isVisible() && !ui.signUpLink->isVisible();
    const bool out = !ui.userNameLabel->isVisible() && !ui.pointsLabel->isVisible() &&
                     !ui.giftsLink->isVisible() && !ui.signOutLink->isVisible() && ui.signInLink->isVisible() &&
                     ui.signUpLink->isVisible();
    if (in == out)
        qWarning("account indicator half switched");
    return in;
}

// Gives the target of the single request received. With another count it gives a text such as "<2
// requests>", which cannot equal a real target, so the failed comparison shows how many arrived.
QByteArray TestAccounts::onlyTarget()
{
    const auto requests = m_server->requests();
    if (requests.size() != 1)
        return "<" + QByteArray::number(requests.size()) + " requests>";
    return TargetOf(requests.first());
}

// ---- The dialogs' frame -------------------------------------------------------------------------

void TestAccounts::linksOpenFreshModalDialogs_data()
{
    QTest::addColumn<bool>("registration");
    QTest::newRow("登录") << false;
    QTest::newRow("注册") << true;
}

void TestAccounts::linksOpenFreshModalDialogs()
{
    QFETCH(bool, registration);
    QPointer<AccountDialog> first;
    QLineEdit *name = nullptr;
    if (registration) {
        SignUpDialog *dialog = openReg();
        first = dialog;
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("用户注册"));
        QCOMPARE(dialog->size(), QSize(303, 175));
        name = Controls(*dialog).userNameEdit;
    } else {
        SignInDialog *dialog = openLogin();
        first = dialog;
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("用户登录"));
        QCOMPARE(dialog->size(), QSize(304, 168));
        name = Controls(*dialog).userNameEdit;
    }
    QCOMPARE(first->parent(), m_form.get());
    QVERIFY(first->isVisible());
    QCOMPARE(first->windowModality(), Qt::ApplicationModal);
    QCOMPARE(QApplication::activeModalWidget(), first.data());
    QVERIFY(name->text().isEmpty());
    name->setText(QStringLiteral("typed"));

    // " 关 闭 " closes it; the dialog goes away with it.
    QTest::mouseClick(first->findChild<QPushButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
    QVERIFY(!first->isVisible());
    QTRY_VERIFY(first.isNull());

    // The next click makes a new dialog with empty boxes.
    AccountDialog *second = registration ? static_cast<AccountDialog *>(openReg())
                                         : static_cast<AccountDialog *>(openLogin());
    QVERIFY(second);
    QVERIFY(second->isVisible());
    QVERIFY(second->findChild<QLineEdit *>(QStringLiteral("userNameEdit"))->text().isEmpty());
    QCOMPARE(m_server->connectionCount(), 0);
    QVERIFY(m_seams->boxes.shown.isEmpty());
}

// Return and the keypad's Enter are different keys in Qt, so both get a row for both dialogs.
void TestAccounts::enterAndEscPressNothing_data()
{
    QTest::addColumn<bool>("registration");
    QTest::addColumn<int>("key");
    QTest::newRow("sign-in Return") << false << int(Qt::Key_Return);
    QTest::newRow("sign-in Enter") << false << int(Qt::Key_Enter);
    QTest::newRow("sign-in Esc") << false << int(Qt::Key_Escape);
    QTest::newRow("sign-up Return") << true << int(Qt::Key_Return);
    QTest::newRow("sign-up Enter") << true << int(Qt::Key_Enter);
    QTest::newRow("sign-up Esc") << true << int(Qt::Key_Escape);
}

void TestAccounts::enterAndEscPressNothing()
{
    QFETCH(bool, registration);
    QFETCH(int, key);
    AccountDialog *dialog = registration ? static_cast<AccountDialog *>(openReg())
                                         : static_cast<AccountDialog *>(openLogin());
    QVERIFY(dialog);
    // Every box gets the same valid text, so the password and its confirmation agree. A key that
    // did press the first button would pass the field checks and start a request, which waiting()
    // would reveal.
    const auto edits = dialog->findChildren<QLineEdit *>();
    for (QLineEdit *edit : edits)
        edit->setText(QStringLiteral("abc"));
    for (QLineEdit *edit : edits) {
        // A real keypad Enter carries this modifier.
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(edit, Qt::Key(key), modifiers);
        // The request would have been started at once, by the click itself.
        QVERIFY(!dialog->waiting());
        QVERIFY(dialog->isVisible());
    }
    // Sent to the dialog itself, past the boxes. A plain QDialog would close on Esc and press its
    // default button on Enter; here it has to stay open and idle.
    QTest::keyClick(dialog, Qt::Key(key));
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->waiting());
    QVERIFY(m_seams->boxes.shown.isEmpty());
}

// ---- Sign-in -------------------------------------------------------------------------------------

void TestAccounts::signInNeedsBothFields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::newRow("both empty") << QString() << QString();
    QTest::newRow("no name") << QString() << QStringLiteral("secret");
    QTest::newRow("no password") << QStringLiteral("bob") << QString();
}

void TestAccounts::signInNeedsBothFields()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    SignInDialog *dialog = openLogin();
    QVERIFY(dialog);
    signIn(dialog, name, password);
    QCOMPARE(m_seams->boxes.shown, QList<Box>{Warning(QStringLiteral("请填写用户名和密码！"))});
    QVERIFY(!dialog->waiting());
    QCOMPARE(Controls(*dialog).submitButton->text(), QStringLiteral(" 登 录 "));
    QVERIFY(Controls(*dialog).submitButton->isEnabled());
    QVERIFY(dialog->isVisible());
    QCOMPARE(m_server->connectionCount(), 0);
}

void TestAccounts::signInSendsSpacesOnlyName()
{
    m_server->enqueue(Script::reply(200, "ok"));
    SignInDialog *dialog = openLogin();
    QVERIFY(dialog);
    signIn(dialog, QStringLiteral("   "), QStringLiteral(" "));
    QVERIFY(dialog->waiting());
    QTRY_VERIFY(!dialog->waiting());
    // The HTTP layer makes the raw space of the password fit the request line.
    QCOMPARE(onlyTarget(), QByteArray("/softconn.aspx?action=login&code=000123456789&username=+++&password=%20"));
    QCOMPARE(m_seams->boxes.shown, QList<Box>{Warning(QStringLiteral("用户名或密码错误！"))});
}

void TestAccounts::signInWireForm()
{
    m_server->enqueue(Script::reply(200, "ok"));
    SignInDialog *dialog = openLogin();
    QVERIFY(dialog);
    signIn(dialog, QStringLiteral("张"), QStringLiteral("ab#cd&code=1"));
    QTRY_VERIFY(!dialog->waiting());
    // The name as UTF-8, percent-encoded; the password as typed, so a "#" ends the request.
    QCOMPARE(onlyTarget(), QByteArray("/softconn.aspx?action=login&code=000123456789&username=%E5%BC%A0&password=ab"));
}

// A good reply reads points|account^code. The points end at the first bar, the account at the
// caret after it, and the code is whatever remains. Points and account may be empty, the code may
// not.
void TestAccounts::signInSuccess_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("points");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("code");
    QTest::newRow("88/acct02, zeros kept")
        << QByteArray("88|acct02^000000123456") << QStringLiteral("bob") << QStringLiteral("88")
        << QStringLiteral("acct02") << QStringLiteral("000000123456");
    // "25|acct01^code|with^more" gives 25, acct01 and "code|with^more": further bars and carets
    // after the first caret belong to the code. The name has outer spaces, which the window is
    // expected to show.
    QTest::newRow("code to the end")
        << QByteArray("25|acct01^code|with^more") << QStringLiteral(" 张三 ") << QStringLiteral("25")
        << QStringLiteral("acct01") << QStringLiteral("code|with^more");
    // The bar is at position 0 and the caret at 1, so points and account are empty and the code is
    // "7".
    QTest::newRow("empty points and account")
        << QByteArray("|^7") << QStringLiteral("x") << QString() << QString() << QStringLiteral("7");
    // The six escaped bytes are the UTF-8 form of the two characters expected in the account box.
    QTest::newRow("UTF-8 account")
        << QByteArray("0|\xe6\x94\xaf\xe4\xbb\x98^998877665544") << QStringLiteral("bob")
        << QStringLiteral("0") << QStringLiteral("支付") << QStringLiteral("998877665544");
}

void TestAccounts::signInSuccess()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, name);
    QFETCH(QString, points);
    QFETCH(QString, account);
    QFETCH(QString, code);
    m_server->enqueue(Script::reply(200, reply));
    QPointer<SignInDialog> dialog = openLogin();
    QVERIFY(dialog);
    signIn(dialog, name, QStringLiteral("secret"));
    QCOMPARE(Controls(*dialog).submitButton->text(), QStringLiteral("请稍候.."));
    QVERIFY(!Controls(*dialog).submitButton->isEnabled());
    QTRY_VERIFY(dialog.isNull());

    QCOMPARE(m_seams->boxes.shown, QList<Box>{Information(QStringLiteral("登录成功！"))});
    QVERIFY(signedIn());
    QCOMPARE(Controls(*m_form).userNameLabel->text(), QStringLiteral("用户名：") + name);
    QCOMPARE(Controls(*m_form).pointsLabel->text(), QStringLiteral("积分：") + points);
    QCOMPARE(Controls(*m_form).alipayEdit->text(), account);
    QCOMPARE(m_form->state().alipayAccount, QStringLiteral("saved@example.com"));
    QCOMPARE(m_form->state().installationCode, code);
    QCOMPARE(m_server->connectionCount(), 1);
}

void TestAccounts::longNameElided_data()
{
    // Names of up to 30 characters (the box's limit) in a label 123 pixels wide.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");  // empty: cut, ending in "…"
    QTest::newRow("long Chinese") << QStringLiteral("欧阳诸葛上官司马东方皇甫尉迟公孙长孙慕容宇文令狐轩辕") << QString();
    QTest::newRow("long Latin") << QStringLiteral("Maximilian.Wolfgang.Bartholome") << QString();
    QTest::newRow("beyond the BMP") << QStringLiteral("𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷") << QString();
    QTest::newRow("short Chinese") << QStringLiteral("张三") << QStringLiteral("用户名：张三");
    QTest::newRow("short Latin") << QStringLiteral("bob") << QStringLiteral("用户名：bob");
    QTest::newRow("fits exactly") << QStringLiteral("王小明王小明") << QStringLiteral("用户名：王小明王小明");
}

void TestAccounts::longNameElided()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    const MainControls ui(*m_form);
    const auto signInAs = [&](const QString &who) {
        m_server->enqueue(Script::reply(200, "88|acct02^000000123456"));
        QPointer<SignInDialog> dialog = openLogin();
        QVERIFY(dialog);
        signIn(dialog, who, QStringLiteral("secret"));
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(signedIn());
    };
    signInAs(name);
    if (QTest::currentTestFailed())
        return;
    ValueLabel *label = ui.userNameLabel;
    const QString text = label->text();
    // Nothing drawn is cut off at the label's right edge: the whole text fits.
    QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    for (int y = 0; y < image.height(); ++y)
        QVERIFY2(qGray(image.pixel(image.width() - 1, y)) > 200, qPrintable(QStringLiteral("ink at the edge: ") + text));
    QVERIFY2(label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width(), qPrintable(text));
    if (!shown.isEmpty()) {
        QCOMPARE(text, shown);
        QCOMPARE(label->toolTip(), QString());
    } else {
        // Cut between whole characters, the cut marked, the whole name a hover away.
        QVERIFY2(text.endsWith(QStringLiteral("…")), qPrintable(text));
        const QString kept = text.chopped(1);
        QVERIFY2(kept.size() > 4 && (QStringLiteral("用户名：") + name).startsWith(kept), qPrintable(text));
        QVERIFY2(!kept.back().isHighSurrogate(), qPrintable(text));
        QCOMPARE(label->toolTip(), name);
    }
    // The next account's short name stands whole, with no tooltip left from this one.
    QTest::mouseClick(ui.signOutLink, Qt::LeftButton);
    signInAs(QStringLiteral("bob"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(label->text(), QStringLiteral("用户名：bob"));
    QCOMPARE(label->toolTip(), QString());
}

void TestAccounts::laterRequestsCarryTheAccountCode()
{
    m_server->enqueue(Script::reply(200, "88|acct02^000000123456"));
    QPointer<SignInDialog> dialog = openLogin();
    QVERIFY(dialog);
    signIn(dialog, QStringLiteral("bob"), QStringLiteral("secret"));
    QTRY_VERIFY(dialog.isNull());

    // A lookup from the first tab now identifies the installation by the account's code.
    m_server->enqueue(Script::reply(200, QByteArray()));
    Controls(*m_form).addressEdit->setText(QStringLiteral("http://item.example/i?id=1"));
    QTest::mouseClick(Controls(*m_form).lookUpButton, Qt::LeftButton);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_server->requests().size(), 2);
    QCOMPARE(TargetOf(m_server->requests().at(1)),
             QByteArray("/softconn.aspx?action=getshopinfo&urlstr=http://item.example/i?id=1&code=000000123456"));

    // So does the next sign-in, and the code is what the window saves.
    m_form->accountBar()->showSignedOut();
    m_server->enqueue(Script::reply(200, "ok"));
    dialog = openLogin();
    QVERIFY(dialog);
    signIn(dialog, QStringLiteral("bob"), QStringLiteral("x"));
    QTRY_VERIFY(!dialog->waiting());
    QCOMPARE(TargetOf(m_server->requests().at(2)),
             QByteArray("/softconn.aspx?action=login&code=000000123456&username=bob&password=x"));
    QVERIFY(m_form->writeSettings());
    QCOMPARE(m_seams->settings.text(QStringLiteral("rndcode")), QStringLiteral("000000123456"));
    QCOMPARE(m_seams->settings.text(QStringLiteral("alipay")), QStringLiteral("saved@example.com"));
}

// These replies contain a bar, so they are not read as a refusal, yet no code can be taken from
// them. They are reported as a network failure; a reply without a bar counts as a wrong password
// instead.
void TestAccounts::signInMalformedSuccess_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("no caret") << QByteArray("88|acct02");
    // The caret is at position 2 and the bar at 15. The caret has to come after the bar, so a code
    // standing in front of it is not used.
    QTest::newRow("caret before bar") << QByteArray("88^000000123456|acct02");
    // The caret is the last character, which leaves an empty code. Accepting it would replace the
    // installation's code with nothing.
    QTest::newRow("nothing after caret") << QByteArray("88|acct02^");
    QTest::newRow("bar and caret only") << QByteArray("|^");
    QTest::newRow("caret first") << QByteArray("^|");
}

void TestAccounts::signInMalformedSuccess()
{
    QFETCH(QByteArray, reply);
    m_server->enqueue(Script::reply(200, reply));
    SignInDialog *dialog = openLogin();
    QVERIFY(dialog);
    signIn(dialog, QStringLiteral("bob"), QStringLiteral("secret"));
    QTRY_VERIFY(!dialog->waiting());

    QCOMPARE(m_seams->boxes.shown, QList<Box>{Warning(NetworkText)});
    QVERIFY(dialog->isVisible());
    QCOMPARE(Controls(*dialog).submitButton->text(), QStringLiteral(" 登 录 "));
    QVERIFY(Controls(*dialog).submitButton->isEnabled());
    QVERIFY(!signedIn());
    QCOMPARE(m_form->state().installationCode, InstallationCode);
    QCOMPARE(Controls(*m_form).alipayEdit->text(), QStringLiteral("saved@example.com"));
}

// What the rows share is a status of 200 and no bar in the text. The wording does not matter: "ok"
// and an empty body lead to the same message.
void TestAccounts::signInWrongPassword_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("ok") << QByteArray("ok");
    QTest::newRow("empty") << QByteArray();
    // A caret alone does not make a success; without a bar the text after it is not looked at as a
    // code.
    QTest::newRow("caret only") << QByteArray("88^000000123456");
    // The first byte, B4, cannot begin a UTF-8 character, so the body is treated like an empty
    // reply.
    QTest::newRow("GBK body decodes empty") << QByteArray("\xb4\xed\xce\xf3");
}

void TestAccounts::signInWrongPassword()
{
    QFETCH(QByteArray, reply);
    m_server->enqueue(Script::reply(200, reply));
    SignInDialog *dialog = openLogin();
    QVERIFY(dialog);
    signIn(dialog, QStringLiteral("bob"), QStringLiteral("wrong"));
    QTRY_VERIFY(!dialog->waiting());

    QCOMPARE(m_seams->boxes.shown, QList<Box>{Warning(QStringLiteral("用户名或密码错误！"))});
    QVERIFY(dialog->isVisible());
    QCOMPARE(Controls(*dialog).userNameEdit->text(), QStringLiteral("bob"));
    QCOMPARE(Controls(*dialog).passwordEdit->text(), QStringLiteral("wrong"));
    QCOMPARE(Controls(*dialog).submitButton->text(), QStringLiteral(" 登 录 "));
    QVERIFY(Controls(*dialog).submitButton->isEnabled());
    QVERIFY(!signedIn());
    QCOMPARE(m_form->state().installationCode, InstallationCode);

    // The dialog can be used again at once.
    m_server->enqueue(Script::reply(200, "1|a^2"));
    QPointer<SignInDialog> guard = dialog;
    QTest::mouseClick(Controls(*dialog).submitButton, Qt::LeftButton);
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(m_form->state().installationCode, QStringLiteral("2"));
}

void TestAccounts::signInNetworkFailure_data()
{
    // A Script used as a column type must be known to Qt's meta-type system and be copyable, since
    // QFETCH hands out a copy.
    QTest::addColumn<Script>("script");
    QTest::newRow("closed at once") << Script::closeAtOnce();
    QTest::newRow("reset") << Script::resetAtOnce();
    // The body would be a complete success with status 200. The status decides first, so nothing
    // of it is used.
    QTest::newRow("HTTP 500") << Script::reply(500, "88|acct02^000000123456");
    QTest::newRow("HTTP 404") << Script::reply(404, "");
}

void TestAccounts::signInNetworkFailure()
{
    QFETCH(Script, script);
    m_server->enqueue(script);
    SignInDialog *dialog = openLogin();
    QVERIFY(dialog);
    signIn(dialog, QStringLiteral("bob"), QStringLiteral("secret"));
    QTRY_VERIFY(!dialog->waiting());

    QCOMPARE(m_seams->boxes.shown, QList<Box>{Warning(NetworkText)});
    QVERIFY(dialog->isVisible());
    QCOMPARE(Controls(*dialog).submitButton->text(), QStringLiteral(" 登 录 "));
    QVERIFY(Controls(*dialog).submitButton->isEnabled());
    QCOMPARE(Controls(*dialog).userNameEdit->text(), QStringLiteral("bob"));
    QVERIFY(!signedIn());
    QCOMPARE(m_form->state().installationCode, InstallationCode);
}

// A dialog's request makes the cursor busy too, until its answer is in.
void TestAccounts::busyCursorWhileSignInWaits()
{
    m_server->enqueue(LateReply("ok"));
    SignInDialog *dialog = openLogin();
    QVERIFY(dialog);
    QVERIFY(!QApplication::overrideCursor());
    signIn(dialog, QStringLiteral("bob"), QStringLiteral("secret"));
    QVERIFY(dialog->waiting());
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QTRY_VERIFY(!dialog->waiting());
    QCOMPARE(m_seams->boxes.shown, QList<Box>{Warning(QStringLiteral("用户名或密码错误！"))});
    QVERIFY(!QApplication::overrideCursor());
}

// Two ways of closing times three outcomes make six rows. In each the service answers after 150
// ms, so the closing falls into the wait.
void TestAccounts::closeDuringSignIn_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("boxText");
    const Script success = LateReply("88|acct02^000000123456");
    const Script wrong = LateReply("ok");
    // The connection is accepted and then reset after the delay, so the failure too arrives while
    // the dialog is already asked to close.
    const Script broken = Script().delay(150).reset();
    for (const QString &how : {QStringLiteral("button"), QStringLiteral("close box")}) {
        QTest::addRow("%s, success", qPrintable(how)) << how << success << true << QStringLiteral("登录成功！");
        QTest::addRow("%s, wrong password", qPrintable(how))
            << how << wrong << false << QStringLiteral("用户名或密码错误！");
        QTest::addRow("%s, network failure", qPrintable(how)) << how << broken << false << NetworkText;
    }
}

void TestAccounts::closeDuringSignIn()
{
    QFETCH(QString, how);
    QFETCH(Script, script);
    QFETCH(bool, succeeds);
    QFETCH(QString, boxText);
    m_server->enqueue(script);
    QPointer<SignInDialog> dialog = openLogin();
    QVERIFY(dialog);
    signIn(dialog, QStringLiteral("bob"), QStringLiteral("secret"));
    QVERIFY(m_server->waitForConnections(1, 10000));

    QVERIFY(dialog->waiting());
    if (how == QLatin1String("button"))
        QTest::mouseClick(Controls(*dialog).closeButton, Qt::LeftButton);
    else
        dialog->close();
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->waiting());
    QVERIFY(m_seams->boxes.shown.isEmpty());

    // The outcome is applied first (its box appears over the dialog), then the dialog goes.
    int boxesWhileOpen = 0;
    m_seams->boxes.onShow = [&](const Box &) {
        if (dialog && dialog->isVisible())
            ++boxesWhileOpen;
    };
    QString codeAtClose;
    bool signedInAtClose = false;
    connect(dialog, &QDialog::finished, this, [&] {
        codeAtClose = m_form->state().installationCode;
        signedInAtClose = signedIn();
    });
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(boxesWhileOpen, 1);
    QCOMPARE(codeAtClose, m_form->state().installationCode);
    QCOMPARE(signedInAtClose, succeeds);
    QCOMPARE(m_seams->boxes.shown.size(), 1);
    QCOMPARE(m_seams->boxes.last().text, boxText);
    QCOMPARE(signedIn(), succeeds);
    QCOMPARE(m_form->state().installationCode, succeeds ? QStringLiteral("000000123456") : InstallationCode);
    QCOMPARE(Controls(*m_form).alipayEdit->text(), succeeds ? QStringLiteral("acct02") : QStringLiteral("saved@example.com"));
}

// ---- Sign-up -------------------------------------------------------------------------------------

void TestAccounts::signUpTrimming_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    // The checks work on trimmed copies: an empty name or password is refused first, then a
    // confirmation that differs. What is sent is the text as typed, which the target column shows.
    QTest::addColumn<QString>("refusal");  // empty: accepted
    QTest::addColumn<QByteArray>("target");
    const QString fill = QStringLiteral("请填写用户名和密码！");
    const QString mismatch = QStringLiteral("两次填写密码不一致！");
    QTest::newRow("empty name") << QString() << "pw" << "pw" << fill << QByteArray();
    QTest::newRow("spaces-only name") << "   " << "pw" << "pw" << fill << QByteArray();
    // The trimming takes away control characters such as \x01 as well as spaces.
    // QString::trimmed() would leave that one in place.
    QTest::newRow("control-only name") << "\t\r\n\x01" << "pw" << "pw" << fill << QByteArray();
    QTest::newRow("empty password") << "bob" << QString() << QString() << fill << QByteArray();
    QTest::newRow("spaces-only password") << "bob" << "  " << "  " << fill << QByteArray();
    QTest::newRow("tab-only password") << "bob" << "\t" << "" << fill << QByteArray();
    QTest::newRow("mismatch") << "bob" << "abc" << "abd" << mismatch << QByteArray();
    // The passwords are compared with regard to case.
    QTest::newRow("case differs") << "bob" << "abc" << "ABC" << mismatch << QByteArray();
    QTest::newRow("inner space differs") << "bob" << "a bc" << "ab c" << mismatch << QByteArray();
    // The confirmation is not checked for emptiness by itself. It just differs from "abc", which
    // gives the mismatch text and not the one about missing fields.
    QTest::newRow("confirmation empty") << "bob" << "abc" << "" << mismatch << QByteArray();
    // Trimmed, " abc" and "abc\t" are both "abc", so they match. The first box is then sent
    // untrimmed, its leading space as %20.
    QTest::newRow("outer spaces differ, untrimmed password sent")
        << "bob" << " abc" << "abc\t" << QString()
        << QByteArray("/softconn.aspx?action=reg&code=000123456789&username=bob&password=%20abc");
    QTest::newRow("name with outer spaces sent with them")
        << " bob " << "abc" << "abc" << QString()
        << QByteArray("/softconn.aspx?action=reg&code=000123456789&username=+bob+&password=abc");
    // U+3000 is not trimmed, so this name counts as filled in and goes out as E3 80 80.
    // QString::trimmed() would remove it and the name would be refused.
    QTest::newRow("ideographic space is a character")
        << QStringLiteral("\u3000") << "abc" << "abc" << QString()
        << QByteArray("/softconn.aspx?action=reg&code=000123456789&username=%E3%80%80&password=abc");
    QTest::newRow("Chinese name, # in password")
        << QStringLiteral("张") << "ab#c" << "ab#c" << QString()
        << QByteArray("/softconn.aspx?action=reg&code=000123456789&username=%E5%BC%A0&password=ab");
}

void TestAccounts::signUpTrimming()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, refusal);
    QFETCH(QByteArray, target);
    m_server->enqueue(Script::reply(200, "0"));
    QPointer<SignUpDialog> dialog = openReg();
    QVERIFY(dialog);
    signUp(dialog, name, password, confirmation);
    if (!refusal.isEmpty()) {
        QCOMPARE(m_seams->boxes.shown, QList<Box>{Warning(refusal)});
        QVERIFY(!dialog->waiting());
        QVERIFY(dialog->isVisible());
        QCOMPARE(Controls(*dialog).submitButton->text(), QStringLiteral(" 注 册 "));
        QCOMPARE(m_server->connectionCount(), 0);
        return;
    }
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(onlyTarget(), target);
    QCOMPARE(m_seams->boxes.shown, QList<Box>{Information(QStringLiteral("注册成功！"))});
    QCOMPARE(Controls(*m_form).userNameLabel->text(), QStringLiteral("用户名：") + name);
}

void TestAccounts::signUpSuccess()
{
    m_server->enqueue(Script::reply(200, "0"));
    QPointer<SignUpDialog> dialog = openReg();
    QVERIFY(dialog);
    signUp(dialog, QStringLiteral("bob"), QStringLiteral("secret"), QStringLiteral("secret"));
    QCOMPARE(Controls(*dialog).submitButton->text(), QStringLiteral("请稍候.."));
    QVERIFY(!Controls(*dialog).submitButton->isEnabled());
    QTRY_VERIFY(dialog.isNull());

    QCOMPARE(m_seams->boxes.shown, QList<Box>{Information(QStringLiteral("注册成功！"))});
    QVERIFY(signedIn());
    QCOMPARE(Controls(*m_form).userNameLabel->text(), QStringLiteral("用户名：bob"));
    QCOMPARE(Controls(*m_form).pointsLabel->text(), QStringLiteral("积分：10"));
    // The account was made for this installation's code, which stays.
    QCOMPARE(m_form->state().installationCode, InstallationCode);
    QCOMPARE(Controls(*m_form).alipayEdit->text(), QStringLiteral("saved@example.com"));
    QCOMPARE(onlyTarget(), QByteArray("/softconn.aspx?action=reg&code=000123456789&username=bob&password=secret"));
}

// Only a body of exactly "0" is a success; any other body in these rows, with status 200, means
// the name is taken.
void TestAccounts::signUpTaken_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("1") << QByteArray("1");
    QTest::newRow("empty") << QByteArray();
    // The reply is compared without trimming, so a line break after the 0 is enough to make it a
    // refusal.
    QTest::newRow("0 and a line break") << QByteArray("0\r\n");
    QTest::newRow("space before 0") << QByteArray(" 0");
    // It is not read as a number either, or this would equal 0.
    QTest::newRow("00") << QByteArray("00");
}

void TestAccounts::signUpTaken()
{
    QFETCH(QByteArray, reply);
    m_server->enqueue(Script::reply(200, reply));
    SignUpDialog *dialog = openReg();
    QVERIFY(dialog);
    signUp(dialog, QStringLiteral("bob"), QStringLiteral("secret"), QStringLiteral("secret"));
    QTRY_VERIFY(!dialog->waiting());

    QCOMPARE(m_seams->boxes.shown, QList<Box>{Warning(QStringLiteral("用户名已存在，请换用其它用户名！"))});
    QVERIFY(dialog->isVisible());
    QCOMPARE(Controls(*dialog).submitButton->text(), QStringLiteral(" 注 册 "));
    QVERIFY(Controls(*dialog).submitButton->isEnabled());
    QCOMPARE(Controls(*dialog).userNameEdit->text(), QStringLiteral("bob"));
    QVERIFY(!signedIn());
}

void TestAccounts::signUpNetworkFailure()
{
    m_server->enqueue(Script::reply(503, "0"));
    SignUpDialog *dialog = openReg();
    QVERIFY(dialog);
    signUp(dialog, QStringLiteral("bob"), QStringLiteral("secret"), QStringLiteral("secret"));
    QTRY_VERIFY(!dialog->waiting());

    QCOMPARE(m_seams->boxes.shown, QList<Box>{Warning(NetworkText)});
    QVERIFY(dialog->isVisible());
    QCOMPARE(Controls(*dialog).submitButton->text(), QStringLiteral(" 注 册 "));
    QVERIFY(Controls(*dialog).submitButton->isEnabled());
    QVERIFY(!signedIn());
}

void TestAccounts::closeDuringSignUp()
{
    m_server->enqueue(LateReply("0"));
    QPointer<SignUpDialog> dialog = openReg();
    QVERIFY(dialog);
    signUp(dialog, QStringLiteral("bob"), QStringLiteral("secret"), QStringLiteral("secret"));
    QVERIFY(m_server->waitForConnections(1, 10000));

    QVERIFY(dialog->waiting());
    QTest::mouseClick(Controls(*dialog).closeButton, Qt::LeftButton);
    dialog->close();
    QVERIFY(dialog->isVisible());

    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(m_seams->boxes.shown, QList<Box>{Information(QStringLiteral("注册成功！"))});
    QVERIFY(signedIn());
    QCOMPARE(Controls(*m_form).pointsLabel->text(), QStringLiteral("积分：10"));
}

// ---- Sign-out ------------------------------------------------------------------------------------

void TestAccounts::clickTab(int index)
{
    QTabBar *bar = Controls(*m_form).tabWidget->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QCOMPARE(Controls(*m_form).tabWidget->currentIndex(), index);
}

// Signs in through the dialog with `reply` queued for it, and `after` for the requests that
// follow it; waits until the dialog closed.
void TestAccounts::signInAsBob(const QByteArray &reply, const QList<Script> &after)
{
    m_server->enqueue(Script::reply(200, reply));
    for (const Script &script : after)
        m_server->enqueue(script);
    QPointer<SignInDialog> dialog = openLogin();
    QVERIFY(dialog);
    signIn(dialog, QStringLiteral("bob"), QStringLiteral("secret"));
    QTRY_VERIFY(dialog.isNull());
}

namespace {

// The lists of the installation's own code and of the account signed in with (000000123456).
const QByteArray OldPurchases = QStringLiteral("袜子,5%,0.50,0|1").toUtf8();
// One withdrawal, then after the last bar the amount that can be drawn, 12.50.
const QByteArray OldWithdrawals = "2024-01-01 10:00,10.00,0|12.50";
// Rows are separated by bars and their fields by commas, with the record count at the end. Here
// there are two rows and the count 2. The last field of a row shows as 已返 for 1 and as 否 for 0.
const QByteArray NewPurchases = QStringLiteral("手套,8%,1.20,1|手帕,6%,0.30,0|2").toUtf8();
// No bar, hence no rows: the whole reply is the amount.
const QByteArray NewWithdrawals = "3.00";
const QByteArray AccountReply = "88|acct02^000000123456";
// The line before a load or after the lists are emptied. It says "0", without decimals, which sets
// it apart from an amount the service sent.
const QString StartAmountLine = QStringLiteral("您当前可提款：0元，请输入您的支付宝帐号：");
const QString StartPageInfo = QStringLiteral("共0条记录，第1页，共1页");

// Builds the request expected for a list load with the given code. Only getlist has pages, so only
// it ends in "&page=1".
QByteArray ListTarget(const char *action, const QString &code)
{
    QByteArray target = "/softconn.aspx?action=" + QByteArray(action);
    // Compares the characters; "==" on the two char pointers would compare addresses.
    if (qstrcmp(action, "getlist") == 0)
        return target + "&code=" + code.toLatin1() + "&page=1";
    return target + "&code=" + code.toLatin1();
}

}  // namespace

// Opens the purchases tab and the withdrawal tab, which load OldPurchases and OldWithdrawals.
void TestAccounts::loadBothLists()
{
    // Each reply is queued before its tab is clicked, and the first load is awaited before the
    // second starts, so the replies cannot be mixed up. The withdrawal tab is on screen
    // afterwards.
    m_server->enqueue(Script::reply(200, OldPurchases));
    clickTab(1);
    QVERIFY(WaitForReplies(*m_form));
    m_server->enqueue(Script::reply(200, OldWithdrawals));
    clickTab(2);
    QVERIFY(WaitForReplies(*m_form));
}

void TestAccounts::signOutKeepsCodeAndEmptiesLists()
{
    // Both lists loaded for the account, then signed out: the code stays the account's, the
    // lists are emptied and load again (with that code) when their tab opens.
    signInAsBob(AccountReply);
    QVERIFY(signedIn());
    loadBothLists();
    clickTab(0);
    QCOMPARE(Controls(*m_form).purchasesList->topLevelItemCount(), 1);
    QCOMPARE(Controls(*m_form).withdrawalsList->topLevelItemCount(), 1);

    QTest::mouseClick(Controls(*m_form).signOutLink, Qt::LeftButton);
    QVERIFY(!signedIn());
    QCOMPARE(m_form->state().installationCode, QStringLiteral("000000123456"));
    QCOMPARE(Controls(*m_form).alipayEdit->text(), QStringLiteral("acct02"));
    QCOMPARE(Controls(*m_form).purchasesList->topLevelItemCount(), 0);
    QCOMPARE(Controls(*m_form).withdrawalsList->topLevelItemCount(), 0);
    QCOMPARE(Controls(*m_form).pageInfoLabel->text(), StartPageInfo);
    QCOMPARE(Controls(*m_form).cashableLabel->text(), StartAmountLine);
    QVERIFY(!m_form->state().purchasesLoaded);
    QVERIFY(!m_form->state().withdrawalsLoaded);
    QCOMPARE(m_server->connectionCount(), 3);
    QCOMPARE(m_seams->boxes.shown.size(), 1);

    // Signed out, the installation still goes by the account's code.
    m_server->enqueue(Script::reply(200, OldPurchases));
    clickTab(1);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(TargetOf(m_server->requests().at(3)), ListTarget("getlist", QStringLiteral("000000123456")));
    QCOMPARE(Rows(Controls(*m_form).purchasesList), (QList<QStringList>{{"袜子", "5%", "0.50", "否"}}));
    clickTab(0);
    m_server->enqueue(Script::reply(200, QByteArray()));
    Controls(*m_form).addressEdit->setText(QStringLiteral("http://item.example/i?id=2"));
    QTest::mouseClick(Controls(*m_form).lookUpButton, Qt::LeftButton);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(TargetOf(m_server->requests().at(4)),
             QByteArray("/softconn.aspx?action=getshopinfo&urlstr=http://item.example/i?id=2&code=000000123456"));
}

// ---- The lists after the account changed --------------------------------------------------------

void TestAccounts::signInReloadsTheListsOfTheNewCode_data()
{
    // The tab on screen when the shopper signs in: that list loads at once with the account's
    // code, the other when its tab opens. Nothing of the installation's own lists stays.
    QTest::addColumn<int>("tab");
    QTest::newRow("purchases on screen") << 1;
    QTest::newRow("withdrawals on screen") << 2;
    QTest::newRow("first tab on screen") << 0;
}

void TestAccounts::signInReloadsTheListsOfTheNewCode()
{
    QFETCH(int, tab);
    const MainControls ui(*m_form);
    loadBothLists();
    QCOMPARE(ui.cashableLabel->text(), QStringLiteral("您当前可提款：12.50元，请输入您的支付宝帐号："));
    clickTab(tab);

    QList<Script> reload;
    if (tab == 1)
        reload << Script::reply(200, NewPurchases);
    else if (tab == 2)
        reload << Script::reply(200, NewWithdrawals);
    const auto before = m_server->requests().size();
    signInAsBob(AccountReply, reload);
    QVERIFY(WaitForReplies(*m_form));
    const QList<QByteArray> targets = TargetsOf(*m_server).mid(before);
    const QString account = QStringLiteral("000000123456");

    const QList<QStringList> newPurchases{{"手套", "8%", "1.20", "已返"}, {"手帕", "6%", "0.30", "否"}};
    const QString newPageInfo = QStringLiteral("共2条记录，第1页，共1页");
    const QString newAmountLine = QStringLiteral("您当前可提款：3.00元，请输入您的支付宝帐号：");
    switch (tab) {
    case 1:
        QCOMPARE(targets.size(), 2);
        QCOMPARE(targets.at(1), ListTarget("getlist", account));
        QCOMPARE(Rows(ui.purchasesList), newPurchases);
        QCOMPARE(ui.pageInfoLabel->text(), newPageInfo);
        QVERIFY(ui.purchasesLoading->isHidden());
        break;
    case 2:
        QCOMPARE(targets.size(), 2);
        QCOMPARE(targets.at(1), ListTarget("gettxlist", account));
        QCOMPARE(Rows(ui.withdrawalsList), QList<QStringList>{});
        QCOMPARE(ui.cashableLabel->text(), newAmountLine);
        QCOMPARE(m_form->state().cashable, QStringLiteral("3.00"));
        QVERIFY(ui.withdrawalsLoading->isHidden());
        break;
    default:
        QCOMPARE(targets.size(), 1);  // the sign-in alone
        QCOMPARE(Rows(ui.purchasesList), QList<QStringList>{});
        QCOMPARE(ui.pageInfoLabel->text(), StartPageInfo);
        QCOMPARE(Rows(ui.withdrawalsList), QList<QStringList>{});
        QCOMPARE(ui.cashableLabel->text(), StartAmountLine);
        QVERIFY(m_form->state().cashable.isEmpty());
        break;
    }
    QCOMPARE(m_form->state().purchasesLoaded, tab == 1);
    QCOMPARE(m_form->state().withdrawalsLoaded, tab == 2);

    // The other list loads with the account's code when its tab opens.
    if (tab != 1) {
        m_server->enqueue(Script::reply(200, NewPurchases));
        clickTab(1);
        QVERIFY(WaitForReplies(*m_form));
        QCOMPARE(TargetsOf(*m_server).last(), ListTarget("getlist", account));
        QCOMPARE(Rows(ui.purchasesList), newPurchases);
        QCOMPARE(ui.pageInfoLabel->text(), newPageInfo);
    }
    if (tab != 2) {
        m_server->enqueue(Script::reply(200, NewWithdrawals));
        clickTab(2);
        QVERIFY(WaitForReplies(*m_form));
        QCOMPARE(TargetsOf(*m_server).last(), ListTarget("gettxlist", account));
        QCOMPARE(Rows(ui.withdrawalsList), QList<QStringList>{});
        QCOMPARE(ui.cashableLabel->text(), newAmountLine);
    }
    // A withdrawal now files the account's amount, not the installation's 12.50.
    QVERIFY(!ui.changeAccountButton->isEnabled());
    QCOMPARE(m_form->state().cashable, QStringLiteral("3.00"));
}

void TestAccounts::signInDropsAnOldLoadStillOnItsWay()
{
    // The purchases of the installation's code are still on their way when the shopper, back
    // on the first tab, signs in: they are not shown, and the tab loads the account's list.
    const MainControls ui(*m_form);
    m_server->enqueue(Script().delay(600).send(Script::response(200, OldPurchases)).close());
    clickTab(1);
    clickTab(0);
    signInAsBob(AccountReply);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(Rows(ui.purchasesList), QList<QStringList>{});
    QVERIFY(!m_form->state().purchasesLoaded);
    QCOMPARE(ui.pageInfoLabel->text(), StartPageInfo);

    m_server->enqueue(Script::reply(200, NewPurchases));
    clickTab(1);
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(TargetsOf(*m_server).last(), ListTarget("getlist", QStringLiteral("000000123456")));
    QCOMPARE(Rows(ui.purchasesList), (QList<QStringList>{{"手套", "8%", "1.20", "已返"}, {"手帕", "6%", "0.30", "否"}}));
}

void TestAccounts::signInKeepsAWithdrawalFiledBeforeOutOfTheNewList()
{
    // A withdrawal of the installation's 12.50 is answered only after the shopper signed in
    // with the withdrawal tab on screen: the box still says it was filed, but the account's
    // list and amount stay as the service sent them.
    const MainControls ui(*m_form);
    m_server->enqueue(Script::reply(200, OldWithdrawals));
    clickTab(2);
    QVERIFY(WaitForReplies(*m_form));
    m_server->enqueue(Script().delay(600).send(Script::response(200, "ok")).close());
    QTest::mouseClick(ui.withdrawButton, Qt::LeftButton);
    QVERIFY(m_server->waitForConnections(2, 10000));
    signInAsBob(AccountReply, {Script::reply(200, NewWithdrawals)});
    QVERIFY(WaitForReplies(*m_form));
    QCOMPARE(m_seams->boxes.last().text,
             QStringLiteral("您的申请提款已经提交，系统将在1天内打入您的支付宝帐号，请注意查收！"));
    QCOMPARE(Rows(ui.withdrawalsList), QList<QStringList>{});
    QCOMPARE(ui.cashableLabel->text(), QStringLiteral("您当前可提款：3.00元，请输入您的支付宝帐号："));
    QCOMPARE(m_form->state().cashable, QStringLiteral("3.00"));
}

// ---- The account box after sign-in, through the tab bar ----------------------------------------

void TestAccounts::signInAccountSavedOnlyAfterVisit_data()
{
    // What the shopper does after signing in (acct02 goes into the account box), as steps:
    // "url" clicks into the address box, "tabN" clicks tab N on the tab strip, "edit" clicks
    // into the account box, "tabkey" presses Tab until the account box has the focus, "type"
    // replaces the text of the focused box with me@pay.cn by keys, "ctrltab" presses Ctrl+Tab,
    // "inbox" checks that the focus is in the account box.
    QTest::addColumn<QStringList>("steps");
    // The account found in the settings after the window has closed.
    QTest::addColumn<QString>("saved");
    // The focus was in the first tab's address box when tab 3 opened; Qt must not hand it to
    // the account box, or the next tab change would save the account nobody touched.
    QTest::newRow("never visited, then tab 4")
        << QStringList{"url", "tab3", "tab4"} << QStringLiteral("saved@example.com");
    QTest::newRow("never visited, then tab 1")
        << QStringList{"url", "tab3", "tab1"} << QStringLiteral("saved@example.com");
    QTest::newRow("never visited, tab 2 in between")
        << QStringList{"url", "tab2", "tab3", "tab2", "tab4"} << QStringLiteral("saved@example.com");
    // The shopper's own visits count.
    QTest::newRow("clicked into and edited, then tab 4")
        << QStringList{"url", "tab3", "edit", "type", "tab4"} << QStringLiteral("me@pay.cn");
    // A visit is enough, even without typing: leaving the box saves the account the sign-in put
    // there.
    QTest::newRow("clicked into, left by tab 1")
        << QStringList{"tab3", "edit", "tab1"} << QStringLiteral("acct02");
    QTest::newRow("tabbed into and edited, then tab 2")
        << QStringList{"url", "tab3", "tabkey", "type", "tab2"} << QStringLiteral("me@pay.cn");
    // Ctrl+Tab from the address box: Qt hands the focus to the account box, the first control
    // of tab 3, which the shopper did not choose.
    QTest::newRow("Ctrl+Tab to tab 3, then tab 1")
        << QStringList{"url", "ctrltab", "ctrltab", "inbox", "tab1"} << QStringLiteral("saved@example.com");
    // Typing counts as a visit, even though the shopper did not choose the box.
    QTest::newRow("Ctrl+Tab to tab 3, edited, then tab 1")
        << QStringList{"url", "ctrltab", "ctrltab", "inbox", "type", "tab1"} << QStringLiteral("me@pay.cn");
}

void TestAccounts::signInAccountSavedOnlyAfterVisit()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, saved);

    m_server->enqueue(Script::reply(200, "88|acct02^000000123456"));
    m_server->setDefaultScript(Script::reply(200, "0"));  // the lists of tabs 2 and 3
    QPointer<SignInDialog> dialog = openLogin();
    QVERIFY(dialog);
    signIn(dialog, QStringLiteral("bob"), QStringLiteral("secret"));
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(Controls(*m_form).alipayEdit->text(), QStringLiteral("acct02"));
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));

    const MainControls ui(*m_form);
    QTabBar *tabs = ui.tabWidget->tabBar();
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1String("tab")) && step != QLatin1String("tabkey")) {
            const int index = step.mid(3).toInt() - 1;
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
            QCOMPARE(ui.tabWidget->currentIndex(), index);
            QVERIFY(WaitForReplies(*m_form));
        } else if (step == QLatin1String("url")) {
            QTest::mouseClick(ui.addressEdit, Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), ui.addressEdit);
        } else if (step == QLatin1String("edit")) {
            QTest::mouseClick(ui.alipayEdit, Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), ui.alipayEdit);
        } else if (step == QLatin1String("tabkey")) {
            for (int i = 0; i < 20 && QApplication::focusWidget() != ui.alipayEdit; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), ui.alipayEdit);
        } else if (step == QLatin1String("ctrltab")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
            QVERIFY(WaitForReplies(*m_form));
        } else if (step == QLatin1String("inbox")) {
            QCOMPARE(QApplication::focusWidget(), ui.alipayEdit);
        } else if (step == QLatin1String("type")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), "me@pay.cn");
            QCOMPARE(ui.alipayEdit->text(), QStringLiteral("me@pay.cn"));
        } else {
            QFAIL(qPrintable(step));
        }
    }

    QVERIFY(m_form->close());
    QCOMPARE(m_seams->settings.text(QStringLiteral("alipay")), saved);
    QCOMPARE(m_seams->settings.text(QStringLiteral("rndcode")), QStringLiteral("000000123456"));
}

// ---- Enter on a focused button ------------------------------------------------------------------

void TestAccounts::enterPressesFocusedButton_data()
{
    QTest::addColumn<bool>("registration");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("close");  // false: the first button (sign in / sign up)
    QTest::newRow("sign-in, Return on 登录") << false << int(Qt::Key_Return) << false;
    QTest::newRow("sign-in, keypad Enter on 登录") << false << int(Qt::Key_Enter) << false;
    QTest::newRow("sign-in, Return on 关闭") << false << int(Qt::Key_Return) << true;
    QTest::newRow("sign-up, Return on 注册") << true << int(Qt::Key_Return) << false;
    QTest::newRow("sign-up, keypad Enter on 关闭") << true << int(Qt::Key_Enter) << true;
}

void TestAccounts::enterPressesFocusedButton()
{
    QFETCH(bool, registration);
    QFETCH(int, key);
    QFETCH(bool, close);
    m_server->enqueue(Script::reply(200, registration ? "0" : "88|acct02^000000123456"));
    QPointer<AccountDialog> dialog = registration ? static_cast<AccountDialog *>(openReg())
                                                  : static_cast<AccountDialog *>(openLogin());
    QVERIFY(dialog);
    // As a window manager activates a new dialog.
    dialog->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), dialog.data());
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;

    // The shopper clicks into the name box, types, and goes on with Tab: name, password(s), the
    // first button, the second button.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("userNameEdit"));
    QTest::mouseClick(name, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), name);
    const QStringList typed = registration ? QStringList{"bob", "secret", "secret"} : QStringList{"bob", "secret"};
    for (const QString &text : typed) {
        QTest::keyClicks(QApplication::focusWidget(), text);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);  // presses nothing
        QVERIFY(!dialog->waiting());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    if (close)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
    QVERIFY(button);
    QCOMPARE(button->objectName(), close          ? QStringLiteral("closeButton")
                                   : registration ? QStringLiteral("signUpButton")
                                                  : QStringLiteral("signInButton"));
    QCOMPARE(m_server->connectionCount(), 0);

    QTest::keyClick(button, Qt::Key(key), modifiers);
    QTRY_VERIFY(dialog.isNull());
    if (close) {
        QCOMPARE(m_server->connectionCount(), 0);
        QVERIFY(m_seams->boxes.shown.isEmpty());
        QVERIFY(!signedIn());
        return;
    }
    QCOMPARE(m_server->connectionCount(), 1);
    QCOMPARE(m_seams->boxes.shown,
             QList<Box>{Information(registration ? QStringLiteral("注册成功！") : QStringLiteral("登录成功！"))});
    QVERIFY(signedIn());
    QCOMPARE(Controls(*m_form).userNameLabel->text(), QStringLiteral("用户名：bob"));
}

// ---- The focus after the service refused -------------------------------------------------------

void TestAccounts::refusalPutsFocusInTheBoxAtFault_data()
{
    QTest::addColumn<bool>("registration");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("box");       // where the focus is after the refusal
    QTest::addColumn<QString>("selected");  // its selected text
    QTest::addColumn<QString>("message");
    QTest::newRow("sign-in, wrong password") << false << QByteArray("ok") << QStringLiteral("passwordEdit")
                                             << QStringLiteral("wrong") << QStringLiteral("用户名或密码错误！");
    QTest::newRow("sign-up, name taken") << true << QByteArray("1") << QStringLiteral("userNameEdit")
                                         << QStringLiteral("bob") << QStringLiteral("用户名已存在，请换用其它用户名！");
}

void TestAccounts::refusalPutsFocusInTheBoxAtFault()
{
    QFETCH(bool, registration);
    QFETCH(QByteArray, reply);
    QFETCH(QString, box);
    QFETCH(QString, selected);
    QFETCH(QString, message);
    m_server->enqueue(Script::reply(200, reply));
    QPointer<AccountDialog> dialog = registration ? static_cast<AccountDialog *>(openReg())
                                                  : static_cast<AccountDialog *>(openLogin());
    QVERIFY(dialog);
    dialog->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), dialog.data());

    // Typed and sent by keys alone: name, Tab, password(s), Tab, Enter on the first button.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("userNameEdit"));
    QTest::mouseClick(name, Qt::LeftButton);
    const QStringList typed = registration ? QStringList{"bob", "secret", "secret"} : QStringList{"bob", "wrong"};
    for (const QString &text : typed) {
        QTest::keyClicks(QApplication::focusWidget(), text);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget()->objectName(),
             registration ? QStringLiteral("signUpButton") : QStringLiteral("signInButton"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!dialog->waiting());
    QCOMPARE(m_seams->boxes.shown, QList<Box>{Warning(message)});

    auto *focused = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY2(focused, qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                             : QStringLiteral("<none>")));
    QCOMPARE(focused->objectName(), box);
    QCOMPARE(focused->selectedText(), selected);

    // The next Enter presses nothing: the dialog stays with what was typed, nothing is sent.
    QTest::keyClick(focused, Qt::Key_Return);
    QTest::qWait(50);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(name->text(), QStringLiteral("bob"));
    QCOMPARE(m_server->connectionCount(), 1);

    // What is typed next replaces the value at fault.
    QTest::keyClicks(focused, registration ? "bob2" : "right");
    QCOMPARE(focused->text(), registration ? QStringLiteral("bob2") : QStringLiteral("right"));
}

// Supplies main() with the application object and runs the private slots as tests. The class with
// Q_OBJECT is defined in this source file, which is why the moc file has to be included after it.
QTEST_MAIN(TestAccounts)

#include "tst_accounts.moc"
