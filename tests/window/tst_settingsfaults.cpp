// The window against a settings file that is damaged, of a newer version, holds values of the
// wrong type, lies where nothing can be written, or lies where another user could change it.
// Always the production store on a real file: the window opens, shows exactly the store's
// messages (for a code that cannot be read, the notice that this run uses a new one), and never
// loses the stored installation code nor replaces it with an empty or a new one.
#include "fakes.h"
#include "controls.h"
#include "support/files.h"

#include "account/signindialog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <optional>

#ifdef Q_OS_LINUX
#include "support/testusers.h"
#include <sched.h>
#include <sys/mount.h>
#endif
#ifdef Q_OS_UNIX
#include <QElapsedTimer>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#endif

using namespace pelorin;

using Box = FakeMessageBoxes::Box;

namespace {
const QString StoredAccount = QStringLiteral("shopper@example.com");
const QString NewAccount = QStringLiteral("新帐号@example.com");
const QString Drawn = QStringLiteral("*");  // a newly drawn twelve-digit code

// Told at start when the stored code cannot be read.
const QString CodeUnreadable = QStringLiteral("保存的本机用户代码无法读取。本次运行使用新的代码（不保存），"
                                              "以前的返款记录暂不显示；登录后将使用并保存您帐号的代码。");
const Box CodeUnreadableBox{MessageIcon::Warning, QStringLiteral("提示信息"), CodeUnreadable};

// Told at start when the stored account cannot be read.
const QString AccountUnreadable = QStringLiteral("保存的支付宝帐号无法读取（它不是文字）。请在“提取返款现金到支付宝”页"
                                                 "重新填写支付宝帐号，关闭窗口时将保存新填写的帐号。");
// Of a file whose values are nested too deeply to be decoded: "@FILE@" is the settings file.
const QString UndecodableFile = QStringLiteral("设置文件 @FILE@ 的内容无法读取，可能已损坏，或由更新版本的程序写入。"
                                               "为免丢失其中的数据，本程序不会改写它；请修复或移走该文件，然后重新启动"
                                               "本程序。");
const QString FileUnreadable = UndecodableFile + QStringLiteral("\n保存的支付宝帐号和本机用户代码本次都不能使用：本次运行"
                                                                "使用新的代码（不保存），以前的返款记录暂不显示。");

// Every settings message is a notice.
Box NoticeBox(const QString &text) { return {MessageIcon::Warning, QStringLiteral("提示信息"), text}; }
QList<Box> NoticeBoxes(const QStringList &texts)
{
    QList<Box> boxes;
    for (const QString &text : texts)
        boxes.append(NoticeBox(text));
    return boxes;
}

// The close's question: `lost` would not be saved because of `failure`.
QString CloseText(const QString &lost, const QString &failure)
{
    return QStringLiteral("关闭前无法保存以下设置：%1。\n%2\n选择“稍后再试”回到窗口，解决后再关闭窗口即可保存；"
                          "选择“不保存，退出”，这些设置将会丢失。")
        .arg(lost, failure);
}

// Told of a settings file that is not used: the file, then why and what to do.
QString NotUsedText(const QString &file, const QString &rest)
{
    return QStringLiteral("设置文件 %1 没有使用：%2").arg(file, rest);
}
QString OthersCanChange(const QString &what)
{
    return QStringLiteral("本机的其他用户可以修改 %1，为防止别人改动您的设置，本程序不读取也不写入它。本次运行的设置只保存"
                          "在内存中，关闭后不会保存。请把它改为只有您自己可以修改（例如执行 chmod go-w %1），然后重新"
                          "启动本程序。")
        .arg(what);
}
QString AnotherUsers(const QString &what)
{
    return QStringLiteral("%1 属于本机的另一个用户，为防止别人改动您的设置，本程序不读取也不写入它。本次运行的设置只保存"
                          "在内存中，关闭后不会保存。请移走它，然后重新启动本程序。")
        .arg(what);
}
QString NoSettingsFile(const QString &why)
{
    return QStringLiteral("%1。本次运行的设置只保存在内存中，关闭后不会保存。请移走它，然后重新启动本程序。").arg(why);
}

bool IsDrawnCode(const QString &code)
{
    return QRegularExpression(QStringLiteral("^[0-9]{12}$")).match(code).hasMatch();
}

// Marks the file as changed. QSettings keeps what it read of a file in memory and reads the
// file again only when it changed on disk; a file written by another program (or by QSettings
// in this process) must be read afresh, as a new start of the program would.
void Touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QFileInfo(path).lastModified().addSecs(-7), QFileDevice::FileModificationTime));
}

// Every key of an INI file with its value, as QSettings reads it.
QMap<QString, QVariant> Snapshot(const QString &path)
{
    QSettings settings(path, QSettings::IniFormat);
    QMap<QString, QVariant> keys;
    for (const QString &key : settings.allKeys())
        keys.insert(key, settings.value(key));
    return keys;
}

// What QSettings writes for `fill`, as bytes: a file as this or a later version leaves it.
QByteArray WrittenByQSettings(const std::function<void(QSettings &)> &fill)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/written.conf");
    {
        QSettings settings(path, QSettings::IniFormat);
        fill(settings);
    }
    return ReadBytes(path);
}

// A value that QSettings decodes as nested lists `depth` levels deep. `escaped`: written with
// backslash escapes, as QSettings itself writes such bytes; otherwise as raw bytes.
QByteArray NestedVariant(int depth, bool escaped)
{
    // One level in QSettings' stream format: type 9 (a list), then one element; the innermost
    // element is the number 7 (type 2).
    const QByteArray level = escaped ? QByteArray(R"(\0\0\0\t\0\0\0\x1)")
                                     : QByteArray("\0\0\0\x09\0\0\0\x01", 8);
    const QByteArray seven = escaped ? QByteArray(R"(\0\0\0\x2\0\0\0\a)")
                                     : QByteArray("\0\0\0\x02\0\0\0\x07", 8);
    return "@Variant(" + level.repeated(depth) + seven + ")";
}
constexpr int DeepNesting = 3000;  // deeper than the store decodes, in a file of a settings file's size
}  // namespace

class TestSettingsFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void damagedOrForeignFile_data();
    void damagedOrForeignFile();
    void wrongTypeWrittenByQSettings_data();
    void wrongTypeWrittenByQSettings();
    void undecodableFileIsNeverOverwritten();
    void unreadableCodeServesThisRunOnly_data();
    void typedValuesStayAsWritten_data();
    void typedValuesStayAsWritten();
    void unreadableCodeServesThisRunOnly();
    void unwritableLocation_data();
    void unwritableLocation();
    void danglingLinkIsWrittenThrough_data();
    void danglingLinkIsWrittenThrough();
    void createdFoldersAreOwnerOnly_data();
    void createdFoldersAreOwnerOnly();
    void placeOthersCanChange_data();
    void placeOthersCanChange();
    void placeOpenedUpWhileRunning();
    void notAFileOrTooLong_data();
    void notAFileOrTooLong();
    void cleanupTestCase();

private:
    QString file() const { return m_folder + QStringLiteral("/kestova.conf"); }
    void useFolder(const QString &folder);
    std::unique_ptr<MainWindow> openWindow(FakeSeams &seams, const QByteArray &serviceHost = "127.0.0.1:9");
    void firstStartAndClose(QString &code);

    std::unique_ptr<QTemporaryDir> m_home;
    QString m_folder;         // where the store looks for kestova.conf
    bool m_privateMounts = false;  // this thread may mount (its own mount namespace)
    QString m_mounted;        // a read-only mount to undo
    QString m_readOnlyFolder; // a folder whose write permission was taken away
