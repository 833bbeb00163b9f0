// Start-up and close against the real settings file: the installation code, the saved Alipay
// account, unreadable values and a store that cannot be written.
#include "fakes.h"
#include "controls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

using namespace pelorin;

using Box = FakeMessageBoxes::Box;

namespace {
// Readable and writable by the owner, nothing for anyone else.
bool OwnerOnly(const QString &path)
{
    // Six bits that must all be clear: mode 0600 passes, while 0640 fails on ReadGroup. The
    // owner's execute bit is not looked at.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // A file that does not exist reports no permissions, so the two owner checks below turn that
    // case into false.
    const QFile::Permissions p = QFile::permissions(path);
    return (p & others) == 0 && p.testFlag(QFile::ReadOwner) && p.testFlag(QFile::WriteOwner);
}
}  // namespace

// The tests share one settings file on disk through m_store. Each one writes the file it needs,
// points env.settings at the store, builds a TForm1 and then compares the form's state, the boxes
// shown and the file. FakeSeams is made anew in each test, so the file is the only thing that
// could carry over, and init() and cleanup() remove it.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs this before every test function and also before each row of a data-driven one,
    // so rows cannot see each other's file.
    void init();
    void cleanup();

    void storeReadsKinds_data();
    void storeReadsKinds();
    void firstStartDrawsAndSavesCode();
    void codesAreDrawnIndependently();
    void startWithStoredValues();
    void deletedCodeIsDrawnAgainAndSent();
    void unreadableValue_data();
    void unreadableValue();
    void closeWritesBothValues();
    void closeKeepsWindowOpenWhenStoreCannotBeWritten();
    void closeReportsKeyThatCannotBeCreated();
    void codeSurvivesEndWithoutClose();

private:
    QString path() const { return m_store.location(); }
    void writeFile(const QByteArray &content);
    QByteArray readFile() const;
    QString stored(const QString &name) const;

    // Forms get only a pointer to this store. As a member it outlives every form built inside a
    // test.
    QtSettingsStore m_store;
    // Started once and shared by the whole run, so its connection count adds up across tests. Only
    // deletedCodeIsDrawnAgainAndSent() sends a request, which is why it can wait for exactly one
    // connection.
    ScriptServer m_server;
};

