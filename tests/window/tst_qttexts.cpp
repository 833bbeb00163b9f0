// Qt's own texts on a Simplified Chinese desktop (run with LANG=zh_CN.UTF-8): the shown
// message box's button and the address box's context menu read as a Chinese desktop writes
// them, with the translations the program installs at start.
#include "windowtests.h"

#include "controls.h"
#include "desktop/translations.h"

#include <QContextMenuEvent>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace pelorin;

class TestQtTexts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void messageBoxButton();
    void addressBoxContextMenu();

private:
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
};

void TestQtTexts::initTestCase()
{
    QVERIFY2(QLocale::system().name() == QLatin1String("zh_CN"),
             qPrintable(QStringLiteral("run under LANG=zh_CN.UTF-8, not %1").arg(QLocale::system().name())));
    // As the program does at start.
    InstallQtTranslations();
}

void TestQtTexts::init()
{
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), QStringLiteral("000987654321"));
    m_form = ShownWindowWithRealBoxes(*m_seams, "127.0.0.1:9");
    QVERIFY(m_form);
}

void TestQtTexts::cleanup()
{
    m_form.reset();
    m_seams.reset();
}

void TestQtTexts::messageBoxButton()
{
    // An address without "id=": the 宝贝地址错误 box, read while it is on screen.
    QString title, button;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        title = box->windowTitle();
        button = box->button(QMessageBox::Ok)->text();
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    Controls(*m_form).addressEdit->setText(QStringLiteral("http://item.taobao.com/item.htm"));
    QTest::mouseClick(Controls(*m_form).lookUpButton, Qt::LeftButton);
    QTRY_COMPARE(title, QStringLiteral("宝贝地址错误"));
    QCOMPARE(button, QStringLiteral("确定"));
}

void TestQtTexts::addressBoxContextMenu()
{
    QLineEdit *address = Controls(*m_form).addressEdit;
    address->setFocus();
    // The menu key (a keyboard context menu) over the address box.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, address->rect().center(),
                            address->mapToGlobal(address->rect().center()));
    QApplication::sendEvent(address, &event);
    QPointer<QMenu> menu;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    }
    // Debian's Qt 6.4 writes 撤消 (the older form of 撤销) for Undo.
    const QStringList expected{QStringLiteral("撤消(&U)"), QStringLiteral("重做(&R)"), QStringLiteral("剪切(&T)"),
                               QStringLiteral("复制(&C)"), QStringLiteral("粘贴(&P)"), QStringLiteral("删除"),
                               QStringLiteral("全选")};
    QCOMPARE(texts, expected);
    menu->close();
}

QTEST_MAIN(TestQtTexts)

#include "tst_qttexts.moc"