#ifdef Q_OS_LINUX
    std::unique_ptr<QTemporaryDir> m_others;  // mallory's home
    std::unique_ptr<TestUser> m_mallory;      // another user of the machine
    QString m_noMallory;                      // why there is none
#endif
};

void TestSettingsFaults::initTestCase()
{
#ifdef Q_OS_LINUX
    // Read-only mounts in a mount namespace of this thread alone: they vanish with the process
    // and nobody else sees them. Needs the right to mount; without it those cases are skipped.
    m_privateMounts = unshare(CLONE_NEWNS) == 0 &&
                      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    m_others = std::make_unique<QTemporaryDir>();
    QCOMPARE(::chmod(QFile::encodeName(m_others->path()).constData(), 0755), 0);
    m_mallory = TestUser::Make(u'm', m_others->filePath(QStringLiteral("mallory")), &m_noMallory);
#endif
}

void TestSettingsFaults::cleanupTestCase()
{
#ifdef Q_OS_LINUX
    m_mallory.reset();
    m_others.reset();
#endif
}

void TestSettingsFaults::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    useFolder(m_home->path());
    QCOMPARE(QtSettingsStore().location(), file());
}

void TestSettingsFaults::cleanup()
{
#ifdef Q_OS_LINUX
    if (!m_mounted.isEmpty())
        umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
#endif
    m_mounted.clear();
    if (!m_readOnlyFolder.isEmpty())
        QFile::setPermissions(m_readOnlyFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_readOnlyFolder.clear();
    m_home.reset();
}

void TestSettingsFaults::useFolder(const QString &folder)
{
    // The per-user location of the native store (XDG_CONFIG_HOME on Linux).
    m_folder = folder;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
}

std::unique_ptr<MainWindow> TestSettingsFaults::openWindow(FakeSeams &seams, const QByteArray &serviceHost)
{
    AppEnvironment env = seams.environment(serviceHost);
    env.settings = nullptr;  // the window's own production store
    auto form = std::make_unique<MainWindow>(env);
    form->show();
    return form;
}

// ---- Files that are damaged, of a newer version, or hold values of another kind -----------

void TestSettingsFaults::damagedOrForeignFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("startMessages");  // error boxes while the window opens
    QTest::addColumn<QString>("code");     // rndcode after start (Drawn: a new one)
    QTest::addColumn<QString>("account");  // alipay after start
    QTest::addColumn<bool>("decodable");   // QSettings can read it (the test compares keys)

    const QByteArray stored = "[General]\nalipay=" + StoredAccount.toUtf8() + "\nrndcode=" + InstallationCode.toLatin1() + "\n";
    // Bytes of every value (NUL, controls, invalid UTF-8) but those that would make keys or
    // groups of them; `inert` also leaves out what could join the next line to it.
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919 + 13) % 251));
    garbage.replace('=', '\x02');
    garbage.replace('[', '\x03');
    QByteArray inert = garbage;
    inert.replace('"', '\x04');
    inert.replace('\\', '\x05');

    QTest::newRow("empty file") << QByteArray() << QStringList() << Drawn << QString() << true;
    QTest::newRow("blank lines") << QByteArray("\n\r\n  \n") << QStringList() << Drawn << QString() << true;
    QTest::newRow("binary garbage") << garbage << QStringList() << Drawn << QString() << true;
    QTest::newRow("binary garbage around the values")
        << inert + "\n" + stored + inert << QStringList() << InstallationCode << StoredAccount << true;
    QTest::newRow("line without =") << stored + "this line has no equals sign\n" << QStringList()
                                    << InstallationCode << StoredAccount << true;
    QTest::newRow("truncated in a group name") << stored + "[Gen" << QStringList() << InstallationCode
                                               << StoredAccount << true;
    QTest::newRow("truncated in the code")
        << QByteArray("[General]\nalipay=a@b.c\nrndcode=0001234") << QStringList() << "0001234" << "a@b.c" << true;
    QTest::newRow("truncated in quotes")
        << QByteArray("[General]\nrndcode=000123456789\nalipay=\"a@b") << QStringList() << InstallationCode << "a@b" << true;
    QTest::newRow("truncated after a backslash")
        << QByteArray("[General]\nrndcode=000123456789\nalipay=a@b\\") << QStringList() << InstallationCode << "a@b" << true;
    QTest::newRow("truncated in an escape")
        << QByteArray("[General]\nrndcode=000123456789\nalipay=a@b\\x") << QStringList() << InstallationCode << "a@b" << true;
    QTest::newRow("byte-order mark and CRLF")
        << QByteArray("\xef\xbb\xbf[General]\r\nalipay=") + StoredAccount.toUtf8() + "\r\nrndcode=000123456789\r\n"
        << QStringList() << InstallationCode << StoredAccount << true;
    QTest::newRow("long line")
        << stored + "note=" + QByteArray(60 * 1024, 'x') + "\n" << QStringList() << InstallationCode << StoredAccount
        << true;
    QTest::newRow("long line without =")
        << QByteArray(60 * 1024, 'y') + "\n" + stored << QStringList() << InstallationCode << StoredAccount << true;
    QTest::newRow("values in another group only")
        << QByteArray("[kestova]\nalipay=a@b.c\nrndcode=999999999999\n") << QStringList() << Drawn << QString() << true;
    QTest::newRow("hand-written variant holding a string")
        << QByteArray("[General]\nrndcode=\"@Variant(\\0\\0\\0\\n\\0\\0\\0\\x18\\0\\x30\\0\\x30\\0\\x30\\0\\x31\\0\\x32\\0\\x33\\0\\x34\\0\\x35\\0\\x36\\0\\x37\\0\\x38\\0\\x39)\"\n")
        << QStringList() << InstallationCode << QString() << true;
    // QSettings gives the string that could be read of it, here an empty one: no code stored.
    QTest::newRow("variant cut short")
        << QByteArray("[General]\nalipay=a@b.c\nrndcode=@Variant(\\0\\0\\0\\n\\0\\0)\n")
        << QStringList() << Drawn << "a@b.c" << true;
    QTest::newRow("variant of an unknown type")
        << QByteArray("[General]\nalipay=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5Thing\\0)\nrndcode=000123456789\n")
        << QStringList{AccountUnreadable} << InstallationCode << QString() << true;
    QTest::newRow("invalid value") << QByteArray("[General]\nalipay=a@b.c\nrndcode=@Invalid()\n")
                                   << QStringList{CodeUnreadable} << Drawn << "a@b.c" << true;

    // A newer version: more keys in [General], groups of its own, values of every kind.
    const QByteArray newer = "; Pelorin 2.0\n" + WrittenByQSettings([](QSettings &s) {
        s.setValue(QStringLiteral("alipay"), StoredAccount);
        s.setValue(QStringLiteral("rndcode"), InstallationCode);
        s.setValue(QStringLiteral("theme"), QStringLiteral("dark"));
        s.setValue(QStringLiteral("schemaVersion"), 3);
        s.setValue(QStringLiteral("recent"), QStringList{QStringLiteral("棉袜"), QStringLiteral("帽子"), QStringLiteral("a,b")});
        s.setValue(QStringLiteral("lastSync"), QDateTime(QDate(2024, 6, 1), QTime(12, 30), Qt::UTC));
        s.setValue(QStringLiteral("windowState"), QByteArray("\x00\x01\xff\xfe\\\"=;,\n", 10));
        s.setValue(QStringLiteral("Window/size"), QSize(619, 556));
        s.setValue(QStringLiteral("Window/pos"), QPoint(-3, 4));
        s.setValue(QStringLiteral("Window/area"), QRect(1, 2, 3, 4));
        s.beginWriteArray(QStringLiteral("Accounts"));
        s.setArrayIndex(0);
        s.setValue(QStringLiteral("name"), QStringLiteral("张三"));
        s.setValue(QStringLiteral("points"), 10);
        s.endArray();
        s.setValue(QStringLiteral("Filters"), QVariantMap{{QStringLiteral("mall"), true},
                                                         {QStringLiteral("price"), QVariantList{1, 99.5}}});
        s.setValue(QStringLiteral("Newer Group/key with spaces"), QStringLiteral("value; with = specials, \"quotes\""));
        s.setValue(QStringLiteral("Newer Group/Deeper/alipay"), QStringLiteral("not ours"));
    });
    QTest::newRow("newer version") << newer << QStringList() << InstallationCode << StoredAccount << true;

    // Nesting of a modest depth is decoded like any other value, and kept; written back with
    // escapes (eight a level), it still reads at the next start.
    QTest::newRow("value nested 1600 levels in another group")
        << stored + "[Newer]\nblob=" + NestedVariant(1600, false) + "\n" << QStringList() << InstallationCode
        << StoredAccount << true;

    // Values nested deeper than the store decodes: the file is left alone as a whole.
    const QStringList undecodable{FileUnreadable};
    QTest::newRow("deeply nested code, escaped")
        << "[General]\nalipay=a@b.c\nrndcode=" + NestedVariant(DeepNesting, true) + "\n" << undecodable
        << Drawn << QString() << false;
    QTest::newRow("deeply nested value in another group, raw bytes")
        << stored + "[Newer]\nblob=" + NestedVariant(DeepNesting, false) + "\n" << undecodable << Drawn
        << QString() << false;
    QTest::newRow("deeply nested list element")
        << stored + "history=a, " + NestedVariant(DeepNesting, true) + "\n" << undecodable << Drawn
        << QString() << false;
}

