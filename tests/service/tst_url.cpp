// Request URLs as the client reads them: the request target as sent, URL splitting and Location
// resolution.
#include "service/url.h"

#include <QTest>

using namespace pelorin;

using namespace pelorin;

class TestUrl : public QObject {
    Q_OBJECT
private slots:
    void requestTarget_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("unchanged") << QByteArray("/softconn.aspx?action=x&urlstr=http://a/b?id=1&c=|^,") << QByteArray("/softconn.aspx?action=x&urlstr=http://a/b?id=1&c=|^,");
        QTest::newRow("cut at hash") << QByteArray("/s?urlstr=id=123#detail&code=1") << QByteArray("/s?urlstr=id=123");
        QTest::newRow("backslash") << QByteArray("/s?mail=a\\b") << QByteArray("/s?mail=a/b");
        QTest::newRow("space") << QByteArray("/s?p=a b") << QByteArray("/s?p=a%20b");
        QTest::newRow("crlf injection") << QByteArray("/s?p=a\r\nX-Evil: 1") << QByteArray("/s?p=a%0D%0AX-Evil:%201");
        QTest::newRow("tab, nul and del") << QByteArray("/s?\t\0\x7f", 6) << QByteArray("/s?%09%00%7F");
        QTest::newRow("high bytes stay") << QByteArray("/s?\xcd\xe0") << QByteArray("/s?\xcd\xe0");
        // U+2010 is A9 5C in GBK: its second byte is no backslash.
        QTest::newRow("gbk second byte 5c") << QByteArray("/s?mail=a\xa9\x5c\\b") << QByteArray("/s?mail=a\xa9\x5c/b");
        QTest::newRow("gbk pairs then backslash") << QByteArray("/s?\xcd\xe0\x81\x5c\\") << QByteArray("/s?\xcd\xe0\x81\x5c/");
        QTest::newRow("no gbk lead before backslash") << QByteArray("/s?\x80\\\xff\\") << QByteArray("/s?\x80/\xff/");
        QTest::newRow("lead before space") << QByteArray("/s?\xcd \xcd\x7f") << QByteArray("/s?\xcd%20\xcd%7F");
        QTest::newRow("percent stays") << QByteArray("/s?a=%41") << QByteArray("/s?a=%41");
    }
    void requestTarget()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, sent);
        QCOMPARE(http::RequestTarget(raw), sent);
    }

    void splitUrl_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<bool>("ok");
        // host keeps the port as the URL gives it, while hostName leaves it out. In rows where ok
        // is false the remaining columns are only fillers.
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("hostName");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("plain") << QByteArray("http://svc.example/softconn.aspx?a=1") << true << QByteArray("svc.example") << QByteArray("svc.example") << 80 << QByteArray("/softconn.aspx?a=1");
        QTest::newRow("port") << QByteArray("http://127.0.0.1:28451/x") << true << QByteArray("127.0.0.1:28451") << QByteArray("127.0.0.1") << 28451 << QByteArray("/x");
        QTest::newRow("no path") << QByteArray("http://a.b") << true << QByteArray("a.b") << QByteArray("a.b") << 80 << QByteArray("/");
        // The target has to begin with a slash, so one is put in front of the query.
        QTest::newRow("query right after host") << QByteArray("http://a.b?x=1") << true << QByteArray("a.b") << QByteArray("a.b") << 80 << QByteArray("/?x=1");
        // The colons inside the brackets belong to the address; only the one after ] introduces
        // the port. hostName keeps the brackets.
        QTest::newRow("ipv6") << QByteArray("http://[::1]:81/p") << true << QByteArray("[::1]:81") << QByteArray("[::1]") << 81 << QByteArray("/p");
        // The scheme is matched without regard to case, and it decides the default port. That port
        // does not appear in host.
        QTest::newRow("https default port") << QByteArray("HTTPS://a.b/") << true << QByteArray("a.b") << QByteArray("a.b") << 443 << QByteArray("/");
        QTest::newRow("no scheme") << QByteArray("/relative") << false << QByteArray() << QByteArray() << 0 << QByteArray();
        QTest::newRow("empty host") << QByteArray("http:///x") << false << QByteArray() << QByteArray() << 0 << QByteArray();
        // 99999 is above 65535, the highest port number.
        QTest::newRow("bad port") << QByteArray("http://a:99999/") << false << QByteArray() << QByteArray() << 0 << QByteArray();
        QTest::newRow("userinfo refused") << QByteArray("http://u@a/") << false << QByteArray() << QByteArray() << 0 << QByteArray();
        QTest::newRow("space in host") << QByteArray("http://a b/") << false << QByteArray() << QByteArray() << 0 << QByteArray();
    }
    void splitUrl()
    {
        QFETCH(QByteArray, url);
        QFETCH(bool, ok);
        http::Url u;
        QCOMPARE(http::SplitUrl(url, &u), ok);
        // After a failed split the contents of u are not checked, so nothing here promises what
        // they are.
        if (!ok)
            return;
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, hostName);
        QFETCH(int, port);
        QFETCH(QByteArray, target);
        QCOMPARE(u.host, host);
        QCOMPARE(u.hostName, hostName);
        QCOMPARE(u.port, port);
        QCOMPARE(u.target, target);
    }

    void resolveLocation_data()
    {
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("resolved");
        const QByteArray b = "http://svc.example:81/dir/page.aspx?x=1";
        QTest::newRow("absolute") << b << QByteArray("http://o.example/p") << QByteArray("http://o.example/p");
        QTest::newRow("https absolute kept") << b << QByteArray("https://o.example/") << QByteArray("https://o.example/");
        QTest::newRow("root relative") << b << QByteArray("/next?y=2") << QByteArray("http://svc.example:81/next?y=2");
        // The new name replaces what follows the last slash of the path, and the base's query is
        // dropped.
        QTest::newRow("path relative") << b << QByteArray("other.aspx") << QByteArray("http://svc.example:81/dir/other.aspx");
        // A lone query keeps the whole path, page.aspx included, and replaces only x=1.
        QTest::newRow("query only") << b << QByteArray("?z=3") << QByteArray("http://svc.example:81/dir/page.aspx?z=3");
        // Only the scheme comes from the base; its port 81 does not carry over to the other host.
        QTest::newRow("scheme relative") << b << QByteArray("//o.example/q") << QByteArray("http://o.example/q");
        QTest::newRow("relative with slash in query") << QByteArray("http://h/a/b?u=c/d") << QByteArray("e") << QByteArray("http://h/a/e");
    }
    void resolveLocation()
    {
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, resolved);
        QCOMPARE(http::ResolveLocation(base, location), resolved);
    }
};

QTEST_APPLESS_MAIN(TestUrl)

#include "tst_url.moc"
