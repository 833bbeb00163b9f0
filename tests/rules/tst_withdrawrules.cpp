// The time a filed withdrawal shows in the list: the service's own form, whatever the locale.
#include "rules/withdrawrules.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>

using namespace pelorin;

class TestWithdrawRules : public QObject {
    Q_OBJECT
private slots:
    void requestTime_data();
    void requestTime();
};

void TestWithdrawRules::requestTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("shown");

    // yyyy-MM-dd HH:mm:ss with leading zeros, 24 hours, never a zone; midnight is a time too.
    const QDate day(2024, 3, 5);
    for (const char *locale : {"C", "en_US", "zh_CN", "de_DE", "ar_EG"}) {
        const QString l = QString::fromLatin1(locale);
        QTest::addRow("%s midnight", locale) << l << QDateTime(day, QTime(0, 0)) << "2024-03-05 00:00:00";
        QTest::addRow("%s one second past", locale) << l << QDateTime(day, QTime(0, 0, 1)) << "2024-03-05 00:00:01";
        QTest::addRow("%s one ms past", locale) << l << QDateTime(day, QTime(0, 0, 0, 1)) << "2024-03-05 00:00:00";
        QTest::addRow("%s afternoon", locale) << l << QDateTime(day, QTime(15, 4, 5)) << "2024-03-05 15:04:05";
        QTest::addRow("%s last second", locale)
            << l << QDateTime(QDate(2026, 12, 18), QTime(23, 59, 59)) << "2026-12-18 23:59:59";
    }
    // In another zone, too: the time as it stands, no zone name or offset.
    QTest::newRow("zh_CN, UTC+8") << QStringLiteral("zh_CN")
                                  << QDateTime(QDate(2026, 12, 18), QTime(11, 11, 13), QTimeZone(8 * 3600))
                                  << QStringLiteral("2026-12-18 11:11:13");
    QTest::newRow("en_US, UTC") << QStringLiteral("en_US")
                                << QDateTime(day, QTime(8, 47, 58), QTimeZone::utc())
                                << QStringLiteral("2024-03-05 08:47:58");
}

void TestWithdrawRules::requestTime()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, when);
    QFETCH(QString, shown);
    // The default locale is the one a QString conversion would fall back on.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const QString got = withdrawal::RequestTime(when);
    QLocale::setDefault(before);
    QCOMPARE(got, shown);
}

QTEST_APPLESS_MAIN(TestWithdrawRules)

#include "tst_withdrawrules.moc"