void TestSettingsFaults::damagedOrForeignFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, startMessages);
    QFETCH(QString, code);
    QFETCH(QString, account);
    QFETCH(bool, decodable);
    QVERIFY(WriteBytes(file(), content));
    const QMap<QString, QVariant> before = decodable ? Snapshot(file()) : QMap<QString, QVariant>();

    FakeSeams seams;
    auto form = openWindow(seams);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(seams.boxes.shown, NoticeBoxes(startMessages.replaceInStrings(QStringLiteral("@FILE@"), file())));
    if (code == Drawn)
        QVERIFY2(IsDrawnCode(form->state().installationCode), qPrintable(form->state().installationCode));
    else
        QCOMPARE(form->state().installationCode, code);
    QCOMPARE(form->state().alipayAccount, account);
    QCOMPARE(Controls(*form).alipayEdit->text(), account);

    // The shopper enters an account, unless the stored one could not be read.
    const bool accountReadable = !startMessages.join(QLatin1Char('\n')).contains(QStringLiteral("支付宝帐号"));
    if (accountReadable) {
        Controls(*form).alipayEdit->setText(NewAccount);
        form->withdrawalTab()->commitAlipayAccount();
    }
    // Another instance saved the same file meanwhile: the close finds it as it is on disk.
    Touch(file());
    QVERIFY(form->close());
    QVERIFY(!form->isVisible());
    QCOMPARE(seams.boxes.shown.size(), startMessages.size());

    if (!decodable) {
        // Nothing of it could be read, so nothing was written over it.
        QCOMPARE(ReadBytes(file()), content);
        return;
    }
    // What the window read or drew is stored; everything else is stored as it was.
    Touch(file());
    const QMap<QString, QVariant> after = Snapshot(file());
    // A code drawn because the stored one could not be read serves this run only.
    const bool codeReadable = !startMessages.contains(CodeUnreadable);
    QCOMPARE(after.value(QStringLiteral("rndcode")),
             codeReadable ? QVariant(form->state().installationCode) : before.value(QStringLiteral("rndcode")));
    if (accountReadable)
        QCOMPARE(after.value(QStringLiteral("alipay")), QVariant(NewAccount));
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key() == QLatin1String("rndcode") || (it.key() == QLatin1String("alipay") && accountReadable))
            continue;
        QVERIFY2(after.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(after.value(it.key()), it.value());
    }

    // The next start finds the same code.
    FakeSeams again;
    auto next = openWindow(again);
    if (codeReadable)
        QCOMPARE(next->state().installationCode, form->state().installationCode);
}

void TestSettingsFaults::wrongTypeWrittenByQSettings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("readable");  // reads as a string (then the text of the value)

    const QString code = QStringLiteral("rndcode"), account = QStringLiteral("alipay");
    QTest::newRow("code as bytes") << code << QVariant(QByteArray("000123456789")) << false;
    QTest::newRow("code as list") << code << QVariant(QStringList{QStringLiteral("0001"), QStringLiteral("23456789")}) << false;
    // A list of one is written as its one string, and reads as that.
    QTest::newRow("code as list of one") << code << QVariant(QStringList{InstallationCode}) << true;
    QTest::newRow("code as empty list") << code << QVariant(QStringList()) << false;
    QTest::newRow("code as map") << code << QVariant(QVariantMap{{QStringLiteral("code"), InstallationCode}}) << false;
    QTest::newRow("code as date") << code << QVariant(QDate(2024, 6, 1)) << false;
    QTest::newRow("code as size") << code << QVariant(QSize(1, 2)) << false;
    QTest::newRow("code as nothing") << code << QVariant() << false;
    QTest::newRow("code as number") << code << QVariant(123456789012LL) << true;
    QTest::newRow("code as truth value") << code << QVariant(true) << true;
    QTest::newRow("code with comma") << code << QVariant(QStringLiteral("0001, 23456789")) << true;
    QTest::newRow("code that looks like bytes") << code << QVariant(QStringLiteral("@ByteArray(1)")) << true;
    QTest::newRow("account as bytes") << account << QVariant(QByteArray("a@b.c")) << false;
    QTest::newRow("account as list") << account << QVariant(QStringList{QStringLiteral("a@b.c"), QStringLiteral("d")}) << false;
    QTest::newRow("account as number") << account << QVariant(42) << true;
}

void TestSettingsFaults::wrongTypeWrittenByQSettings()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(bool, readable);
    {
        QSettings settings(file(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("alipay"), StoredAccount);
        settings.setValue(QStringLiteral("rndcode"), InstallationCode);
        settings.setValue(name, value);
    }
    Touch(file());
    const QVariant stored = QSettings(file(), QSettings::IniFormat).value(name);
    QCOMPARE(stored.typeId() == QMetaType::QString, readable);
    const bool isCode = name == QLatin1String("rndcode");

    FakeSeams seams;
    auto form = openWindow(seams);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QString text = readable ? stored.toString() : QString();
    if (readable)
        QCOMPARE(seams.boxes.shown, QList<Box>());
    else if (isCode)
        QCOMPARE(seams.boxes.shown, QList<Box>{CodeUnreadableBox});
    else
        QCOMPARE(seams.boxes.shown, NoticeBoxes({AccountUnreadable}));
    if (isCode && !readable)
        QVERIFY2(IsDrawnCode(form->state().installationCode), qPrintable(form->state().installationCode));
    else
        QCOMPARE(form->state().installationCode, isCode ? text : InstallationCode);
    QCOMPARE(form->state().alipayAccount, isCode ? StoredAccount : text);

    // Closing keeps an unreadable value as it is stored, and the other value as read.
    QVERIFY(form->close());
    QCOMPARE(seams.boxes.shown.size(), readable ? 0 : 1);
    QSettings settings(file(), QSettings::IniFormat);
    QCOMPARE(settings.value(name), readable ? QVariant(text) : stored);
    QCOMPARE(settings.value(isCode ? QStringLiteral("alipay") : QStringLiteral("rndcode")),
             QVariant(isCode ? StoredAccount : InstallationCode));
}

