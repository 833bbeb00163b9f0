// The settings' messages as the shopper meets them: real boxes over the shown window, in plain
// Chinese, one box for each fault, saying what happened and what the shopper can do; and a close
// that cannot save, which names what would be lost and lets the shopper quit anyway or come back
// and close again once the fault is mended. Always the production store on a real file; a full
// disk is a small file system of this process's own (Linux, with the right to mount).
#include "windowtests.h"
#include "controls.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#endif

using namespace pelorin;

namespace {

// What a box showed of itself while it was open.
struct SeenBox {
    QPointer<QWidget> parent;
    bool parentOnScreen = false;  // the window it belongs to was shown and exposed by then
    QRect frame, parentFrame;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;  // their texts, as laid out
    QString escape;       // the button Esc presses
};

// Answers every message box as it comes on screen: records it, then presses the button with the
// next text of `answers` (Esc when there is none left, or for the answer "Esc").
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(QStringList answers = {}) : m_answers(std::move(answers))
    {
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, [this] { look(); });
        m_poll.start();
    }
    QList<SeenBox> seen;

private:
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == m_answered || !box->isVisible() || !box->windowHandle() ||
            !box->windowHandle()->isExposed())
            return;
        m_answered = box;
        SeenBox s;
        s.parent = box->parentWidget();
        s.parentOnScreen = s.parent && s.parent->isVisible() && s.parent->windowHandle() &&
                           s.parent->windowHandle()->isExposed();
        s.frame = box->frameGeometry();
        s.parentFrame = s.parent ? s.parent->frameGeometry() : QRect();
        s.title = box->windowTitle();
        s.text = box->text();
        s.icon = box->icon();
        for (QAbstractButton *button : box->buttons())
            s.buttons << button->text();
        s.escape = box->escapeButton() ? box->escapeButton()->text() : QString();
        seen.append(s);
        const QString answer = m_answers.isEmpty() ? QStringLiteral("Esc") : m_answers.takeFirst();
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == answer) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        QTest::keyClick(box, Qt::Key_Escape);
        // A box without a way out by Esc would stay: take its first button.
        QTimer::singleShot(200, box, [box] {
            if (box->isVisible() && !box->buttons().isEmpty())
                box->buttons().first()->click();
        });
    }
    QStringList m_answers;
    QPointer<QMessageBox> m_answered;
    QTimer m_poll;
};

const QString Notice = QStringLiteral("提示信息");
const QString Later = QStringLiteral("稍后再试");
const QString QuitAnyway = QStringLiteral("不保存，退出");
const QString NewAccount = QStringLiteral("新帐号@example.com");
const QByteArray Stored = "[General]\nalipay=old@example.com\nrndcode=000123456789\n";

// A value that QSettings would decode as lists nested `depth` levels deep, with escapes.
QByteArray NestedVariant(int depth)
{
    return "@Variant(" + QByteArray(R"(\0\0\0\t\0\0\0\x1)").repeated(depth) + R"(\0\0\0\x2\0\0\0\a))";
}

enum class Fault {
    AccountNotText,
    CodeNotText,
    Undecodable,
    FolderInItsPlace,
    FileOthersCanChange,
    FolderOthersCanChange,
    FullDisk,
};

}  // namespace
Q_DECLARE_METATYPE(Fault)

class TestSettingsBoxes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startFault_data();
    void startFault();
    void closeOnFullDisk_data();
    void closeOnFullDisk();

private:
    QString file() const { return m_folder + QStringLiteral("/kestova.conf"); }
    void useFolder(const QString &folder);
    void mountSmallDisk();
    void fillDisk();
    void freeDisk();
    std::unique_ptr<MainWindow> openWindow();
    void verifyOver(const SeenBox &box, const MainWindow &form);

    std::unique_ptr<QTemporaryDir> m_home;
    QString m_folder;
    QString m_mounted;
    bool m_privateMounts = false;
    FakeUrlOpener m_urls;
};