// Qt Test skips the test functions when this one fails, so a wrong path stops the run before
// init() deletes anything there.
void TestStartup::initTestCase()
{
    QVERIFY(m_server.start());
    // The private settings home of this test (XDG_CONFIG_HOME), never the user's own.
    QVERIFY2(path().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")), qPrintable(path()));
    QVERIFY(path().endsWith(QLatin1String("/kestova.conf")));
}

void TestStartup::init()
{
    // closeKeepsWindowOpenWhenStoreCannotBeWritten() puts a folder at this path and leaves it
    // behind if it fails halfway. QFile::remove() cannot remove a folder, hence the separate
    // branch.
    QFileInfo info(path());
    if (info.isDir())
        QDir(path()).removeRecursively();
    // The result is ignored because having no file to remove is the usual case.
    QFile::remove(path());
}

// The same removal after each test, so that the last one leaves nothing behind either.
void TestStartup::cleanup() { init(); }

void TestStartup::writeFile(const QByteArray &content)
{
    // Opening a file for writing does not create its folder, and on a first run the folder may not
    // exist yet. mkpath() also succeeds when it is already there.
    QDir().mkpath(QFileInfo(path()).absolutePath());
    // The destructor flushes and closes the file on return, so the content is complete before a
    // store reads it.
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray TestStartup::readFile() const
{
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads through a separate QSettings object instead of m_store, so a check does not rest on the
// code under test. A missing key and an empty value both compare equal to an empty string here;
// tests that must tell them apart call contains() themselves.
QString TestStartup::stored(const QString &name) const
{
    QSettings settings(path(), QSettings::IniFormat);
    return settings.value(name).toString();
}

void TestStartup::storeReadsKinds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    const int absent = int(SettingValue::Kind::Absent), string = int(SettingValue::Kind::String),
              unreadable = int(SettingValue::Kind::Unreadable);
    QTest::newRow("no file") << QByteArray() << absent << QString();
    QTest::newRow("other value only") << QByteArray("[General]\nalipay=x\n") << absent << QString();
    QTest::newRow("string") << QByteArray("[General]\nrndcode=000123456789\n") << string << "000123456789";
    QTest::newRow("empty string") << QByteArray("[General]\nrndcode=\n") << string << "";
    QTest::newRow("bytes") << QByteArray("[General]\nrndcode=@ByteArray(000123456789)\n") << unreadable
                           << "保存的本机用户代码无法读取（它不是文字）。";
    QTest::newRow("list") << QByteArray("[General]\nrndcode=1, 2\n") << unreadable
                          << "保存的本机用户代码无法读取（它不是文字）。";
    QTest::newRow("rectangle") << QByteArray("[General]\nrndcode=@Rect(1 2 3 4)\n") << unreadable
                               << "保存的本机用户代码无法读取（它不是文字）。";
}

void TestStartup::storeReadsKinds()
{
    QFETCH(QByteArray, content);
    QFETCH(int, kind);
    QFETCH(QString, text);
    if (!content.isEmpty())
        writeFile(content);
    const SettingValue value = m_store.read(QStringLiteral("rndcode"));
    QCOMPARE(int(value.kind), kind);
    // For an unreadable value, text holds the error message and not the stored data.
    QCOMPARE(value.text, text);
}

void TestStartup::firstStartDrawsAndSavesCode()
{
    QVERIFY(!QFileInfo::exists(path()));
    FakeSeams seams;
    AppEnvironment env = seams.environment();
    env.settings = &m_store;
    MainWindow form(env);
    QVERIFY(seams.boxes.shown.isEmpty());
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{12}$")).match(form.state().installationCode).hasMatch(),
             qPrintable(form.state().installationCode));
    QCOMPARE(form.state().alipayAccount, QString());
    QCOMPARE(Controls(form).alipayEdit->text(), QString());
    // Saved at once, owner-only.
    QCOMPARE(stored(QStringLiteral("rndcode")), form.state().installationCode);
    QVERIFY(OwnerOnly(path()));

    form.show();
    QVERIFY(form.close());
    QCOMPARE(stored(QStringLiteral("rndcode")), form.state().installationCode);
    QSettings settings(path(), QSettings::IniFormat);
    QVERIFY(settings.contains(QStringLiteral("alipay")));
    QCOMPARE(settings.value(QStringLiteral("alipay")).toString(), QString());
    QVERIFY(OwnerOnly(path()));
}

void TestStartup::codesAreDrawnIndependently()
{
    // Every first start draws anew: four codes in a row are four different codes (equal
    // draws would be a one-in-10^12 event), and every digit shows up somewhere.
    QSet<QString> codes;
    QSet<QChar> digits;
    for (int i = 0; i < 4; ++i) {
        FakeSeams seams;
        MainWindow form(seams.environment());
        QCOMPARE(form.state().installationCode.size(), 12);
        codes.insert(form.state().installationCode);
        for (QChar c : form.state().installationCode)
            digits.insert(c);
    }
    QCOMPARE(codes.size(), 4);
    QVERIFY(digits.size() >= 8);
}

void TestStartup::startWithStoredValues()
{
    writeFile("[General]\nalipay=shopper@example.com\nrndcode=000123456789\n");
    FakeSeams seams;
    AppEnvironment env = seams.environment();
    env.settings = &m_store;
    MainWindow form(env);
    QVERIFY(seams.boxes.shown.isEmpty());
    QCOMPARE(form.state().installationCode, QStringLiteral("000123456789"));
    QCOMPARE(form.state().alipayAccount, QStringLiteral("shopper@example.com"));
    QCOMPARE(Controls(form).alipayEdit->text(), QStringLiteral("shopper@example.com"));
    QVERIFY(!form.state().purchasesLoaded);
}

void TestStartup::deletedCodeIsDrawnAgainAndSent()
{
    writeFile("[General]\nalipay=a@b.c\n");
    FakeSeams seams;
    AppEnvironment env = seams.environment(m_server.hostPort());
    env.settings = &m_store;
    MainWindow form(env);
    QCOMPARE(form.state().installationCode.size(), 12);
    QCOMPARE(stored(QStringLiteral("rndcode")), form.state().installationCode);
    QCOMPARE(stored(QStringLiteral("alipay")), QStringLiteral("a@b.c"));

    // Later requests carry the new code.
    m_server.enqueue(Script::reply(200, QByteArray()));
    Controls(form).addressEdit->setText(QStringLiteral("http://item.taobao.com/item.htm?id=7"));
    form.lookupTab()->lookUpItem();
    QVERIFY(WaitForReplies(form));
    QVERIFY(m_server.waitForFinished(1, 10000));
    QVERIFY(m_server.requests().constLast().contains("&code=" + form.state().installationCode.toLatin1() + " HTTP/1.1"));
}

namespace {
// Told at start when the stored code cannot be read.
const QString CodeUnreadable = QStringLiteral("保存的本机用户代码无法读取。本次运行使用新的代码（不保存），"
                                              "以前的返款记录暂不显示；登录后将使用并保存您帐号的代码。");
const QString AccountUnreadable = QStringLiteral("保存的支付宝帐号无法读取（它不是文字）。请在“提取返款现金到支付宝”页"
                                                 "重新填写支付宝帐号，关闭窗口时将保存新填写的帐号。");
}  // namespace

void TestStartup::unreadableValue_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");    // rndcode after start ("*": a new one)
    QTest::addColumn<QString>("account");  // alipay after start
    QTest::newRow("code as bytes")
        << QByteArray("[General]\nalipay=a@b.c\nrndcode=@ByteArray(000123456789)\n")
        << CodeUnreadable << "*" << "a@b.c";
    QTest::newRow("code as list")
        << QByteArray("[General]\nrndcode=0001, 23456789\n") << CodeUnreadable << "*" << "";
    QTest::newRow("account as bytes")
        << QByteArray("[General]\nalipay=@ByteArray(a@b.c)\nrndcode=000123456789\n")
        << AccountUnreadable << "000123456789" << "";
    QTest::newRow("account unreadable, no code")
        << QByteArray("[General]\nalipay=@Size(1 2)\n") << AccountUnreadable << "*" << "";
}