void TestSettingsFaults::undecodableFileIsNeverOverwritten()
{
    const QByteArray content = "[General]\nalipay=a@b.c\nrndcode=000123456789\n[Newer]\nblob=" +
                               NestedVariant(DeepNesting, true) + "\n";
    QVERIFY(WriteBytes(file(), content));
    FakeSeams seams;
    auto form = openWindow(seams);
    QCOMPARE(seams.boxes.shown, NoticeBoxes({QString(FileUnreadable).replace(QStringLiteral("@FILE@"), file())}));
    QVERIFY2(IsDrawnCode(form->state().installationCode), qPrintable(form->state().installationCode));
    // An account typed now cannot be stored without writing the file: the close asks, and the
    // shopper stays.
    Controls(*form).alipayEdit->setText(NewAccount);
    form->withdrawalTab()->commitAlipayAccount();
    QVERIFY(!form->close());
    QVERIFY(form->isVisible());
    QCOMPARE(seams.boxes.last(), NoticeBox(CloseText(QStringLiteral("支付宝帐号“%1”").arg(NewAccount),
                                                     QString(UndecodableFile).replace(QStringLiteral("@FILE@"), file()))));
    QCOMPARE(ReadBytes(file()), content);
}

// ---- A location where nothing can be written -----------------------------------------------

enum class Unwritable {
    HomeIsFile,         // the settings folder is a regular file
    HomeBelowFile,      // a regular file stands where a parent folder must be
    NoNewFiles,         // an existing folder that takes no new files (/proc/self)
    ReadOnlyMount,      // a stored file on a read-only mount
    ReadOnlyMountUnparsable,  // the same, the file holding a line that cannot be parsed
    NoWritePermission,  // a stored file in a folder without write permission
};
Q_DECLARE_METATYPE(Unwritable)

void TestSettingsFaults::unreadableCodeServesThisRunOnly_data()
{
    QTest::addColumn<bool>("signIn");
    QTest::addColumn<QString>("account");  // typed into the account box before the close
    QTest::newRow("closed as it is") << false << QString();
    QTest::newRow("account changed") << false << QStringLiteral("new@example.com");
    QTest::newRow("signed in before the close") << true << QString();
}

// A code stored as a number (no text) is neither sent nor replaced unseen: the run works
// with a code of its own, the shopper is told, and only an account's code is written over it.
void TestSettingsFaults::unreadableCodeServesThisRunOnly()
{
    QFETCH(bool, signIn);
    QFETCH(QString, account);
    const QByteArray codeLine = "rndcode=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)";
    const QByteArray content = "[General]\nalipay=" + StoredAccount.toUtf8() +
                               "\n" + codeLine + "\n";
    QVERIFY(WriteBytes(file(), content));
    ScriptServer server;
    QVERIFY(server.start());
    FakeSeams seams;
    auto form = openWindow(seams, server.hostPort());
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(seams.boxes.shown, QList<Box>{CodeUnreadableBox});
    QCOMPARE(Controls(*form).alipayEdit->text(), StoredAccount);

    // A lookup goes out with a new twelve-digit code, and the reply is read as a reply.
    server.enqueue(Script::reply(200, QByteArray()));
    QTest::keyClicks(Controls(*form).addressEdit, QStringLiteral("http://item.example/i?id=1"));
    QTest::mouseClick(Controls(*form).lookUpButton, Qt::LeftButton);
    QVERIFY(WaitForReplies(*form));
    QCOMPARE(server.requests().size(), 1);
    const QByteArray target = TargetOf(server.requests().at(0));
    const QByteArray prefix = "/softconn.aspx?action=getshopinfo&urlstr=http://item.example/i?id=1&code=";
    QVERIFY2(target.startsWith(prefix), target.constData());
    const QString sent = QString::fromLatin1(target.mid(prefix.size()));
    QVERIFY2(IsDrawnCode(sent), qPrintable(sent));
    QVERIFY(!seams.boxes.shown.contains(NetworkBox));

    if (signIn) {
        server.enqueue(Script::reply(200, "88|acct02^000000123456"));
        QTest::mouseClick(Controls(*form).signInLink, Qt::LeftButton);
        const auto dialogs = form->findChildren<SignInDialog *>();
        QCOMPARE(dialogs.size(), 1);
        QPointer<SignInDialog> dialog = dialogs.first();
        QTest::keyClicks(Controls(*dialog).userNameEdit, QStringLiteral("bob"));
        QTest::keyClicks(Controls(*dialog).passwordEdit, QStringLiteral("secret"));
        QTest::mouseClick(Controls(*dialog).submitButton, Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(seams.boxes.shown.last(),
                 (Box{MessageIcon::Information, QStringLiteral("提示信息"), QStringLiteral("登录成功！")}));
    }
    if (!account.isEmpty()) {
        Controls(*form).alipayEdit->setText(account);
        form->withdrawalTab()->commitAlipayAccount();
    }
    const qsizetype boxes = seams.boxes.shown.size();
    QVERIFY(form->close());
    QCOMPARE(seams.boxes.shown.size(), boxes);
    if (!signIn && account.isEmpty()) {
        QCOMPARE(ReadBytes(file()), content);  // the stored line as it was
        return;
    }
    if (!signIn) {
        // The account is saved, and the stored code's line is still what it was.
        const QList<QByteArray> lines = ReadBytes(file()).split('\n');
        QVERIFY2(lines.contains(codeLine), ReadBytes(file()).constData());
        QVERIFY2(lines.contains("alipay=" + account.toUtf8()), ReadBytes(file()).constData());
        Touch(file());
        FakeSeams again;
        auto next = openWindow(again);
        QCOMPARE(again.boxes.shown, QList<Box>{CodeUnreadableBox});
        QCOMPARE(next->state().alipayAccount, account);
        return;
    }
    // The shopper was told and signed in: the account's code is the one to keep.
    const QList<QByteArray> lines = ReadBytes(file()).split('\n');
    QVERIFY2(lines.contains("rndcode=000000123456"), ReadBytes(file()).constData());
    QVERIFY2(lines.contains("alipay=" + StoredAccount.toUtf8()), ReadBytes(file()).constData());
    Touch(file());
    FakeSeams again;
    auto next = openWindow(again);
    QCOMPARE(again.boxes.shown, QList<Box>());
    QCOMPARE(next->state().installationCode, QStringLiteral("000000123456"));
}

void TestSettingsFaults::typedValuesStayAsWritten_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");  // the value written, with the text "new"
    QTest::addColumn<QByteArray>("expected");

    const QByteArray five = R"(@Variant(\0\0\0\x2\0\0\0\x5))";
    QTest::newRow("number beside the value written")
        << "[General]\nalipay=a@b.c\nrndcode=" + five + "\n" << "alipay"
        << "[General]\nalipay=new\nrndcode=" + five + "\n";
    QTest::newRow("truth value before any group line, CRLF")
        << QByteArray("alipay=a\r\nflag=@Variant(\\0\\0\\0\\x1\\x1)\r\n") << "alipay"
        << QByteArray("[General]\nalipay=new\nflag=@Variant(\\0\\0\\0\\x1\\x1)\n");
    QTest::newRow("the number itself written over")
        << "[General]\nalipay=a@b.c\nrndcode=" + five + "\n" << "rndcode"
        << QByteArray("[General]\nalipay=a@b.c\nrndcode=new\n");
    QTest::newRow("the same name in another group")
        << "[Other]\nrndcode=" + five + "\n[General]\nrndcode=" + five + "\n" << "alipay"
        << "[General]\nalipay=new\nrndcode=" + five + "\n\n[Other]\nrndcode=5\n";
    QTest::newRow("the line goes on in the next")
        << "[General]\nrndcode=" + five + "\\\n\n" << "alipay"
        << QByteArray("[General]\nalipay=new\nrndcode=5\n");
}