void TestSettingsBoxes::initTestCase()
{
#ifdef Q_OS_LINUX
    // Mounts in a mount namespace of this thread alone: nobody else sees them.
    m_privateMounts = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
#endif
}

void TestSettingsBoxes::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    const QString folder = m_home->path() + QStringLiteral("/config");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    useFolder(folder);
}

void TestSettingsBoxes::cleanup()
{
#ifdef Q_OS_LINUX
    if (!m_mounted.isEmpty())
        umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
#endif
    m_mounted.clear();
    m_home.reset();
}

void TestSettingsBoxes::useFolder(const QString &folder)
{
    m_folder = folder;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
}

// The settings folder on a file system of 64 KiB (only where m_privateMounts).
void TestSettingsBoxes::mountSmallDisk()
{
#ifdef Q_OS_LINUX
    const QByteArray path = QFile::encodeName(m_folder);
    QCOMPARE(mount("pelorin-test", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700"), 0);
    m_mounted = m_folder;
#endif
}

// Takes every free byte of the small file system.
void TestSettingsBoxes::fillDisk()
{
    QFile filler(m_folder + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
    const QByteArray block(512, 'f');
    int blocks = 0;
    while (filler.write(block) == block.size())
        QVERIFY2(++blocks < 1000, "the disk does not fill up");
    QVERIFY(blocks <= 128);  // no more than the 64 KiB it has
}

void TestSettingsBoxes::freeDisk() { QVERIFY(QFile::remove(m_folder + QStringLiteral("/filler"))); }

std::unique_ptr<MainWindow> TestSettingsBoxes::openWindow()
{
    AppEnvironment env;  // the real boxes and the production store
    env.urls = &m_urls;
    env.serviceHost = "127.0.0.1:9";
    auto form = std::make_unique<MainWindow>(env);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    return form;
}

void TestSettingsBoxes::verifyOver(const SeenBox &box, const MainWindow &form)
{
    QCOMPARE(box.parent.data(), static_cast<const QWidget *>(&form));
    QVERIFY2(box.parentOnScreen, "the box came before its window was on screen");
    const QPoint offset = box.frame.center() - box.parentFrame.center();
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QStringLiteral("box centred at %1,%2, its window at %3,%4")
                            .arg(box.frame.center().x()).arg(box.frame.center().y())
                            .arg(box.parentFrame.center().x()).arg(box.parentFrame.center().y())));
}

void TestSettingsBoxes::startFault_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("text");  // "~" stands for the settings folder
    QTest::addColumn<bool>("drawsCode");  // the run goes on with a new code

    QTest::newRow("account not text")
        << Fault::AccountNotText
        << "保存的支付宝帐号无法读取（它不是文字）。请在“提取返款现金到支付宝”页重新填写支付宝帐号，"
           "关闭窗口时将保存新填写的帐号。"
        << false;
    QTest::newRow("code not text")
        << Fault::CodeNotText
        << "保存的本机用户代码无法读取。本次运行使用新的代码（不保存），以前的返款记录暂不显示；"
           "登录后将使用并保存您帐号的代码。"
        << true;
    QTest::newRow("file unreadable")
        << Fault::Undecodable
        << "设置文件 ~/kestova.conf 的内容无法读取，可能已损坏，或由更新版本的程序写入。为免丢失其中的数据，"
           "本程序不会改写它；请修复或移走该文件，然后重新启动本程序。\n"
           "保存的支付宝帐号和本机用户代码本次都不能使用：本次运行使用新的代码（不保存），以前的返款记录暂不显示。"
        << true;
    QTest::newRow("a folder in the file's place")
        << Fault::FolderInItsPlace
        << "设置文件 ~/kestova.conf 无法读取，可能它不是文件，或没有读取权限。请检查后重新启动本程序。\n"
           "保存的支付宝帐号和本机用户代码本次都不能使用：本次运行使用新的代码（不保存），以前的返款记录暂不显示。"
        << true;
    QTest::newRow("file others can change")
        << Fault::FileOthersCanChange
        << "设置文件 ~/kestova.conf 没有使用：本机的其他用户可以修改 ~/kestova.conf，为防止别人改动您的设置，"
           "本程序不读取也不写入它。本次运行的设置只保存在内存中，关闭后不会保存。请把它改为只有您自己可以修改"
           "（例如执行 chmod go-w ~/kestova.conf），然后重新启动本程序。"
        << true;
    QTest::newRow("folder others can change")
        << Fault::FolderOthersCanChange
        << "设置文件 ~/kestova.conf 没有使用：本机的其他用户可以修改 ~，为防止别人改动您的设置，"
           "本程序不读取也不写入它。本次运行的设置只保存在内存中，关闭后不会保存。请把它改为只有您自己可以修改"
           "（例如执行 chmod go-w ~），然后重新启动本程序。"
        << true;
    QTest::newRow("full disk at the first start")
        << Fault::FullDisk
        << "新的本机用户代码无法保存：磁盘空间已满，设置无法写入设置文件 ~/kestova.conf。"
           "请删除不需要的文件，腾出空间后再试。本次运行照常使用这个代码，关闭窗口时将再保存一次。"
        << true;
}

