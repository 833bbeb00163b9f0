// The time a filed withdrawal shows in the list, in the locales shoppers use.
#include "rules/withdrawrules.h"

#include <QTest>
#include <QTimeZone>

using namespace pelorin;

class TestWithdrawRules : public QObject {
    Q_OBJECT
private slots:
    void requestTime_data();
    void requestTime();
    void timeFormatWithoutZone_data();
    void timeFormatWithoutZone();
};

void TestWithdrawRules::requestTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("shown");

    // The short date, a space and the long time, never a zone; nothing but the date at midnight.
    const QDate day(2024, 3, 5);
    const struct {
        const char *locale;
        const char *midnight, *secondPast, *msPast, *afternoon, *lastSecond;
    } rows[] = {
        {"C", "5 Mar 2024", "5 Mar 2024 00:00:01", "5 Mar 2024 00:00:00", "5 Mar 2024 15:04:05",
         "5 Mar 2024 23:59:59"},
        {"en_US", "3/5/24", "3/5/24 12:00:01 AM", "3/5/24 12:00:00 AM", "3/5/24 3:04:05 PM",
         "3/5/24 11:59:59 PM"},
        {"zh_CN", "2024/3/5", "2024/3/5 00:00:01", "2024/3/5 00:00:00", "2024/3/5 15:04:05",
         "2024/3/5 23:59:59"},
        {"de_DE", "05.03.24", "05.03.24 00:00:01", "05.03.24 00:00:00", "05.03.24 15:04:05",
         "05.03.24 23:59:59"},
    };
    for (const auto &row : rows) {
        const QString l = QString::fromLatin1(row.locale);
        QTest::addRow("%s midnight", row.locale) << l << QDateTime(day, QTime(0, 0)) << row.midnight;
        QTest::addRow("%s one second past", row.locale)
            << l << QDateTime(day, QTime(0, 0, 1)) << row.secondPast;
        QTest::addRow("%s one ms past", row.locale) << l << QDateTime(day, QTime(0, 0, 0, 1)) << row.msPast;
        QTest::addRow("%s afternoon", row.locale) << l << QDateTime(day, QTime(15, 4, 5)) << row.afternoon;
        QTest::addRow("%s last second", row.locale)
            << l << QDateTime(day, QTime(23, 59, 59)) << row.lastSecond;
    }
    // In another zone, too: the time as it stands, no zone name or offset.
    QTest::newRow("zh_CN, UTC+8") << QStringLiteral("zh_CN")
                                  << QDateTime(day, QTime(15, 4, 5), QTimeZone(8 * 3600))
                                  << QStringLiteral("2024/3/5 15:04:05");
    QTest::newRow("en_US, UTC") << QStringLiteral("en_US")
                                << QDateTime(day, QTime(8, 47, 58), QTimeZone::utc())
                                << QStringLiteral("3/5/24 8:47:58 AM");
}

void TestWithdrawRules::requestTime()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, when);
    QFETCH(QString, shown);
    QCOMPARE(withdrawal::RequestTime(when, QLocale(locale)), shown);
}

void TestWithdrawRules::timeFormatWithoutZone_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("without");
    // Long time formats as locales write them, and a few made-up ones.
    QTest::newRow("zone last") << "h:mm:ss AP t" << "h:mm:ss AP";
    QTest::newRow("zone first") << "t HH:mm:ss" << "HH:mm:ss";
    QTest::newRow("zone first, no space") << "tAPh:mm:ss" << "APh:mm:ss";
    QTest::newRow("after a comma") << "h:mm:ss AP, t" << "h:mm:ss AP";
    QTest::newRow("in parentheses") << "HH:mm:ss (t)" << "HH:mm:ss";
    QTest::newRow("in brackets") << "APh:mm:ss [t]" << "APh:mm:ss";
    QTest::newRow("between fields") << "HH:mm:ss t AP" << "HH:mm:ss AP";
    QTest::newRow("long zone fields") << "tttt HH:mm:ss tt" << "HH:mm:ss";
    QTest::newRow("quoted text kept") << "H 'h' mm 'min' ss 's' t" << "H 'h' mm 'min' ss 's'";
    QTest::newRow("quoted t kept") << "'Klockan' 'at' H.mm:ss (t)" << "'Klockan' 'at' H.mm:ss";
    QTest::newRow("escaped quote") << "HH'''t'''mm t" << "HH'''t'''mm";
    QTest::newRow("no zone") << "HH:mm:ss" << "HH:mm:ss";
    QTest::newRow("only a zone") << "t" << "";
}

void TestWithdrawRules::timeFormatWithoutZone()
{
    QFETCH(QString, format);
    QFETCH(QString, without);
    QCOMPARE(withdrawal::TimeFormatWithoutZone(format), without);
}

QTEST_APPLESS_MAIN(TestWithdrawRules)

#include "tst_withdrawrules.moc"