// QSettings writes all values again when it writes one, numbers and truth values as text:
// those of [General] stay as the file held them.
void TestSettingsFaults::typedValuesStayAsWritten()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    QVERIFY(WriteBytes(file(), content));
    QtSettingsStore store(file());
    QCOMPARE(store.write({{name, QStringLiteral("new")}}), std::nullopt);
    QCOMPARE(ReadBytes(file()), expected);
    // Still its owner's only.
    QCOMPARE(int(QFileInfo(file()).permissions() & 0x0077), 0);
}

void TestSettingsFaults::unwritableLocation_data()
{
    QTest::addColumn<Unwritable>("where");
    QTest::addColumn<QString>("failure");  // what the shopper is told of it; "@FILE@" is the settings file
    const QString cannotCreate =
        QStringLiteral("无法创建设置文件 @FILE@：它所在的文件夹不存在，也无法创建。请检查这个路径后再试。");
    const QString readOnly =
        QStringLiteral("设置无法写入设置文件 @FILE@：没有写入权限，或该位置是只读的。请检查其权限后再试。");
    QTest::newRow("settings folder is a file") << Unwritable::HomeIsFile << cannotCreate;
    QTest::newRow("settings folder below a file") << Unwritable::HomeBelowFile << cannotCreate;
    QTest::newRow("folder that takes no new files") << Unwritable::NoNewFiles << readOnly;
    QTest::newRow("read-only mount") << Unwritable::ReadOnlyMount << readOnly;
    QTest::newRow("read-only mount, unparsable line") << Unwritable::ReadOnlyMountUnparsable << readOnly;
    QTest::newRow("no write permission") << Unwritable::NoWritePermission << readOnly;
}

void TestSettingsFaults::unwritableLocation()
{
    QFETCH(Unwritable, where);
    QFETCH(QString, failure);
    const QString blocker = m_home->path() + QStringLiteral("/blocker");
    const QByteArray stored = "[General]\nalipay=old@example.com\nrndcode=" + InstallationCode.toLatin1() + "\n";
    // A first start finds the location unwritable from the start. Otherwise the stored file
    // is read, and the location becomes unwritable while the window is open (lockDown).
    bool firstStart = true;
    std::function<void()> lockDown;
    std::function<void()> makeWritable;  // empty: this location stays unwritable
    bool permissionsIgnored = false;      // the superuser writes anyway
    switch (where) {
    case Unwritable::HomeIsFile:
    case Unwritable::HomeBelowFile:
        QVERIFY(WriteBytes(blocker, "not a folder"));
        useFolder(where == Unwritable::HomeIsFile ? blocker : blocker + QStringLiteral("/config"));
        makeWritable = [blocker] { QVERIFY(QFile::remove(blocker)); };
        break;
    case Unwritable::NoNewFiles:
#ifdef Q_OS_LINUX
        QVERIFY(QFileInfo(QStringLiteral("/proc/self")).isDir());
        useFolder(QStringLiteral("/proc/self"));
        break;
#else
        QSKIP("needs /proc");
#endif
    case Unwritable::ReadOnlyMount:
    case Unwritable::ReadOnlyMountUnparsable: {
#ifdef Q_OS_LINUX
        if (!m_privateMounts)
            QSKIP("no right to mount here");
        const QString folder = m_home->path() + QStringLiteral("/mounted");
        QVERIFY(QDir().mkpath(folder));
        useFolder(folder);
        QVERIFY(WriteBytes(file(), stored));
        firstStart = false;
        const QByteArray path = QFile::encodeName(folder);
        lockDown = [this, where, folder, path, stored] {
            // Another program leaves a group name cut short, which QSettings notices as soon
            // as it reads the file, before it finds that it cannot write.
            if (where == Unwritable::ReadOnlyMountUnparsable)
                QVERIFY(WriteBytes(file(), stored + "[Gen"));
            QCOMPARE(mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr), 0);
            m_mounted = folder;
            QCOMPARE(mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
        };
        makeWritable = [this, path] {
            QCOMPARE(umount2(path.constData(), MNT_DETACH), 0);
            m_mounted.clear();
        };
        break;
#else
        QSKIP("needs Linux mounts");
#endif
    }
    case Unwritable::NoWritePermission: {
        const QString folder = m_home->path() + QStringLiteral("/locked");
        QVERIFY(QDir().mkpath(folder));
        useFolder(folder);
        QVERIFY(WriteBytes(file(), stored));
        firstStart = false;
        lockDown = [this, folder, &permissionsIgnored] {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            m_readOnlyFolder = folder;
            permissionsIgnored = WriteBytes(folder + QStringLiteral("/probe"), "x");
        };
        makeWritable = [this, folder] {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            m_readOnlyFolder.clear();
        };
        break;
    }
    }

    FakeSeams seams;
    auto form = openWindow(seams);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    failure.replace(QStringLiteral("@FILE@"), file());
    QList<Box> expected;
    QString lost = QStringLiteral("支付宝帐号“%1”").arg(NewAccount);
    if (firstStart) {
        // A new code is saved at once: that fails, is reported, and the window goes on.
        QVERIFY(IsDrawnCode(form->state().installationCode));
        expected.append(NoticeBox(QStringLiteral("新的本机用户代码无法保存：%1本次运行照常使用这个代码，关闭窗口时将再"
                                                 "保存一次。")
                                      .arg(failure)));
        lost += QStringLiteral("、本机用户代码 %1").arg(form->state().installationCode);
        QCOMPARE(form->state().alipayAccount, QString());
    } else {
        QCOMPARE(form->state().installationCode, InstallationCode);
        QCOMPARE(form->state().alipayAccount, QStringLiteral("old@example.com"));
    }
    QCOMPARE(seams.boxes.shown, expected);
    const QString code = form->state().installationCode;

    Controls(*form).alipayEdit->setText(NewAccount);
    form->withdrawalTab()->commitAlipayAccount();
    if (lockDown) {
        lockDown();
        if (QTest::currentTestFailed())
            return;
        if (permissionsIgnored)
            QSKIP("permission bits do not bind this user (the superuser)");
    }
    const QByteArray before = ReadBytes(file());
    QVERIFY(!form->close());
    QVERIFY(form->isVisible());
    expected.append(NoticeBox(CloseText(lost, failure)));
    QCOMPARE(seams.boxes.shown, expected);
    QCOMPARE(seams.boxes.asked.last(), std::make_pair(QStringLiteral("不保存，退出"), QStringLiteral("稍后再试")));
    QCOMPARE(ReadBytes(file()), before);
    QCOMPARE(form->state().installationCode, code);
    if (!makeWritable) {
        QVERIFY(!QFileInfo::exists(file()));
        return;
    }

    // Once the location can be written, the next close stores both values.
    makeWritable();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(form->close());
    QVERIFY(!form->isVisible());
    QCOMPARE(seams.boxes.shown, expected);
    Touch(file());
    QSettings settings(file(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("rndcode")).toString(), code);
    QCOMPARE(settings.value(QStringLiteral("alipay")).toString(), NewAccount);
}

// ---- A settings file that is a link, or a folder that is not there yet ---------------------

namespace {
#ifdef Q_OS_UNIX
// The permission bits of a file or folder itself (a link is not followed), in octal.
QString Mode(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("0%1").arg(uint(st.st_mode & 07777), 3, 8, QLatin1Char('0'));
}

// The process's umask for the lifetime of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_old;
};
#endif
}  // namespace