// Each fault at start: one box, over the shown window, in Chinese; the window runs on.
void TestSettingsBoxes::startFault()
{
    QFETCH(Fault, fault);
    QFETCH(QString, text);
    QFETCH(bool, drawsCode);
    QByteArray content;
    switch (fault) {
    case Fault::AccountNotText:
        content = "[General]\nalipay=@ByteArray(a@b.c)\nrndcode=000123456789\n";
        break;
    case Fault::CodeNotText:
        content = "[General]\nalipay=old@example.com\nrndcode=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n";
        break;
    case Fault::Undecodable:
        content = Stored + "[Newer]\nblob=" + NestedVariant(3000) + "\n";
        break;
    case Fault::FolderInItsPlace:
        QVERIFY(QDir().mkpath(file()));
        break;
    case Fault::FileOthersCanChange:
    case Fault::FolderOthersCanChange:
        content = Stored;
        break;
    case Fault::FullDisk:
        if (!m_privateMounts)
            QSKIP("no right to mount here");
        mountSmallDisk();
        if (QTest::currentTestFailed())
            return;
        fillDisk();
        break;
    }
    if (!content.isEmpty())
        QVERIFY(WriteBytes(file(), content));
#ifdef Q_OS_UNIX
    if (fault == Fault::FileOthersCanChange)
        QCOMPARE(::chmod(QFile::encodeName(file()).constData(), 0666), 0);
    if (fault == Fault::FolderOthersCanChange)
        QCOMPARE(::chmod(QFile::encodeName(m_folder).constData(), 0777), 0);
#endif
    const QByteArray before = ReadBytes(file());

    BoxAnswerer answerer;
    auto form = openWindow();
    QVERIFY(form);
    QTRY_COMPARE(answerer.seen.size(), 1);
    QTest::qWait(300);  // a second box would be up by now
    QCOMPARE(answerer.seen.size(), 1);
    const SeenBox &box = answerer.seen.first();
    QCOMPARE(box.text, QString(text).replace(u'~', m_folder));
    QCOMPARE(box.title, Notice);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons.size(), 1);
    verifyOver(box, *form);
    QVERIFY(form->isVisible());
    if (drawsCode)
        QCOMPARE(form->state().installationCode.size(), 12);
    else
        QCOMPARE(form->state().installationCode, QStringLiteral("000123456789"));
    if (fault != Fault::FullDisk)
        QCOMPARE(ReadBytes(file()), before);  // told, and left as it was
}

