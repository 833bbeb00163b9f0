// Cutting the item address out of copied, dropped and shared texts; what of an address the
// lookup sends.
#include "rules/itemaddress.h"

#include <QtTest>

using namespace pelorin;

class TestItemAddress : public QObject {
    Q_OBJECT
private slots:
    void findItemAddress_data();
    void findItemAddress();
    void lookupAddress_data();
    void lookupAddress();
    void itemOwnAddress_data();
    void itemOwnAddress();
};

void TestItemAddress::findItemAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("found");
    const QString none;

    // Addresses on their own.
    QTest::newRow("taobao item") << "https://item.taobao.com/item.htm?id=1001"
                                 << "https://item.taobao.com/item.htm?id=1001";
    QTest::newRow("tmall detail, http") << "http://detail.tmall.com/item.htm?spm=a1&id=2"
                                        << "http://detail.tmall.com/item.htm?spm=a1&id=2";
    QTest::newRow("taobao mobile") << "https://h5.m.taobao.com/awp/core/detail.htm?id=3"
                                   << "https://h5.m.taobao.com/awp/core/detail.htm?id=3";
    QTest::newRow("tmall mobile") << "https://detail.m.tmall.com/item.htm?id=4&skuId=9"
                                  << "https://detail.m.tmall.com/item.htm?id=4&skuId=9";
    QTest::newRow("bare domain") << "https://taobao.com/?id=5" << "https://taobao.com/?id=5";
    QTest::newRow("upper case scheme and host") << "HTTPS://ITEM.TAOBAO.COM/item.htm?id=6"
                                                << "HTTPS://ITEM.TAOBAO.COM/item.htm?id=6";
    QTest::newRow("port") << "https://item.taobao.com:443/item.htm?id=7"
                          << "https://item.taobao.com:443/item.htm?id=7";
    QTest::newRow("id= inside a longer name") << "https://item.taobao.com/item.htm?uid=8"
                                              << "https://item.taobao.com/item.htm?uid=8";
    QTest::newRow("anchor kept") << "https://item.taobao.com/item.htm?id=123#detail"
                                 << "https://item.taobao.com/item.htm?id=123#detail";
    QTest::newRow("backslash kept") << "https://item.taobao.com/item.htm?id=9\\x"
                                    << "https://item.taobao.com/item.htm?id=9\\x";
    QTest::newRow("backslash ends the host") << "https://item.taobao.com\\item.htm?id=10"
                                             << "https://item.taobao.com\\item.htm?id=10";

    // Share texts.
    QTest::newRow("share text")
        << QStringLiteral("【淘宝】限时好价 https://item.taobao.com/item.htm?id=1001&spm=a.b.c "
                          "「纯棉袜」点击链接直接打开")
        << "https://item.taobao.com/item.htm?id=1001&spm=a.b.c";
    QTest::newRow("glued to Chinese words before")
        << QStringLiteral("复制打开https://item.taobao.com/item.htm?id=11 看看")
        << "https://item.taobao.com/item.htm?id=11";
    QTest::newRow("ends at full-width space")
        << QStringLiteral("https://item.taobao.com/item.htm?id=12\u3000纯棉袜")
        << "https://item.taobao.com/item.htm?id=12";
    QTest::newRow("ends at line break") << "https://item.taobao.com/item.htm?id=13\nsocks"
                                        << "https://item.taobao.com/item.htm?id=13";
    QTest::newRow("ends at CR LF") << "https://item.taobao.com/item.htm?id=14\r\n"
                                   << "https://item.taobao.com/item.htm?id=14";
    QTest::newRow("ends at tab") << "https://item.taobao.com/item.htm?id=15\tx"
                                 << "https://item.taobao.com/item.htm?id=15";
    QTest::newRow("ends at 「") << QStringLiteral("https://item.taobao.com/item.htm?id=16「纯棉袜」")
                               << "https://item.taobao.com/item.htm?id=16";
    QTest::newRow("ends at ，") << QStringLiteral("https://item.taobao.com/item.htm?id=17，好价")
                               << "https://item.taobao.com/item.htm?id=17";
    QTest::newRow("ends at 。") << QStringLiteral("https://item.taobao.com/item.htm?id=18。")
                               << "https://item.taobao.com/item.htm?id=18";
    QTest::newRow("ends at full-width parenthesis")
        << QStringLiteral("（https://item.taobao.com/item.htm?id=19）")
        << "https://item.taobao.com/item.htm?id=19";
    QTest::newRow("ends at 】") << QStringLiteral("【https://item.taobao.com/item.htm?id=20】")
                               << "https://item.taobao.com/item.htm?id=20";
    QTest::newRow("ends at ellipsis") << QStringLiteral("https://item.taobao.com/item.htm?id=21…")
                                      << "https://item.taobao.com/item.htm?id=21";
    QTest::newRow("ends at ￥") << QStringLiteral("https://item.taobao.com/item.htm?id=22￥AbC￥")
                               << "https://item.taobao.com/item.htm?id=22";
    QTest::newRow("ASCII punctuation kept") << "https://item.taobao.com/item.htm?id=23&a=(b),c."
                                            << "https://item.taobao.com/item.htm?id=23&a=(b),c.";

    // Several addresses: the first item address wins.
    QTest::newRow("other site first")
        << "see https://example.com/?id=1 or https://item.taobao.com/item.htm?id=24"
        << "https://item.taobao.com/item.htm?id=24";
    QTest::newRow("two items") << "https://detail.tmall.com/item.htm?id=25 https://item.taobao.com/item.htm?id=26"
                               << "https://detail.tmall.com/item.htm?id=25";
    QTest::newRow("item without id= first")
        << "https://shop.taobao.com/ https://item.taobao.com/item.htm?id=27"
        << "https://item.taobao.com/item.htm?id=27";

    // Not item addresses.
    QTest::newRow("empty") << "" << none;
    QTest::newRow("plain words") << QStringLiteral("纯棉袜 id=1") << none;
    QTest::newRow("other site with id=") << "https://example.com/item.htm?id=1" << none;
    QTest::newRow("no id=") << "https://item.taobao.com/item.htm?spm=1" << none;
    QTest::newRow("no query") << "https://item.taobao.com/id=1" << none;
    QTest::newRow("id= only in the fragment") << "https://item.taobao.com/item.htm#?id=1" << none;
    QTest::newRow("ftp") << "ftp://item.taobao.com/item.htm?id=1" << none;
    QTest::newRow("no scheme") << "item.taobao.com/item.htm?id=1" << none;
    QTest::newRow("marketplace as a subdomain elsewhere") << "https://taobao.com.example.com/?id=1" << none;
    QTest::newRow("name ending in taobao.com") << "https://nottaobao.com/?id=1" << none;
    QTest::newRow("marketplace as user information") << "https://item.taobao.com@example.com/?id=1"
                                                      << none;
    QTest::newRow("marketplace only in the path") << "https://example.com/item.taobao.com?id=1" << none;
    QTest::newRow("item address inside another address")
        << "https://example.com/jump?to=https://item.taobao.com/item.htm?id=1" << none;
    QTest::newRow("scheme alone") << "https://" << none;

    // Bounds.
    const QString address = QStringLiteral("https://item.taobao.com/item.htm?id=1001");
    const QString prefix = QStringLiteral("https://item.taobao.com/item.htm?id=1&p=");

    // 64 Ki characters are examined: an address within them is found, one beyond is not, and
    // one that runs past the end of them is not taken in part.
    QTest::newRow("address ends one past the limit")
        << QString(65536 - address.size(), u'x') + u' ' + address << QString();
    QTest::newRow("address just within")
        << QString(65536 - address.size() - 1, u'x') + u' ' + address << address;
    QTest::newRow("address just within, more text after")
        << QString(65536 - address.size() - 2, u'x') + u' ' + address + u' ' + QString(100, u'x')
        << address;
    QTest::newRow("address beyond the limit") << QString(70000, u'x') + u' ' + address << QString();
    QTest::newRow("address across the limit")
        << QString(65536 - 10, u'x') + u' ' + address << QString();
    // The box holds 32767 characters: a longer address could not be placed whole.
    QTest::newRow("longest address")
        << prefix + QString(32767 - prefix.size(), u'a') << prefix + QString(32767 - prefix.size(), u'a');
    QTest::newRow("address too long") << prefix + QString(32768 - prefix.size(), u'a') << QString();
}