// A first start at the current location: the window opens without a message, the shopper
// enters an account and closes the window, which goes. `code` gets the code drawn at start.
void TestSettingsFaults::firstStartAndClose(QString &code)
{
    FakeSeams seams;
    auto form = openWindow(seams);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(seams.boxes.shown, QList<Box>());
    QVERIFY(IsDrawnCode(form->state().installationCode));
    code = form->state().installationCode;
    Controls(*form).alipayEdit->setText(NewAccount);
    form->withdrawalTab()->commitAlipayAccount();
    QVERIFY(form->close());
    QVERIFY(!form->isVisible());
    QCOMPARE(seams.boxes.shown, QList<Box>());
}

void TestSettingsFaults::danglingLinkIsWrittenThrough_data()
{
    // Paths below the home folder; "~/" in a link stands for the home folder itself.
    QTest::addColumn<QString>("target");    // what the settings file links to
    QTest::addColumn<QString>("via");       // a link between them (its target is `written`)
    QTest::addColumn<QString>("written");   // the file that comes to hold the values
    QTest::addColumn<QStringList>("folders");  // folders there before the start

    QTest::newRow("absolute target") << "~/dotfiles/kestova.conf" << QString() << "dotfiles/kestova.conf"
                                     << QStringList{"config", "dotfiles"};
    QTest::newRow("relative target") << "../dotfiles/kestova.conf" << QString() << "dotfiles/kestova.conf"
                                     << QStringList{"config", "dotfiles"};
    QTest::newRow("target's folder not there yet")
        << "~/dotfiles/pelorin/kestova.conf" << QString() << "dotfiles/pelorin/kestova.conf"
        << QStringList{"config"};
    QTest::newRow("link to a dangling link") << "~/config/kestova-synced.conf" << "config/kestova-synced.conf"
                                             << "dotfiles/kestova.conf" << QStringList{"config", "dotfiles"};
}

void TestSettingsFaults::danglingLinkIsWrittenThrough()
{
#ifndef Q_OS_UNIX
    QSKIP("needs symbolic links");
#endif
    QFETCH(QString, target);
    QFETCH(QString, via);
    QFETCH(QString, written);
    QFETCH(QStringList, folders);
    const QString home = m_home->path() + QLatin1Char('/');
    const auto inHome = [&](QString path) { return path.startsWith(QLatin1String("~/")) ? path.replace(0, 2, home) : path; };
    for (const QString &folder : folders)
        QVERIFY(QDir().mkpath(home + folder));
    useFolder(home + QStringLiteral("config"));
    QVERIFY(QFile::link(inHome(target), file()));
    if (!via.isEmpty())
        QVERIFY(QFile::link(home + written, home + via));
    QVERIFY(!QFileInfo::exists(file()));
    const QString linkTarget = QFileInfo(file()).symLinkTarget();

    QString code;
    firstStartAndClose(code);
    if (QTest::currentTestFailed())
        return;

    // The links are still links to where they pointed; the file at their end holds the values.
    QVERIFY(QFileInfo(file()).isSymLink());
    QCOMPARE(QFileInfo(file()).symLinkTarget(), linkTarget);
    if (!via.isEmpty())
        QVERIFY(QFileInfo(home + via).isSymLink());
    const QString values = home + written;
    QVERIFY(QFileInfo(values).isFile());
    QVERIFY(!QFileInfo(values).isSymLink());
    Touch(values);
    QSettings settings(values, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("rndcode")), QVariant(code));
    QCOMPARE(settings.value(QStringLiteral("alipay")), QVariant(NewAccount));
#ifdef Q_OS_UNIX
    QCOMPARE(Mode(values), QStringLiteral("0600"));
#endif

    // The next start reads them through the link.
    FakeSeams again;
    auto next = openWindow(again);
    QCOMPARE(again.boxes.shown, QList<Box>());
    QCOMPARE(next->state().installationCode, code);
    QCOMPARE(Controls(*next).alipayEdit->text(), NewAccount);
}

void TestSettingsFaults::createdFoldersAreOwnerOnly_data()
{
    // Paths below the home folder.
    QTest::addColumn<QString>("folder");        // the settings folder
    QTest::addColumn<QString>("link");          // the settings file links to this, if not empty
    QTest::addColumn<QStringList>("existing");  // folders there before the start
    QTest::addColumn<QStringList>("created");   // folders that the store creates

    QTest::newRow("one level") << "config" << QString() << QStringList() << QStringList{"config"};
    QTest::newRow("three levels") << "a/b/config" << QString() << QStringList()
                                  << QStringList{"a", "a/b", "a/b/config"};
    QTest::newRow("below an existing folder") << "shared/config" << QString() << QStringList{"shared"}
                                              << QStringList{"shared/config"};
    QTest::newRow("folder of a link's target") << "config" << "dotfiles/pelorin/kestova.conf"
                                               << QStringList{"config"}
                                               << QStringList{"dotfiles", "dotfiles/pelorin"};
}

void TestSettingsFaults::createdFoldersAreOwnerOnly()
{
#ifndef Q_OS_UNIX
    QSKIP("needs Unix permission bits");
#else
    QFETCH(QString, folder);
    QFETCH(QString, link);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, created);
    const ScopedUmask umask(022);
    const QString home = m_home->path() + QLatin1Char('/');
    QVERIFY(QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    for (const QString &path : existing)
        QVERIFY(QDir().mkdir(home + path));  // 0755 under this umask
    useFolder(home + folder);
    if (!link.isEmpty())
        QVERIFY(QFile::link(home + link, file()));
    for (const QString &path : created)
        QVERIFY2(!QFileInfo::exists(home + path), qPrintable(path));

    QString code;
    firstStartAndClose(code);
    if (QTest::currentTestFailed())
        return;

    for (const QString &path : created) {
        QVERIFY2(QFileInfo(home + path).isDir(), qPrintable(path));
        QCOMPARE(Mode(home + path), QStringLiteral("0700"));
    }
    QCOMPARE(Mode(home), QStringLiteral("0755"));
    for (const QString &path : existing)
        QCOMPARE(Mode(home + path), QStringLiteral("0755"));
    QCOMPARE(Mode(QFileInfo(file()).canonicalFilePath()), QStringLiteral("0600"));
#endif
}

// ---- A settings file that another user could change ----------------------------------------

enum class Place {
    BashrcThroughSharedFolder,    // the file links into a folder like /tmp, where another user
                                  // put a link to the shopper's ~/.bashrc
    BashrcThroughTheirFolder,     // the same in a shared folder that the other user made
    PlantedCode,                  // the file links into a folder like /tmp, where another user
                                  // put a file with their code
    PlantedInSettingsFolder,      // the settings folder is like /tmp; the file is theirs
    OwnFileInSharedFolder,        // the settings folder is like /tmp; the file is the shopper's
    FirstStartInSharedFolder,     // the settings folder is like /tmp; no file yet
    GroupWritableFile,            // the shopper's own file, writable by the group
    GroupWritableFolder,          // the shopper's own settings folder, writable by the group
    LinkIntoOwnFolder,            // the file links to a file in a folder of the shopper's
};
Q_DECLARE_METATYPE(Place)