void TestSettingsBoxes::closeOnFullDisk_data()
{
    QTest::addColumn<bool>("firstStart");   // no settings file yet: the new code is not saved either
    QTest::addColumn<QString>("answer");    // to the close's box
    QTest::addColumn<QString>("typed");     // into the account box
    QTest::addColumn<QString>("lost");      // what the box says would not be saved; "#" is the code
    const QString account = QStringLiteral("支付宝帐号“新帐号@example.com”");
    QTest::newRow("quit anyway") << false << QuitAnyway << NewAccount << account;
    QTest::newRow("later, then again with space") << false << Later << NewAccount << account;
    QTest::newRow("Esc, then again with space") << false << QStringLiteral("Esc") << NewAccount << account;
    QTest::newRow("first start, quit anyway") << true << QuitAnyway << NewAccount << account + "、本机用户代码 #";
    QTest::newRow("first start, later") << true << Later << NewAccount << account + "、本机用户代码 #";
    // However long, the account is named by its first 40 characters: the box fits the screen.
    QTest::newRow("an account of 5000 characters")
        << false << Later << QString(5000, u'帐')
        << QStringLiteral("支付宝帐号“帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐…”");
}

// The disk is full at the close: the box says so and names what would be lost. "Quit anyway"
// ends the program and leaves the file as it was; "later" (also Esc) keeps the window, and the
// next close, with space again, saves what the shopper saw.
void TestSettingsBoxes::closeOnFullDisk()
{
    QFETCH(bool, firstStart);
    QFETCH(QString, answer);
    QFETCH(QString, typed);
    QFETCH(QString, lost);
    if (!m_privateMounts)
        QSKIP("no right to mount here");
    mountSmallDisk();
    if (QTest::currentTestFailed())
        return;
    if (!firstStart)
        QVERIFY(WriteBytes(file(), Stored));
    else
        fillDisk();

    BoxAnswerer answerer(firstStart ? QStringList{QStringLiteral("OK"), answer} : QStringList{answer});
    auto form = openWindow();
    QVERIFY(form);
    const qsizetype atStart = firstStart ? 1 : 0;
    QTRY_COMPARE(answerer.seen.size(), atStart);
    const QString code = form->state().installationCode;
    QCOMPARE(code.size(), 12);
    Controls(*form).alipayEdit->setText(typed);
    form->withdrawalTab()->commitAlipayAccount();
    if (!firstStart)
        fillDisk();
    const QByteArray before = ReadBytes(file());

    const bool closed = form->close();
    QCOMPARE(answerer.seen.size(), atStart + 1);  // one box for the close
    const SeenBox &box = answerer.seen.last();
    QCOMPARE(box.text,
             QStringLiteral("关闭前无法保存以下设置：%1。\n磁盘空间已满，设置无法写入设置文件 %2。"
                            "请删除不需要的文件，腾出空间后再试。\n"
                            "选择“稍后再试”回到窗口，解决后再关闭窗口即可保存；选择“不保存，退出”，这些设置将会丢失。")
                 .arg(QString(lost).replace(u'#', code), file()));
    QCOMPARE(box.title, Notice);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons.size(), 2);
    QVERIFY2(box.buttons.contains(Later) && box.buttons.contains(QuitAnyway), qPrintable(box.buttons.join(u'|')));
    QCOMPARE(box.escape, Later);
    verifyOver(box, *form);
    const QRect screen = form->screen()->availableGeometry();
    QVERIFY2(screen.contains(box.frame), qPrintable(QStringLiteral("box %1x%2 at %3,%4 on a screen of %5x%6")
                                                        .arg(box.frame.width()).arg(box.frame.height())
                                                        .arg(box.frame.x()).arg(box.frame.y())
                                                        .arg(screen.width()).arg(screen.height())));

    if (answer == QuitAnyway) {
        QVERIFY(closed);
        QVERIFY(!form->isVisible());
        QCOMPARE(ReadBytes(file()), before);
        return;
    }
    // Back to the window; the shopper makes room and closes it again.
    QVERIFY(!closed);
    QVERIFY(form->isVisible());
    QCOMPARE(ReadBytes(file()), before);
    freeDisk();
    QVERIFY(form->close());
    QVERIFY(!form->isVisible());
    QCOMPARE(answerer.seen.size(), atStart + 1);
    QCOMPARE(ReadBytes(file()),
             "[General]\nalipay=" + typed.toUtf8() + "\nrndcode=" + code.toLatin1() + "\n");
}

QTEST_MAIN(TestSettingsBoxes)

#include "tst_settingsboxes.moc"