void TestStartup::unreadableValue()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(QString, code);
    QFETCH(QString, account);
    writeFile(content);
    FakeSeams seams;
    AppEnvironment env = seams.environment();
    env.settings = &m_store;
    auto form = std::make_unique<MainWindow>(env);
    // Told once the window is shown, in one notice; the window opens.
    QCOMPARE(seams.boxes.shown, QList<Box>());
    form->show();
    const bool codeUnreadable = message == CodeUnreadable;
    QCOMPARE(seams.boxes.shown, (QList<Box>{Box{MessageIcon::Warning, QStringLiteral("提示信息"), message}}));
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    if (code == QLatin1String("*"))
        QCOMPARE(form->state().installationCode.size(), 12);
    else
        QCOMPARE(form->state().installationCode, code);
    QCOMPARE(form->state().alipayAccount, account);
    QCOMPARE(Controls(*form).alipayEdit->text(), account);

    // Closing keeps the unreadable value as stored: a stored code is never replaced by an
    // empty one, and an account that could not be read is not replaced by an empty one either.
    const QString name = codeUnreadable ? QStringLiteral("rndcode") : QStringLiteral("alipay");
    QVERIFY(form->close());
    QSettings settings(path(), QSettings::IniFormat);
    QVERIFY(settings.contains(name));
    QVERIFY(settings.value(name).typeId() != QMetaType::QString);
    if (!codeUnreadable)
        QCOMPARE(settings.value(QStringLiteral("rndcode")).toString(), form->state().installationCode);
    if (name == QLatin1String("rndcode") && !account.isEmpty())
        QCOMPARE(settings.value(QStringLiteral("alipay")).toString(), account);
}

void TestStartup::closeWritesBothValues()
{
    writeFile("[General]\nalipay=old@example.com\nrndcode=111111111111\n");
    FakeSeams seams;
    AppEnvironment env = seams.environment();
    env.settings = &m_store;
    MainWindow form(env);
    form.show();
    // A file left readable by others (by an older version, say) is narrowed at the next write.
    QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::ReadOther));
    // The shopper types a new account and leaves the box.
    Controls(form).alipayEdit->setText(QStringLiteral("新帐号@example.com"));
    form.withdrawalTab()->commitAlipayAccount();
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QCOMPARE(stored(QStringLiteral("alipay")), QStringLiteral("新帐号@example.com"));
    QCOMPARE(stored(QStringLiteral("rndcode")), QStringLiteral("111111111111"));
    QVERIFY(OwnerOnly(path()));
    QVERIFY(seams.boxes.shown.isEmpty());
}

