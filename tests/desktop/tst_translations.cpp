// Qt's own texts in the desktop's language: which of Qt's translations is installed for which
// UI languages, read from a message box's button and an edit box's context menu.
#include "desktop/translations.h"

#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>
#include <memory>

using namespace pelorin;

namespace {

// The box is built anew on each call and never shown, so the text reflects the translators
// installed at that moment.
QString OkButtonText()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("提示信息"), QStringLiteral("x"), QMessageBox::Ok);
    return box.button(QMessageBox::Ok)->text();
}

// The context menu's texts without their shortcuts, separators left out.
QStringList ContextMenuTexts()
{
    QLineEdit edit;
    // The caller owns the menu. Declared after the edit, it is destroyed first, which matters
    // because the edit is its parent and would otherwise delete it a second time.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        // An action's text carries its shortcut behind a tab, so "&Undo\tCtrl+Z" is kept as
        // "&Undo".
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    }
    return texts;
}

// The folder that the running Qt itself reports, so the rows with a translation need Qt's
// translation files installed there.
QString QtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

}  // namespace

class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void qtTextsFollowTheUiLanguages_data();
    void qtTextsFollowTheUiLanguages();
    void missingFolderLeavesEnglish();
};

void TestTranslations::qtTextsFollowTheUiLanguages_data()
{
    QTest::addColumn<QString>("locale");
    // Whether a translator is expected back at all, as opposed to a null pointer.
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QStringList>("menu");
    // Qt's source texts, which appear whenever no translator supplies others.
    const QStringList english{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"};
    QTest::newRow("Simplified Chinese") << "zh_CN" << true << "确定"
        << QStringList{"撤消(&U)", "重做(&R)", "剪切(&T)", "复制(&C)", "粘贴(&P)", "删除", "全选"};
    QTest::newRow("Traditional Chinese") << "zh_TW" << true << "確定"
        << QStringList{"復原(&U)", "重做(&R)", "剪下(&T)", "複製(&C)", "貼上(&P)", "刪除", "全部選擇"};
    // A locale name that includes the script must lead to the same texts as plain zh_CN.
    QTest::newRow("Simplified Chinese script") << "zh_Hans_CN" << true << "确定"
        << QStringList{"撤消(&U)", "重做(&R)", "剪切(&T)", "复制(&C)", "粘贴(&P)", "删除", "全选"};
    // The button reads "OK" in German too, so here only the menu shows that the translation is in
    // use.
    QTest::newRow("German, as Qt ships it too") << "de_DE" << true << "OK"
        << QStringList{"&Rückgängig", "Wieder&herstellen", "&Ausschneiden", "&Kopieren", "Einf&ügen",
                       "Löschen", "Alles auswählen"};
    QTest::newRow("English") << "en_US" << false << "OK" << english;
    QTest::newRow("C") << "C" << false << "OK" << english;
}

void TestTranslations::qtTextsFollowTheUiLanguages()
{
    QFETCH(QString, locale);
    QFETCH(bool, installed);
    QFETCH(QString, ok);
    QFETCH(QStringList, menu);
    std::unique_ptr<QTranslator> translator(InstallQtTranslations(QLocale(locale), QtTranslationsFolder()));
    QCOMPARE(translator != nullptr, installed);
    QCOMPARE(OkButtonText(), ok);
    QCOMPARE(ContextMenuTexts(), menu);
    // Every row must leave the application in English, or its translator would colour the next
    // one. Where none was installed, the reset does nothing.
    translator.reset();  // removed from the application with it
    QCOMPARE(OkButtonText(), QStringLiteral("OK"));
}

void TestTranslations::missingFolderLeavesEnglish()
{
    // The locale is one that does get a translator from Qt's own folder, so the empty folder alone
    // accounts for the null result.
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    QCOMPARE(InstallQtTranslations(QLocale(QStringLiteral("zh_CN")), empty.path()), nullptr);
    QCOMPARE(OkButtonText(), QStringLiteral("OK"));
}

// Message boxes and line edits are widgets and need the full QApplication that this macro creates.
QTEST_MAIN(TestTranslations)

#include "tst_translations.moc"
