#pragma once
// QtTest helpers for the suites that drive a MainWindow on screen (offscreen). Kept apart from
// fakes.h, which the benchmarks share without QtTest.
#include "fakes.h"

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <memory>

namespace pelorin {

// Makes the window on `seams`, pointed at `serviceHost`, shows it and waits until it is on
// screen. Null if it never appeared.
inline std::unique_ptr<MainWindow> ShownWindow(FakeSeams &seams, const QByteArray &serviceHost)
{
    auto form = std::make_unique<MainWindow>(seams.environment(serviceHost));
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    return form;
}

// As ShownWindow, but with the real message boxes (shown modally, to be read and closed while
// they run their own event loop), and made the active window.
inline std::unique_ptr<MainWindow> ShownWindowWithRealBoxes(FakeSeams &seams, const QByteArray &serviceHost)
{
    AppEnvironment environment = seams.environment(serviceHost);
    environment.boxes = nullptr;
    auto form = std::make_unique<MainWindow>(environment);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        return nullptr;
    return form;
}

// Checks that F2 on `item` opens no editor in any column but the first, then edits the first
// column to `text` in place. A failed check fails the test; the caller returns when
// QTest::currentTestFailed().
inline void EditFirstColumn(QTreeWidget *list, QTreeWidgetItem *item, const QString &text)
{
    QVERIFY(item);
    for (int column = 1; column < list->columnCount(); ++column) {
        list->setCurrentItem(item, column);
        QTest::keyClick(list, Qt::Key_F2);
        QCOMPARE(list->viewport()->findChild<QLineEdit *>(), nullptr);
    }
    list->setCurrentItem(item, 0);
    QTest::keyClick(list, Qt::Key_F2);
    QLineEdit *editor = nullptr;
    QTRY_VERIFY((editor = list->viewport()->findChild<QLineEdit *>()) != nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(item->text(0), text);
}

}  // namespace pelorin
