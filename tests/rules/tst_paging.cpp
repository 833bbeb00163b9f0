// Page arithmetic of the purchased-items list.
#include "rules/paging.h"

#include <QTest>

using namespace pelorin;

// One table drives three functions in turn: the record total gives the page count, the count and
// the current page give the two buttons, and all three numbers give the label. Rows with pages
// outside the range and negative totals pin down that nothing is clamped except the page count,
// which is at least 1.
class TestPaging : public QObject {
    Q_OBJECT
private slots:
    void pageArithmetic_data();
    void pageArithmetic();
};

void TestPaging::pageArithmetic_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("prev");
    QTest::addColumn<bool>("next");
    QTest::addColumn<QString>("label");

    QTest::newRow("0 on 1") << 0 << 1 << 1 << false << false << "共0条记录，第1页，共1页";
    QTest::newRow("-5 on 1") << -5 << 1 << 1 << false << false << "共-5条记录，第1页，共1页";
    QTest::newRow("1 on 1") << 1 << 1 << 1 << false << false << "共1条记录，第1页，共1页";
    QTest::newRow("20 on 1") << 20 << 1 << 1 << false << false << "共20条记录，第1页，共1页";
    // With a single page both buttons are off, even on a page past it.
    QTest::newRow("20 on 2") << 20 << 2 << 1 << false << false << "共20条记录，第2页，共1页";
    // Pages hold 20 records and a started page counts: 21 records make 2 pages, 41 make 3.
    QTest::newRow("21 on 1") << 21 << 1 << 2 << false << true << "共21条记录，第1页，共2页";
    QTest::newRow("21 on 2") << 21 << 2 << 2 << true << false << "共21条记录，第2页，共2页";
    QTest::newRow("39 on 1") << 39 << 1 << 2 << false << true << "共39条记录，第1页，共2页";
    QTest::newRow("40 on 1") << 40 << 1 << 2 << false << true << "共40条记录，第1页，共2页";
    QTest::newRow("40 on 2") << 40 << 2 << 2 << true << false << "共40条记录，第2页，共2页";
    QTest::newRow("41 on 1") << 41 << 1 << 3 << false << true << "共41条记录，第1页，共3页";
    QTest::newRow("41 on 2") << 41 << 2 << 3 << true << true << "共41条记录，第2页，共3页";
    QTest::newRow("41 on 3") << 41 << 3 << 3 << true << false << "共41条记录，第3页，共3页";
    QTest::newRow("45 on 1") << 45 << 1 << 3 << false << true << "共45条记录，第1页，共3页";
    QTest::newRow("45 on 2") << 45 << 2 << 3 << true << true << "共45条记录，第2页，共3页";
    QTest::newRow("45 on 3") << 45 << 3 << 3 << true << false << "共45条记录，第3页，共3页";
    // The buttons go by equality, not order: page 0 is neither the first nor the last, so both are
    // on. Page 4 of 3 below is the same case.
    QTest::newRow("45 on 0") << 45 << 0 << 3 << true << true << "共45条记录，第0页，共3页";
    QTest::newRow("45 on 4") << 45 << 4 << 3 << true << true << "共45条记录，第4页，共3页";
    QTest::newRow("0 on 0") << 0 << 0 << 1 << false << false << "共0条记录，第0页，共1页";
    // 2147483647 / 20 leaves a remainder of 7, hence 107374182 + 1. Rounding up by adding 19 first
    // would overflow an int.
    QTest::newRow("largest total") << 2147483647 << 1 << 107374183 << false << true
                                   << "共2147483647条记录，第1页，共107374183页";
    QTest::newRow("smallest total") << int(-2147483647 - 1) << 1 << 1 << false << false
                                    << "共-2147483648条记录，第1页，共1页";
}

void TestPaging::pageArithmetic()
{
    QFETCH(int, records);
    QFETCH(int, page);
    QFETCH(int, pages);
    QFETCH(bool, prev);
    QFETCH(bool, next);
    QFETCH(QString, label);

    QCOMPARE(paging::PageCount(records), pages);
    // The parentheses keep the macro from taking the comma inside the braces as one between its
    // arguments.
    QCOMPARE(paging::ButtonsFor(page, pages), (paging::PageButtons{prev, next}));
    QCOMPARE(paging::PageInfoText(records, page, pages), label);
}

QTEST_APPLESS_MAIN(TestPaging)

#include "tst_paging.moc"
