// The request builders: each action's URL, byte for byte.
#include "service/protocol.h"

#include <QTest>

using namespace pelorin;

Q_DECLARE_METATYPE(pelorin::ServiceRequest)

class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    void builders_data()
    {
        QTest::addColumn<ServiceRequest>("request");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QByteArrayList>("parameters");
        const QByteArray h = "svc.example:8080";
        const QString code = "012345678901";
        QTest::newRow("getshopinfo verbatim address")
            << ShopInfoRequest(h, "http://item.taobao.com/item.htm?spm=1&id=123", code)
            << QByteArray("http://svc.example:8080/softconn.aspx?action=getshopinfo&urlstr=http://item.taobao.com/item.htm?spm=1&id=123&code=012345678901")
            << QByteArrayList{"action", "urlstr", "code"};
        QTest::newRow("getshopinfo gbk bytes")
            << ShopInfoRequest(h, QString::fromUtf8("袜子?id=1"), code)
            << QByteArray("http://svc.example:8080/softconn.aspx?action=getshopinfo&urlstr=\xcd\xe0\xd7\xd3?id=1&code=012345678901")
            << QByteArrayList{"action", "urlstr", "code"};
        QTest::newRow("getlist") << PurchaseListRequest(h, code, 3)
                                 << QByteArray("http://svc.example:8080/softconn.aspx?action=getlist&code=012345678901&page=3")
            << QByteArrayList{"action", "code", "page"};
        QTest::newRow("getlist page 0") << PurchaseListRequest(h, code, 0)
                                        << QByteArray("http://svc.example:8080/softconn.aspx?action=getlist&code=012345678901&page=0")
            << QByteArrayList{"action", "code", "page"};
        QTest::newRow("getlist negative page") << PurchaseListRequest(h, code, -1)
                                               << QByteArray("http://svc.example:8080/softconn.aspx?action=getlist&code=012345678901&page=-1")
            << QByteArrayList{"action", "code", "page"};
        QTest::newRow("gettxlist") << WithdrawListRequest(h, code)
                                   << QByteArray("http://svc.example:8080/softconn.aspx?action=gettxlist&code=012345678901")
            << QByteArrayList{"action", "code"};
        QTest::newRow("tixian") << WithdrawRequest(h, "13800138000", code)
                                << QByteArray("http://svc.example:8080/softconn.aspx?action=tixian&mail=13800138000&code=012345678901")
            << QByteArrayList{"action", "mail", "code"};
        QTest::newRow("editmail") << ChangeAccountRequest(h, "a@b.com", code)
                                  << QByteArray("http://svc.example:8080/softconn.aspx?action=editmail&mail=a@b.com&code=012345678901")
            << QByteArrayList{"action", "mail", "code"};
        QTest::newRow("login encodes name only")
            << LoginRequest(h, code, QString::fromUtf8("张 a&b"), "p&w d")
            << QByteArray("http://svc.example:8080/softconn.aspx?action=login&code=012345678901&username=%E5%BC%A0+a%26b&password=p&w d")
            << QByteArrayList{"action", "code", "username", "password"};
        QTest::newRow("reg") << RegisterRequest(h, code, "bob", QString::fromUtf8("密"))
                             << QByteArray("http://svc.example:8080/softconn.aspx?action=reg&code=012345678901&username=bob&password=\xc3\xdc")
            << QByteArrayList{"action", "code", "username", "password"};
        // The service setting may name its scheme; without one it is plain HTTP.
        QTest::newRow("https service")
            << LoginRequest("https://rebate.example.com", code, "bob", "pw")
            << QByteArray("https://rebate.example.com/softconn.aspx?action=login&code=012345678901&username=bob&password=pw")
            << QByteArrayList{"action", "code", "username", "password"};
        QTest::newRow("https service with port")
            << WithdrawRequest("https://rebate.example.com:8443", "a@b.com", code)
            << QByteArray("https://rebate.example.com:8443/softconn.aspx?action=tixian&mail=a@b.com&code=012345678901")
            << QByteArrayList{"action", "mail", "code"};
        QTest::newRow("explicit http service")
            << WithdrawListRequest("http://rebate.example.com", code)
            << QByteArray("http://rebate.example.com/softconn.aspx?action=gettxlist&code=012345678901")
            << QByteArrayList{"action", "code"};
    }
    void builders()
    {
        QFETCH(ServiceRequest, request);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArrayList, parameters);
        QCOMPARE(request.url, expected);
        QCOMPARE(request.parameters, parameters);
    }
};

QTEST_APPLESS_MAIN(TestProtocol)

#include "tst_protocol.moc"
