// The cookie store: what is kept, what is sent back, what is refused.
#include "service/cookies.h"

#include <QTest>

using namespace pelorin;

class TestCookies : public QObject {
    Q_OBJECT
    const QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);

private slots:
    void sendBack_data()
    {
        QTest::addColumn<QByteArrayList>("setCookies");  // received from svc.example.com
        QTest::addColumn<QByteArray>("requestHost");
        QTest::addColumn<QByteArray>("header");
        const QByteArray host = "svc.example.com";
        QTest::newRow("path / sent") << QByteArrayList{"a=1; Path=/"} << host << QByteArray("a=1");
        QTest::newRow("no path not sent") << QByteArrayList{"a=1"} << host << QByteArray();
        QTest::newRow("other path not sent") << QByteArrayList{"a=1; Path=/x"} << host << QByteArray();
        QTest::newRow("empty value not sent") << QByteArrayList{"a=; Path=/"} << host << QByteArray();
        QTest::newRow("secure not sent") << QByteArrayList{"a=1; Path=/; Secure"} << host << QByteArray();
        QTest::newRow("two joined") << QByteArrayList{"a=1; Path=/", "b=2; Path=/"} << host << QByteArray("a=1; b=2");
        QTest::newRow("one per name replaced") << QByteArrayList{"a=1; Path=/", "a=2; Path=/"} << host << QByteArray("a=2");
        QTest::newRow("domain cookie to sibling host") << QByteArrayList{"a=1; Domain=example.com; Path=/"} << QByteArray("www.example.com") << QByteArray("a=1");
        QTest::newRow("host cookie not to other host") << QByteArrayList{"a=1; Path=/"} << QByteArray("other.example.com") << QByteArray();
        QTest::newRow("expired dropped") << QByteArrayList{"a=1; Path=/; Expires=Wed, 01 Jan 2020 00:00:00 GMT"} << host << QByteArray();
        QTest::newRow("future expiry kept") << QByteArrayList{"a=1; Path=/; Expires=Wed, 01 Jan 2070 00:00:00 GMT"} << host << QByteArray("a=1");
        QTest::newRow("expired deletes earlier") << QByteArrayList{"a=1; Path=/", "a=1; Path=/; Max-Age=0"} << host << QByteArray();
        QTest::newRow("foreign domain refused") << QByteArrayList{"a=1; Domain=evil.test; Path=/"} << QByteArray("evil.test") << QByteArray();
        QTest::newRow("suffix trick refused") << QByteArrayList{"a=1; Domain=ple.com; Path=/"} << QByteArray("ple.com") << QByteArray();
        QTest::newRow("carriage return in name refused") << QByteArrayList{"s\rid=42; Path=/"} << host << QByteArray();
        QTest::newRow("control byte in value refused") << QByteArrayList{"a=1\x01x; Path=/", "b=2; Path=/"} << host << QByteArray("b=2");
        QTest::newRow("subdomain of host refused") << QByteArrayList{"a=1; Domain=x.svc.example.com; Path=/"} << QByteArray("x.svc.example.com") << QByteArray();
    }
    void sendBack()
    {
        QFETCH(QByteArrayList, setCookies);
        QFETCH(QByteArray, requestHost);
        QFETCH(QByteArray, header);
        CookieStore store;
        for (const QByteArray &v : setCookies)
            store.receive(v, "svc.example.com", now);
        QCOMPARE(store.headerFor(requestHost, now), header);
    }

    void expiresBetweenRequests()
    {
        CookieStore store;
        store.receive("a=1; Path=/; Max-Age=60", "h.test");
        QCOMPARE(store.headerFor("h.test"), QByteArray("a=1"));
        QCOMPARE(store.headerFor("h.test", QDateTime::currentDateTimeUtc().addSecs(120)), QByteArray());
        QVERIFY(store.all().isEmpty());
    }

    void domainMatches_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("domain");
        QTest::addColumn<bool>("match");
        QTest::newRow("equal") << QByteArray("a.com") << QByteArray("a.com") << true;
        QTest::newRow("leading dot") << QByteArray("www.a.com") << QByteArray(".a.com") << true;
        QTest::newRow("case") << QByteArray("WWW.A.com") << QByteArray("a.COM") << true;
        QTest::newRow("suffix without dot") << QByteArray("bada.com") << QByteArray("a.com") << false;
        QTest::newRow("empty") << QByteArray("a.com") << QByteArray("") << false;
        QTest::newRow("dot only") << QByteArray("a.com") << QByteArray(".") << false;
    }
    void domainMatches()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, domain);
        QFETCH(bool, match);
        QCOMPARE(DomainMatches(host, domain), match);
    }
};

QTEST_APPLESS_MAIN(TestCookies)
#include "tst_cookies.moc"