void TestStartup::closeKeepsWindowOpenWhenStoreCannotBeWritten()
{
    writeFile("[General]\nrndcode=222222222222\n");
    FakeSeams seams;
    AppEnvironment env = seams.environment();
    env.settings = &m_store;
    MainWindow form(env);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Controls(form).alipayEdit->setText(QStringLiteral("x@y.z"));
    form.withdrawalTab()->commitAlipayAccount();

    // The file cannot be replaced (a folder stands in its place; permission bits would not
    // stop the superuser).
    QVERIFY(QFile::remove(path()));
    QVERIFY(QDir().mkpath(path()));
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    QCOMPARE(seams.boxes.shown,
             (QList<Box>{{MessageIcon::Warning, QStringLiteral("提示信息"),
                          QStringLiteral("关闭前无法保存以下设置：支付宝帐号“x@y.z”。\n设置无法写入设置文件 %1。"
                                         "请检查它及其所在的位置后再试。\n选择“稍后再试”回到窗口，解决后再关闭窗口"
                                         "即可保存；选择“不保存，退出”，这些设置将会丢失。")
                              .arg(path())}}));

    // A later close tries again.
    QVERIFY(QDir(path()).removeRecursively());
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QCOMPARE(stored(QStringLiteral("alipay")), QStringLiteral("x@y.z"));
    QCOMPARE(stored(QStringLiteral("rndcode")), QStringLiteral("222222222222"));
    QCOMPARE(seams.boxes.shown.size(), 1);
}

void TestStartup::closeReportsKeyThatCannotBeCreated()
{
    // The folder of the settings file cannot be created: a file stands where it should be.
    const QString folder = QDir::tempPath() + QStringLiteral("/pelorin-no-folder-%1").arg(QCoreApplication::applicationPid());
    QFile::remove(folder);
    {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QtSettingsStore store(folder + QStringLiteral("/kestova.conf"));
    FakeSeams seams;
    AppEnvironment env = seams.environment();
    env.settings = &store;
    {
        MainWindow form(env);
        // The new code could not be saved at once: told over the window, which goes on.
        QCOMPARE(form.state().installationCode.size(), 12);
        form.show();
        const QString cannotCreate = QStringLiteral("无法创建设置文件 %1/kestova.conf：它所在的文件夹不存在，也无法"
                                                    "创建。请检查这个路径后再试。")
                                         .arg(folder);
        QCOMPARE(seams.boxes.shown,
                 (QList<Box>{{MessageIcon::Warning, QStringLiteral("提示信息"),
                              QStringLiteral("新的本机用户代码无法保存：%1本次运行照常使用这个代码，关闭窗口时将"
                                             "再保存一次。")
                                  .arg(cannotCreate)}}));
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QCOMPARE(seams.boxes.shown.size(), 2);
        QCOMPARE(seams.boxes.last(),
                 (Box{MessageIcon::Warning, QStringLiteral("提示信息"),
                      QStringLiteral("关闭前无法保存以下设置：本机用户代码 %1。\n%2\n选择“稍后再试”"
                                     "回到窗口，解决后再关闭窗口即可保存；选择“不保存，退出”，这些设置将会丢失。")
                          .arg(form.state().installationCode, cannotCreate)}));
        QVERIFY(QFile::remove(folder));
        QVERIFY(form.close());
    }
    QSettings settings(folder + QStringLiteral("/kestova.conf"), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("rndcode")).toString().size(), 12);
    QDir(folder).removeRecursively();
}

void TestStartup::codeSurvivesEndWithoutClose()
{
    QString first;
    {
        FakeSeams seams;
        AppEnvironment env = seams.environment();
        env.settings = &m_store;
        MainWindow form(env);
        first = form.state().installationCode;
        // The window goes away without its close handler (as in a crash or a kill).
    }
    FakeSeams seams;
    AppEnvironment env = seams.environment();
    env.settings = &m_store;
    MainWindow form(env);
    QCOMPARE(form.state().installationCode, first);
}

// Creates the application object before the test object, so it exists by the time m_store is
// constructed and widgets are built.
QTEST_MAIN(TestStartup)

#include "tst_startup.moc"
