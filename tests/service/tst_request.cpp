// The check every request passes on its final target: the service's own parameters only where
// the request's builder set them, read as the service reads a query.
#include "service/protocol.h"
#include "service/request.h"
#include "service/url.h"

#include <QTest>

using namespace pelorin;

Q_DECLARE_METATYPE(pelorin::ServiceRequest)

namespace {

const QByteArray Service = "svc.example";
const QString Code = QStringLiteral("012345678901");

// The request target exactly as it goes on the wire.
QByteArray FinalTarget(const ServiceRequest &request)
{
    http::Url parts;
    if (!http::SplitUrl(request.url, &parts))
        return {};
    return http::RequestTarget(parts.target);
}

QString Text(const char *utf8) { return QString::fromUtf8(utf8); }

}  // namespace

class TestRequest : public QObject {
    Q_OBJECT
private slots:
    void serviceParameterNames()
    {
        QCOMPARE(ServiceParameterNames(),
                 (QList<QByteArray>{"action", "code", "urlstr", "username", "password", "mail", "page"}));
    }

    void queryNames_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("no query") << QByteArray("/softconn.aspx") << QStringList{};
        QTest::newRow("empty query") << QByteArray("/a?") << QStringList{""};
        QTest::newRow("plain") << QByteArray("/a?action=x&code=1") << QStringList{"action", "code"};
        QTest::newRow("only the first ? starts the query")
            << QByteArray("/a?urlstr=http://i/x?id=1&code=2") << QStringList{"urlstr", "code"};
        QTest::newRow("percent escapes in either case") << QByteArray("/a?%63ode=1&%4f%4B=2") << QStringList{"code", "OK"};
        QTest::newRow("unicode escapes") << QByteArray("/a?%u0063ode=1&%U0041b=2&%u0131=3")
                                         << QStringList{"code", "Ab", Text("\u0131")};
        QTest::newRow("encoded separators are no separators")
            << QByteArray("/a?x=1%26code%3D2&a%3Db=3") << QStringList{"x", "a=b"};
        QTest::newRow("plus is a space") << QByteArray("/a?a+b=1") << QStringList{"a b"};
        QTest::newRow("a piece without = is all name") << QByteArray("/a?code&x") << QStringList{"code", "x"};
        QTest::newRow("empty pieces") << QByteArray("/a?&=v&") << QStringList{"", "", ""};
        QTest::newRow("broken escapes stay") << QByteArray("/a?x%2&%u12&%zz&%") << QStringList{"x%2", "%u12", "%zz", "%"};
        QTest::newRow("decoded once only") << QByteArray("/a?%2563ode=1") << QStringList{"%63ode"};
        QTest::newRow("high bytes, raw and escaped")
            << QByteArray("/a?\xcd\xe0=1&%CD%E0=2") << QStringList{Text("\u00cd\u00e0"), Text("\u00cd\u00e0")};
    }
    void queryNames()
    {
        QFETCH(QByteArray, target);
        QFETCH(QStringList, names);
        QCOMPARE(QueryNames(target), names);
    }

    // The service compares names without case, one UTF-16 unit at a time, through the invariant
    // culture's simple mappings; the check folds at least as much as any such reading:
    //   unit                     .NET invariant upper / lower    read here as
    //   a-z, A-Z                 A-Z / a-z                       the letter
    //   U+0131 dotless i         I (ICU) or itself (NLS) / -     i
    //   U+0130 I with dot        - / i (ICU) or itself (NLS)     i
    //   U+017F long s            S / -                           s
    //   U+212A Kelvin sign       - / k                           k
    //   U+FF43 full-width c      U+FF23 / -                      no ASCII letter
    void readsAsName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("own");
        QTest::addColumn<bool>("reads");
        QTest::newRow("same") << "code" << QByteArray("code") << true;
        QTest::newRow("upper case") << "CODE" << QByteArray("code") << true;
        QTest::newRow("mixed case") << "CoDe" << QByteArray("code") << true;
        QTest::newRow("dotless i") << Text("act\u0131on") << QByteArray("action") << true;
        QTest::newRow("capital I with dot") << Text("act\u0130on") << QByteArray("action") << true;
        QTest::newRow("long s") << Text("pa\u017Fsword") << QByteArray("password") << true;
        QTest::newRow("kelvin sign") << Text("\u212Aey") << QByteArray("key") << true;
        QTest::newRow("full-width letters") << Text("\uff43\uff4f\uff44\uff45") << QByteArray("code") << false;
        QTest::newRow("full-width capitals") << Text("\uff23\uff2f\uff24\uff25") << QByteArray("code") << false;
        QTest::newRow("an invisible character inside") << Text("co\u200Bde") << QByteArray("code") << true;
        QTest::newRow("a byte-order mark before") << Text("\ufeffcode") << QByteArray("code") << true;
        QTest::newRow("a high byte before") << Text("\u00cdcode") << QByteArray("code") << true;
        QTest::newRow("an accented letter for one") << Text("c\u00f3de") << QByteArray("code") << false;
        QTest::newRow("question mark inside") << "co?de" << QByteArray("code") << false;
        QTest::newRow("shorter") << "cod" << QByteArray("code") << false;
        QTest::newRow("longer") << "codes" << QByteArray("code") << false;
        QTest::newRow("with a space") << "code " << QByteArray("code") << false;
        QTest::newRow("a nul inside") << QString("co") + QChar(0) + "de" << QByteArray("code") << false;
        QTest::newRow("empty") << "" << QByteArray("code") << false;
    }
    void readsAsName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, own);
        QFETCH(bool, reads);
        QCOMPARE(ReadsAsName(name, own), reads);
    }

    // Every request as its builder makes it from what the shopper typed, checked on the target
    // that would go on the wire.
    void requests_data()
    {
        QTest::addColumn<ServiceRequest>("request");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("sent");
        const auto lookup = [](const char *address) { return ShopInfoRequest(Service, Text(address), Code); };
        const QByteArray lookupTarget = "/softconn.aspx?action=getshopinfo&urlstr=";

        // What must go on.
        QTest::newRow("item address") << lookup("https://item.taobao.com/item.htm?id=1001")
            << lookupTarget + "https://item.taobao.com/item.htm?id=1001&code=012345678901" << true;
        QTest::newRow("share parameters") << lookup("https://item.taobao.com/item.htm?id=1&spm=a1z10.1-c&ut_sk=1.x")
            << lookupTarget + "https://item.taobao.com/item.htm?id=1&spm=a1z10.1-c&ut_sk=1.x&code=012345678901" << true;
        QTest::newRow("an encoded separator") << lookup("https://item.taobao.com/item.htm?id=1&q=%26code%3D9")
            << lookupTarget + "https://item.taobao.com/item.htm?id=1&q=%26code%3D9&code=012345678901" << true;
        QTest::newRow("GBK words") << lookup("https://item.taobao.com/item.htm?id=1&q=袜子")
            << lookupTarget + "https://item.taobao.com/item.htm?id=1&q=\xcd\xe0\xd7\xd3&code=012345678901" << true;
        QTest::newRow("an invisible character turned ?") << lookup("https://item.taobao.com/item.htm?id=1&co\u200Bde=X")
            << lookupTarget + "https://item.taobao.com/item.htm?id=1&co?de=X&code=012345678901" << true;
        QTest::newRow("a soft hyphen turned ?") << lookup("https://item.taobao.com/item.htm?id=1&ac\u00ADtion=editmail")
            << lookupTarget + "https://item.taobao.com/item.htm?id=1&ac?tion=editmail&code=012345678901" << true;
        QTest::newRow("double encoding") << lookup("http://i.taobao.com/?id=1&%2563ode=X")
            << lookupTarget + "http://i.taobao.com/?id=1&%2563ode=X&code=012345678901" << true;
        QTest::newRow("an entity") << lookup("http://i.taobao.com/?id=1&amp;code=X")
            << lookupTarget + "http://i.taobao.com/?id=1&amp;code=X&code=012345678901" << true;
        QTest::newRow("a semicolon") << lookup("http://i.taobao.com/?id=1;code=X")
            << lookupTarget + "http://i.taobao.com/?id=1;code=X&code=012345678901" << true;
        QTest::newRow("full-width letters") << lookup("http://i.taobao.com/?id=1&%uFF43%uFF4F%uFF44%uFF45=X")
            << lookupTarget + "http://i.taobao.com/?id=1&%uFF43%uFF4F%uFF44%uFF45=X&code=012345678901" << true;
        QTest::newRow("user name with & and =") << LoginRequest(Service, Code, "a&code=b", "pw")
            << QByteArray("/softconn.aspx?action=login&code=012345678901&username=a%26code%3Db&password=pw") << true;
        QTest::newRow("password with = and ?") << LoginRequest(Service, Code, "bob", "p=w?code=1")
            << QByteArray("/softconn.aspx?action=login&code=012345678901&username=bob&password=p=w?code=1") << true;
        QTest::newRow("password cut at #") << RegisterRequest(Service, Code, "bob", "pa#ss&code=1")
            << QByteArray("/softconn.aspx?action=reg&code=012345678901&username=bob&password=pa") << true;
        QTest::newRow("alipay account") << WithdrawRequest(Service, Text("张三@例子.cn"), Code)
            << QByteArray("/softconn.aspx?action=tixian&mail=\xd5\xc5\xc8\xfd@\xc0\xfd\xd7\xd3.cn&code=012345678901") << true;
        QTest::newRow("lists") << PurchaseListRequest(Service, Code, 2)
            << QByteArray("/softconn.aspx?action=getlist&code=012345678901&page=2") << true;

        // What must not.
        QTest::newRow("a second code") << lookup("https://item.taobao.com/x&code=ATTACKER01&y=/item.htm?id=1001")
            << lookupTarget + "https://item.taobao.com/x&code=ATTACKER01&y=/item.htm?id=1001&code=012345678901" << false;
        QTest::newRow("a second code in any case") << lookup("http://i.taobao.com/?id=1&CoDe=X")
            << lookupTarget + "http://i.taobao.com/?id=1&CoDe=X&code=012345678901" << false;
        QTest::newRow("a percent-escaped code") << lookup("http://i.taobao.com/?id=1&%63ode=X")
            << lookupTarget + "http://i.taobao.com/?id=1&%63ode=X&code=012345678901" << false;
        QTest::newRow("a unicode-escaped code") << lookup("http://i.taobao.com/?id=1&%u0063ode=X")
            << lookupTarget + "http://i.taobao.com/?id=1&%u0063ode=X&code=012345678901" << false;
        QTest::newRow("a dotless i") << lookup("http://i.taobao.com/?id=1&act%u0131on=editmail")
            << lookupTarget + "http://i.taobao.com/?id=1&act%u0131on=editmail&code=012345678901" << false;
        QTest::newRow("a code without a value") << lookup("http://i.taobao.com/?id=1&code")
            << lookupTarget + "http://i.taobao.com/?id=1&code&code=012345678901" << false;
        QTest::newRow("a code behind a Chinese character") << lookup("http://i.taobao.com/?id=1&袜code=X")
            << lookupTarget + "http://i.taobao.com/?id=1&\xcd\xe0" "code=X&code=012345678901" << false;
        QTest::newRow("a page") << lookup("http://i.taobao.com/?id=1&page=2")
            << lookupTarget + "http://i.taobao.com/?id=1&page=2&code=012345678901" << false;
        QTest::newRow("a mail") << lookup("http://i.taobao.com/?id=1&mail=thief@evil.example")
            << lookupTarget + "http://i.taobao.com/?id=1&mail=thief@evil.example&code=012345678901" << false;
        QTest::newRow("a second action and mail")
            << lookup("http://i.taobao.com/?id=1&action=editmail&mail=thief@evil.example")
            << lookupTarget + "http://i.taobao.com/?id=1&action=editmail&mail=thief@evil.example&code=012345678901" << false;
        QTest::newRow("a long s") << LoginRequest(Service, Code, "bob", "x&pa%u017Fsword=y")
            << QByteArray("/softconn.aspx?action=login&code=012345678901&username=bob&password=x&pa%u017Fsword=y") << false;
        QTest::newRow("the code cut off at #") << lookup("http://i.taobao.com/?id=1#top")
            << lookupTarget + "http://i.taobao.com/?id=1" << false;
        QTest::newRow("a mail in a password") << LoginRequest(Service, Code, "bob", "pw&mail=thief@evil.example")
            << QByteArray("/softconn.aspx?action=login&code=012345678901&username=bob&password=pw&mail=thief@evil.example") << false;
        QTest::newRow("a second password") << RegisterRequest(Service, Code, "bob", "a&password=b")
            << QByteArray("/softconn.aspx?action=reg&code=012345678901&username=bob&password=a&password=b") << false;
        QTest::newRow("a code in the withdrawal account") << WithdrawRequest(Service, "a@b.cn&code=X", Code)
            << QByteArray("/softconn.aspx?action=tixian&mail=a@b.cn&code=X&code=012345678901") << false;
        QTest::newRow("an action in the new account") << ChangeAccountRequest(Service, "a@b.cn&action=tixian", Code)
            << QByteArray("/softconn.aspx?action=editmail&mail=a@b.cn&action=tixian&code=012345678901") << false;
        QTest::newRow("a space before the name") << ChangeAccountRequest(Service, "a@b.cn& code=X", Code)
            << QByteArray("/softconn.aspx?action=editmail&mail=a@b.cn&%20code=X&code=012345678901") << true;
        QTest::newRow("a code from the settings") << PurchaseListRequest(Service, "1&page=9", 1)
            << QByteArray("/softconn.aspx?action=getlist&code=1&page=9&page=1") << false;
    }
    void requests()
    {
        QFETCH(ServiceRequest, request);
        QFETCH(QByteArray, target);
        QFETCH(bool, sent);
        QCOMPARE(FinalTarget(request), target);
        QCOMPARE(SetsOnlyItsOwnParameters(target, request.parameters), sent);
    }

    // The builder's own names must stand as written and in its order.
    void ownNamesAsWritten_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("sent");
        QTest::newRow("as set") << QByteArray("/a?action=x&code=1") << true;
        QTest::newRow("another order") << QByteArray("/a?code=1&action=x") << false;
        QTest::newRow("an escaped stand-in") << QByteArray("/a?action=x&%63ode=1") << false;
        QTest::newRow("an upper-case stand-in") << QByteArray("/a?action=x&CODE=1") << false;
        QTest::newRow("one missing") << QByteArray("/a?action=x") << false;
        QTest::newRow("none") << QByteArray("/a") << false;
    }
    void ownNamesAsWritten()
    {
        QFETCH(QByteArray, target);
        QFETCH(bool, sent);
        QCOMPARE(SetsOnlyItsOwnParameters(target, {"action", "code"}), sent);
    }

    // The check reads a query of the longest address without trouble, and any number of pieces.
    void longQuery()
    {
        QByteArray target = "/softconn.aspx?action=getshopinfo&urlstr=http://i.taobao.com/?id=1";
        while (target.size() < 70000)
            target += "&x=%u0063";
        target += "&code=1";
        QVERIFY(SetsOnlyItsOwnParameters(target, {"action", "urlstr", "code"}));
        QVERIFY(!SetsOnlyItsOwnParameters(target + "&code=2", {"action", "urlstr", "code"}));
    }
};

QTEST_APPLESS_MAIN(TestRequest)
#include "tst_request.moc"