void TestSettingsFaults::placeOthersCanChange_data()
{
    QTest::addColumn<Place>("place");
    // Why the file is not used; "~/" stands for the home folder, "shared/" for a folder that
    // everyone can write (mode 1777), "theirs/" for one that the other user made so. Empty:
    // the file is used.
    QTest::addColumn<QString>("why");
    QTest::newRow(".bashrc through a shared folder")
        << Place::BashrcThroughSharedFolder << AnotherUsers(QStringLiteral("shared/kestova.conf"));
    QTest::newRow(".bashrc through the other user's folder")
        << Place::BashrcThroughTheirFolder << AnotherUsers(QStringLiteral("theirs"));
    QTest::newRow("code planted in a shared folder")
        << Place::PlantedCode << AnotherUsers(QStringLiteral("shared/kestova.conf"));
    QTest::newRow("code planted in the settings folder")
        << Place::PlantedInSettingsFolder << AnotherUsers(QStringLiteral("shared/kestova.conf"));
    QTest::newRow("own file in a shared settings folder")
        << Place::OwnFileInSharedFolder << OthersCanChange(QStringLiteral("shared"));
    QTest::newRow("first start in a shared settings folder")
        << Place::FirstStartInSharedFolder << OthersCanChange(QStringLiteral("shared"));
    QTest::newRow("file writable by the group")
        << Place::GroupWritableFile << OthersCanChange(QStringLiteral("~/config/kestova.conf"));
    QTest::newRow("settings folder writable by the group")
        << Place::GroupWritableFolder << OthersCanChange(QStringLiteral("~/config"));
    QTest::newRow("link into the shopper's own folder") << Place::LinkIntoOwnFolder << "";
}

void TestSettingsFaults::placeOthersCanChange()
{
#ifndef Q_OS_LINUX
    QSKIP("needs Linux users");
#else
    QFETCH(Place, place);
    QFETCH(QString, why);
    if (!m_mallory)
        QSKIP(qPrintable(QStringLiteral("no other user: ") + m_noMallory));
    const QString home = m_home->path();
    const QString bashrc = home + QStringLiteral("/.bashrc");
    const QByteArray shellSettings = "alias ls='ls --color=auto'\n";
    QVERIFY(WriteBytes(bashrc, shellSettings));
    // Folders that everyone can write, with the sticky bit: one of the system's (like /tmp)
    // and one that the other user made.
    const QString shared = m_others->filePath(QStringLiteral("shared"));
    const QString theirs = m_others->filePath(QStringLiteral("theirs"));
    for (const QString &folder : {shared, theirs}) {
        QDir(folder).removeRecursively();  // nothing left by the row before
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    }
    QVERIFY(m_mallory->own(theirs));
    const QByteArray planted = "[General]\nrndcode=MALLORY00001\n";
    const QByteArray stored = "[General]\nrndcode=" + InstallationCode.toLatin1() + "\n";
    const auto plant = [this](const QString &path, const QByteArray &bytes) {
        QVERIFY(WriteBytes(path, bytes));
        QVERIFY(m_mallory->own(path));
    };
    const auto theirLink = [this](const QString &target, const QString &link) {
        QCOMPARE(m_mallory->run(QStringLiteral("/bin/ln"), {QStringLiteral("-s"), target, link}), QByteArray());
    };
    QStringList watched{bashrc};  // files whose bytes must stay as they are when refused
    switch (place) {
    case Place::BashrcThroughSharedFolder:
    case Place::BashrcThroughTheirFolder: {
        const QString folder = place == Place::BashrcThroughSharedFolder ? shared : theirs;
        useFolder(home + QStringLiteral("/config"));
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(QFile::link(folder + QStringLiteral("/kestova.conf"), file()));
        theirLink(bashrc, folder + QStringLiteral("/kestova.conf"));
        break;
    }
    case Place::PlantedCode:
        useFolder(home + QStringLiteral("/config"));
        QVERIFY(QDir().mkpath(m_folder));
        plant(shared + QStringLiteral("/kestova.conf"), planted);
        QVERIFY(QFile::link(shared + QStringLiteral("/kestova.conf"), file()));
        watched << shared + QStringLiteral("/kestova.conf");
        break;
    case Place::PlantedInSettingsFolder:
        useFolder(shared);
        plant(file(), planted);
        watched << file();
        break;
    case Place::OwnFileInSharedFolder:
        useFolder(shared);
        QVERIFY(WriteBytes(file(), stored));
        QVERIFY(QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner));
        watched << file();
        break;
    case Place::FirstStartInSharedFolder:
        useFolder(shared);
        break;
    case Place::GroupWritableFile:
    case Place::GroupWritableFolder:
        useFolder(home + QStringLiteral("/config"));
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(WriteBytes(file(), stored));
        QCOMPARE(::chmod(QFile::encodeName(place == Place::GroupWritableFile ? file() : m_folder).constData(),
                         place == Place::GroupWritableFile ? 0660 : 0770),
                 0);
        watched << file();
        break;
    case Place::LinkIntoOwnFolder:
        useFolder(home + QStringLiteral("/config"));
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/dotfiles")));
        QVERIFY(WriteBytes(home + QStringLiteral("/dotfiles/kestova.conf"), stored));
        QVERIFY(QFile::link(home + QStringLiteral("/dotfiles/kestova.conf"), file()));
        break;
    }
    if (QTest::currentTestFailed())
        return;
    QMap<QString, QByteArray> before;
    for (const QString &path : std::as_const(watched))
        before.insert(path, ReadBytes(path));

    FakeSeams seams;
    auto form = openWindow(seams);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    Controls(*form).alipayEdit->setText(NewAccount);
    form->withdrawalTab()->commitAlipayAccount();
    if (why.isEmpty()) {
        QCOMPARE(seams.boxes.shown, QList<Box>());
        QCOMPARE(form->state().installationCode, InstallationCode);
        QVERIFY(form->close());
        Touch(home + QStringLiteral("/dotfiles/kestova.conf"));
        QSettings settings(home + QStringLiteral("/dotfiles/kestova.conf"), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("rndcode")), QVariant(InstallationCode));
        QCOMPARE(settings.value(QStringLiteral("alipay")), QVariant(NewAccount));
        QVERIFY(QFileInfo(file()).isSymLink());
        QCOMPARE(ReadBytes(bashrc), shellSettings);
        return;
    }

    // The shopper is told which file is not used and why; the window runs on with a code of
    // its own, kept in memory, and closes without writing anything there.
    const QString reason = QString(why)
                               .replace(QLatin1String("~/"), home + QLatin1Char('/'))
                               .replace(QLatin1String("shared"), shared)
                               .replace(QLatin1String("theirs"), theirs);
    const Box told = NoticeBox(NotUsedText(file(), reason));
    QVERIFY2(IsDrawnCode(form->state().installationCode), qPrintable(form->state().installationCode));
    QVERIFY(form->close());
    QVERIFY(!form->isVisible());
    for (const QString &path : std::as_const(watched))
        QCOMPARE(ReadBytes(path), before.value(path));
    if (place == Place::FirstStartInSharedFolder)
        QVERIFY(!QFileInfo::exists(file()));
    QCOMPARE(seams.boxes.shown, QList<Box>{told});
#endif
}

void TestSettingsFaults::placeOpenedUpWhileRunning()
{
    // The settings folder is opened to others while the window is open: the close says so,
    // writes nothing, and the window goes; the store itself refuses to read or write there.
#ifndef Q_OS_UNIX
    QSKIP("needs Unix permission bits");
#else
    useFolder(m_home->path() + QStringLiteral("/config"));
    QVERIFY(QDir().mkpath(m_folder));
    const QByteArray stored = "[General]\nalipay=old@example.com\nrndcode=" + InstallationCode.toLatin1() + "\n";
    QVERIFY(WriteBytes(file(), stored));
    FakeSeams seams;
    auto form = openWindow(seams);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(seams.boxes.shown, QList<Box>());
    QCOMPARE(form->state().installationCode, InstallationCode);
    Controls(*form).alipayEdit->setText(NewAccount);
    form->withdrawalTab()->commitAlipayAccount();
    QCOMPARE(::chmod(QFile::encodeName(m_folder).constData(), 0777), 0);

    QVERIFY(form->close());
    QVERIFY(!form->isVisible());
    const QString told = NotUsedText(file(), OthersCanChange(m_folder));
    QCOMPARE(seams.boxes.shown, QList<Box>{NoticeBox(told)});
    QCOMPARE(ReadBytes(file()), stored);
    QtSettingsStore store;
    const SettingValue read = store.read(QStringLiteral("rndcode"));
    QCOMPARE(read.kind, SettingValue::Kind::Unreadable);
    QCOMPARE(read.text, told);
    QCOMPARE(store.write({{QStringLiteral("rndcode"), QStringLiteral("111111111111")}}), std::optional<QString>(told));
    QCOMPARE(ReadBytes(file()), stored);
#endif
}