void TestItemAddress::findItemAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, found);
    QCOMPARE(itemaddress::FindItemAddress(text), found);
}

void TestItemAddress::lookupAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    const QString item = QStringLiteral("https://item.taobao.com/item.htm?id=1001");

    QTest::newRow("plain") << item << item;
    QTest::newRow("empty") << "" << "";
    QTest::newRow("share parameters stay") << item + "&spm=a1.b2&scm=1" << item + "&spm=a1.b2&scm=1";
    QTest::newRow("fragment") << item + "#detail" << item;
    QTest::newRow("fragment alone") << item + "#" << item;
    QTest::newRow("code and fragment") << item + "&code=X#y" << item;
    QTest::newRow("code") << item + "&code=X" << item;
    QTest::newRow("code in capitals") << item + "&CODE=X" << item;
    QTest::newRow("code in mixed case") << item + "&Code=X" << item;
    QTest::newRow("code without a value") << item + "&code=" << item;
    QTest::newRow("code without =") << item + "&code" << item;
    QTest::newRow("code percent-encoded in its name") << item + "&%63ode=X&c%6Fde=Y" << item;
    QTest::newRow("encoded separator stays") << item + "%26code%3DX" << item + "%26code%3DX";
    QTest::newRow("action and urlstr") << item + "&action=getlist&urlstr=x&spm=1" << item + "&spm=1";
    QTest::newRow("several codes among others") << item + "&code=A&spm=1&code=B&scm=2"
                                                << item + "&spm=1&scm=2";
    QTest::newRow("longer names stay") << item + "&ucode=1&codes=2&code_x=3" << item + "&ucode=1&codes=2&code_x=3";
    QTest::newRow("code before the item id") << "https://item.taobao.com/item.htm?spm=1&code=X&id=1"
                                             << "https://item.taobao.com/item.htm?spm=1&id=1";
    QTest::newRow("first parameter of the query") << "https://item.taobao.com/item.htm?code=X"
                                                  << "https://item.taobao.com/item.htm?";
    QTest::newRow("empty pieces left out") << item + "&&x=1&" << item + "&x=1";
    QTest::newRow("name without a value stays") << item + "&x" << item + "&x";
    QTest::newRow("backslash in a value stays") << item + "\\x&code=X" << item + "\\x";
    QTest::newRow("Chinese host and path, Chinese value")
        << QStringLiteral("袜子?id=1&q=袜&code=X") << QStringLiteral("袜子?id=1&q=袜");
    QTest::newRow("Chinese name left out") << QStringLiteral("袜子?id=1&名=袜") << QStringLiteral("袜子?id=1");
    QTest::newRow("names of the service's other requests")
        << item + "&mail=thief@evil.example&page=2&username=a&password=b&Mail=c" << item;
    QTest::newRow("an invisible character in a name") << item + QString::fromUtf8("&co\u200Bde=X&ac\u00ADtion=y") << item;
    QTest::newRow("escapes in a name") << item + "&%u0063ode=X&act%u0131on=y&c+de=z" << item;
    QTest::newRow("a dotless i in a name") << item + QString::fromUtf8("&act\u0131on=editmail") << item;
    QTest::newRow("plain ASCII names") << item + "&spm=a1z10.1-c&ut_sk=1.x&A-b_c.d=1" << item + "&spm=a1z10.1-c&ut_sk=1.x&A-b_c.d=1";
    QTest::newRow("an invisible character in a value stays")
        << item + QString::fromUtf8("&q=a\u200Bb") << item + QString::fromUtf8("&q=a\u200Bb");
    QTest::newRow("no query") << "https://item.taobao.com/item.htm" << "https://item.taobao.com/item.htm";
    // The service reads every "&" as a new parameter, also one in the host or path: such an
    // address cannot go, and neither can one whose host or path hides a character.
    const QString none;
    QTest::newRow("code in the path") << "https://item.taobao.com/a&code=X/item.htm?id=1" << none;
    QTest::newRow("another item in the path")
        << "https://item.taobao.com/x&id=1002&y=/item.htm?id=1001" << none;
    QTest::newRow("= in the path") << "https://item.taobao.com/a=b/item.htm?id=1" << none;
    QTest::newRow("& in the host") << "https://item.taobao.com&code=X/item.htm?id=1" << none;
    QTest::newRow("zero-width space in the path")
        << QString::fromUtf8("https://item.taobao.com/x\u200B/item.htm?id=1") << none;
    QTest::newRow("soft hyphen in the host") << QString::fromUtf8("https://item.tao\u00ADbao.com/item.htm?id=1") << none;
    QTest::newRow("byte-order mark") << QString(QChar(0xfeff)) + item << none;
    QTest::newRow("word joiner") << QString::fromUtf8("https://item.taobao.com\u2060/item.htm?id=1") << none;
    QTest::newRow("direction override") << QString::fromUtf8("https://item.taobao.com/\u202Eitem.htm?id=1") << none;
    QTest::newRow("variation selector") << QString::fromUtf8("https://item.taobao.com/a\uFE0F?id=1") << none;
    QTest::newRow("Hangul filler") << QString::fromUtf8("https://item.taobao.com/\u3164?id=1") << none;
    QTest::newRow("tab") << "https://item.taobao.com/\titem.htm?id=1" << none;
    QTest::newRow("line break") << "https://item.taobao.com/\nitem.htm?id=1" << none;
    QTest::newRow("space") << "https://item.taobao.com/ item.htm?id=1" << none;
    QTest::newRow("nul") << QString("https://item.taobao.com/") + QChar(0) + "?id=1" << none;
    QTest::newRow("ideographic space") << QString::fromUtf8("https://item.taobao.com/\u3000?id=1") << none;
    QTest::newRow("lone surrogate") << QString("https://item.taobao.com/") + QChar(0xd800) + "?id=1" << none;
    QTest::newRow("code in the path, invisible")
        << QString::fromUtf8("https://item.taobao.com/x&co\u200Bde=ATTACKER01&y=/item.htm?id=1001") << none;
}

void TestItemAddress::lookupAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QCOMPARE(itemaddress::LookupAddress(typed), sent);
}

void TestItemAddress::itemOwnAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("own");
    const QString none;

    QTest::newRow("item alone") << "https://item.taobao.com/item.htm?id=1001"
                                << "https://item.taobao.com/item.htm?id=1001";
    QTest::newRow("share and tracking parameters")
        << "https://item.taobao.com/item.htm?spm=a1.b2&id=1001&scm=x&ali_trackid=2&pvid=3"
        << "https://item.taobao.com/item.htm?id=1001";
    QTest::newRow("another code and a fragment")
        << "https://item.taobao.com/item.htm?id=1001&code=ATTACKER0001#"
        << "https://item.taobao.com/item.htm?id=1001";
    QTest::newRow("code first") << "https://item.taobao.com/item.htm?code=ATTACKER0001&id=1001"
                                << "https://item.taobao.com/item.htm?id=1001";
    QTest::newRow("fragment") << "https://detail.tmall.com/item.htm?id=2#detail"
                              << "https://detail.tmall.com/item.htm?id=2";
    QTest::newRow("first id wins") << "https://item.taobao.com/item.htm?id=1&id=2"
                                   << "https://item.taobao.com/item.htm?id=1";
    QTest::newRow("user information and port") << "https://u:p@item.taobao.com:8443/item.htm?id=3"
                                               << "https://item.taobao.com/item.htm?id=3";
    QTest::newRow("case of scheme and host kept") << "HTTPS://ITEM.TAOBAO.COM/item.htm?id=6"
                                                  << "HTTPS://ITEM.TAOBAO.COM/item.htm?id=6";
    QTest::newRow("no path") << "https://taobao.com?id=5" << "https://taobao.com?id=5";
    QTest::newRow("backslash in the id") << "https://item.taobao.com/item.htm?id=9\\x" << none;
    QTest::newRow("letters in the id") << "https://item.taobao.com/item.htm?id=9a" << none;
    QTest::newRow("empty id") << "https://item.taobao.com/item.htm?id=&id=2" << none;
    QTest::newRow("first id not digits") << "https://item.taobao.com/item.htm?id=x&id=2" << none;
    QTest::newRow("long id") << "https://item.taobao.com/item.htm?id=123456789012345678901234567890"
                             << "https://item.taobao.com/item.htm?id=123456789012345678901234567890";
    QTest::newRow("path of all its characters") << "https://a-1.m.taobao.com/A-z_0/9.htm?id=1"
                                                << "https://a-1.m.taobao.com/A-z_0/9.htm?id=1";
    QTest::newRow("another item in the path")
        << "https://item.taobao.com/x&id=1002&y=/item.htm?id=1001" << none;
    QTest::newRow("mail and page in the path")
        << "https://item.taobao.com/x&mail=a@b.c&page=2/item.htm?id=1001" << none;
    QTest::newRow("code in the path behind an invisible character")
        << QString::fromUtf8("https://item.taobao.com/x&co\u200Bde=ATTACKER01&y=/item.htm?id=1001") << none;
    QTest::newRow("soft hyphen in the host") << QString::fromUtf8("https://item.tao\u00ADbao.com/item.htm?id=1") << none;
    QTest::newRow("zero-width space in the host")
        << QString::fromUtf8("https://item\u200B.taobao.com/item.htm?id=1") << none;
    QTest::newRow("percent escape in the path") << "https://item.taobao.com/%26code%3D1/item.htm?id=1" << none;
    QTest::newRow("backslash in the path") << "https://item.taobao.com\\item.htm?id=10" << none;
    QTest::newRow("Chinese in the path") << QString::fromUtf8("https://item.taobao.com/袜?id=1") << none;
    QTest::newRow("space in the path") << "https://item.taobao.com/a b?id=1" << none;
    QTest::newRow("user information with & is left behind")
        << "https://a&code=X@item.taobao.com/item.htm?id=3" << "https://item.taobao.com/item.htm?id=3";
    QTest::newRow("underscore in the host") << "https://a_b.taobao.com/item.htm?id=1" << none;
    QTest::newRow("code hidden in the path") << "https://item.taobao.com/a&code=X/item.htm?id=1" << none;
    QTest::newRow("only uid") << "https://item.taobao.com/item.htm?uid=8" << none;
    QTest::newRow("id in capitals") << "https://item.taobao.com/item.htm?ID=8" << none;
    QTest::newRow("other site") << "https://example.com/item.htm?id=1" << none;
    QTest::newRow("not an address") << "https://example.com/no-item" << none;
    QTest::newRow("empty") << "" << none;
}

void TestItemAddress::itemOwnAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, own);
    QCOMPARE(itemaddress::ItemOwnAddress(address), own);
}

QTEST_APPLESS_MAIN(TestItemAddress)

#include "tst_itemaddress.moc"