// ---- Things at the settings path that are no settings file --------------------------------

#ifdef Q_OS_UNIX
namespace {

enum class NotAFile { NamedPipe, LinkToNamedPipe, Socket, AtTheBound, OverTheBound, HundredMegabytes };

// The resident memory of this process now ("VmRSS") or at its highest since the last
// ResetPeakMemory() ("VmHWM"), in bytes; 0 when not known.
qint64 Memory(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Starts the highest resident memory afresh from the memory in use now.
bool ResetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// A settings file of `size` bytes that holds the stored code, padded with comment lines.
QByteArray PaddedFile(qsizetype size)
{
    QByteArray bytes = "[General]\nrndcode=" + InstallationCode.toLatin1() + "\n";
    const QByteArray line = "; " + QByteArray(77, 'x') + "\n";
    while (bytes.size() + line.size() <= size)
        bytes += line;
    return bytes + QByteArray(size - bytes.size() - 1, ';') + '\n';
}

// Opens a named pipe for writing now and then until stopped, so that a reader that waits for
// a writer goes on (with nothing to read) and the test ends instead of hanging.
class PipeWriterLater {
public:
    PipeWriterLater(const QString &pipe, int afterMs) : m_path(QFile::encodeName(pipe))
    {
        m_thread = std::thread([this, afterMs] {
            for (int waited = 0; !m_stop; waited += 50) {
                if (waited >= afterMs) {
                    const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
                        ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~PipeWriterLater()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace
Q_DECLARE_METATYPE(NotAFile)
#endif

void TestSettingsFaults::notAFileOrTooLong_data()
{
#ifdef Q_OS_UNIX
    QTest::addColumn<NotAFile>("kind");
    // Why the file is not used ("~" is the settings folder); empty: it is used.
    QTest::addColumn<QString>("why");
    QTest::newRow("named pipe") << NotAFile::NamedPipe << "~/kestova.conf 不是普通文件，而是管道、套接字或设备";
    QTest::newRow("link to a named pipe") << NotAFile::LinkToNamedPipe << "~/pipe 不是普通文件，而是管道、套接字或设备";
    QTest::newRow("socket") << NotAFile::Socket << "~/kestova.conf 不是普通文件，而是管道、套接字或设备";
    QTest::newRow("64 KiB") << NotAFile::AtTheBound << "";
    QTest::newRow("64 KiB and one byte")
        << NotAFile::OverTheBound
        << "~/kestova.conf 有 65537 字节，超过了设置文件最多 65536 字节的限制";
    QTest::newRow("100 MB")
        << NotAFile::HundredMegabytes
        << "~/kestova.conf 有 104857600 字节，超过了设置文件最多 65536 字节的限制";
#endif
}

void TestSettingsFaults::notAFileOrTooLong()
{
    // Whatever lies at the settings path, the window opens at once, with flat memory; what is
    // no regular file of a settings file's size is not read, and the shopper is told which and
    // why. It is left as it was at the close. (A folder there fails to be read and written as
    // ever: tst_startup.)
#ifndef Q_OS_UNIX
    QSKIP("needs named pipes and sockets");
#else
    QFETCH(NotAFile, kind);
    QFETCH(QString, why);
    const QString pipe = m_folder + QStringLiteral("/pipe");
    int listening = -1;  // the socket's descriptor
    QByteArray content;  // the file's bytes, for the kinds that are files
    switch (kind) {
    case NotAFile::NamedPipe:
        QCOMPARE(::mkfifo(QFile::encodeName(file()).constData(), 0600), 0);
        break;
    case NotAFile::LinkToNamedPipe:
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(QFile::link(pipe, file()));
        break;
    case NotAFile::Socket: {
        listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(file());
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        QCOMPARE(::chmod(path.constData(), 0600), 0);
        break;
    }
    case NotAFile::AtTheBound:
    case NotAFile::OverTheBound:
        content = PaddedFile(kind == NotAFile::AtTheBound ? 65536 : 65537);
        QVERIFY(WriteBytes(file(), content));
        break;
    case NotAFile::HundredMegabytes: {
        QFile big(file());
        QVERIFY(big.open(QIODevice::WriteOnly));
        const QByteArray megabyte = PaddedFile(1024 * 1024);
        for (int i = 0; i < 100; ++i)
            QCOMPARE(big.write(megabyte), megabyte.size());
        break;
    }
    }
    const auto closeSocket = qScopeGuard([listening] {
        if (listening >= 0)
            ::close(listening);
    });
    const QFileInfo before(file());
    const bool linkBefore = before.isSymLink(), fileBefore = before.isFile();
    const qint64 sizeBefore = before.size();
    const QDateTime changedBefore = before.lastModified();

    // A start that waits for a writer is let go after some seconds, so that it fails here.
    const PipeWriterLater writer(kind == NotAFile::LinkToNamedPipe ? pipe : file(), 6000);
    FakeSeams seams;
    const bool peakKnown = ResetPeakMemory();
    const qint64 inUse = Memory("VmRSS");
    QElapsedTimer took;
    took.start();
    auto form = openWindow(seams);
    const qint64 tookMs = took.elapsed();
    const qint64 grew = Memory("VmHWM") - inUse;
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY2(tookMs < 3000, qPrintable(QStringLiteral("the window took %1 ms to open").arg(tookMs)));
    if (peakKnown && inUse > 0)
        QVERIFY2(grew < 96 * 1024 * 1024, qPrintable(QStringLiteral("memory grew by %1 bytes").arg(grew)));

    if (why.isEmpty()) {
        // At the bound the file is read and written as ever.
        QCOMPARE(seams.boxes.shown, QList<Box>());
        QCOMPARE(form->state().installationCode, InstallationCode);
        Controls(*form).alipayEdit->setText(NewAccount);
        form->withdrawalTab()->commitAlipayAccount();
        QVERIFY(form->close());
        Touch(file());
        QSettings settings(file(), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("rndcode")), QVariant(InstallationCode));
        QCOMPARE(settings.value(QStringLiteral("alipay")), QVariant(NewAccount));
        return;
    }
    const Box told = NoticeBox(NotUsedText(file(), NoSettingsFile(QString(why).replace(u'~', m_folder))));
    QCOMPARE(seams.boxes.shown, QList<Box>{told});
    QVERIFY2(IsDrawnCode(form->state().installationCode), qPrintable(form->state().installationCode));
    Controls(*form).alipayEdit->setText(NewAccount);
    form->withdrawalTab()->commitAlipayAccount();
    QVERIFY(form->close());
    QVERIFY(!form->isVisible());
    QCOMPARE(seams.boxes.shown, QList<Box>{told});
    // Left as it was: the same kind of thing, the same bytes.
    const QFileInfo after(file());
    QCOMPARE(after.isSymLink(), linkBefore);
    QCOMPARE(after.isFile(), fileBefore);
    QCOMPARE(after.size(), sizeBefore);
    QCOMPARE(after.lastModified(), changedBefore);
    if (!content.isEmpty())
        QCOMPARE(ReadBytes(file()), content);
#endif
}

QTEST_MAIN(TestSettingsFaults)

#include "tst_settingsfaults.moc"
