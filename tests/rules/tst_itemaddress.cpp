// Cutting the item address or short link out of copied, dropped and shared texts; what of an
// address the lookup sends; the item a short link's reply names and where its redirects may go.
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
    void itemAddressOfIdInPath_data();
    void itemAddressOfIdInPath();
    void firstMarketplaceLink_data();
    void firstMarketplaceLink();
    void itemAddressInReply_data();
    void itemAddressInReply();
    void mayFollowShortLinkRedirect_data();
    void mayFollowShortLinkRedirect();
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
    QTest::newRow("ends at an emoji") << QStringLiteral("https://item.taobao.com/item.htm?id=28👈看看")
                                      << "https://item.taobao.com/item.htm?id=28";
    QTest::newRow("ends at full-width colon") << QStringLiteral("https://item.taobao.com/item.htm?id=29：好")
                                              << "https://item.taobao.com/item.htm?id=29";

    // The id in the path.
    QTest::newRow("id in the path, mobile") << "https://a.m.taobao.com/i1001.htm"
                                            << "https://a.m.taobao.com/i1001.htm";
    QTest::newRow("id in the path, world") << "https://world.taobao.com/item/1001.htm"
                                           << "https://world.taobao.com/item/1001.htm";
    QTest::newRow("id in the path, item, a query")
        << "https://item.taobao.com/item/1001.htm?spm=a1.b2#x" << "https://item.taobao.com/item/1001.htm?spm=a1.b2#x";
    QTest::newRow("id in the path, host in capitals") << "http://A.M.TAOBAO.COM/i1001.htm"
                                                      << "http://A.M.TAOBAO.COM/i1001.htm";
    QTest::newRow("id in the path in a share text")
        << QStringLiteral("【淘宝】https://a.m.taobao.com/i1001.htm?sourceType=item 「纯棉袜」")
        << "https://a.m.taobao.com/i1001.htm?sourceType=item";
    QTest::newRow("id in the path after a page of the shop")
        << "https://shop.taobao.com/i1001.htm https://world.taobao.com/item/1002.htm"
        << "https://world.taobao.com/item/1002.htm";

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
    // Only the three shapes of an id in the path.
    QTest::newRow("path id at another host") << "https://b.m.taobao.com/i1001.htm" << none;
    QTest::newRow("path id of one host at another") << "https://a.m.taobao.com/item/1001.htm" << none;
    QTest::newRow("path id of the other host at a.m") << "https://world.taobao.com/i1001.htm" << none;
    QTest::newRow("path id with letters") << "https://a.m.taobao.com/i1001x.htm" << none;
    QTest::newRow("path id without digits") << "https://item.taobao.com/item/.htm" << none;
    QTest::newRow("path id, .html") << "https://item.taobao.com/item/1001.html" << none;
    QTest::newRow("path id, more path") << "https://item.taobao.com/item/1001.htm/x" << none;
    QTest::newRow("path id, path in capitals") << "https://item.taobao.com/ITEM/1001.HTM" << none;
    QTest::newRow("path id, full-width digits") << QStringLiteral("https://a.m.taobao.com/i１００１.htm") << none;
    QTest::newRow("path id, escaped digit") << "https://a.m.taobao.com/i10%301.htm" << none;
    QTest::newRow("path id, & in the path") << "https://item.taobao.com/item/1001.htm&code=X" << none;
    QTest::newRow("path id, backslash") << "https://item.taobao.com\\item/1001.htm" << none;
    QTest::newRow("path id, look-alike host") << "https://item.taobao.com.evil.cn/item/1001.htm" << none;
    QTest::newRow("path id, other site") << "https://evil.example/item/1001.htm" << none;
    QTest::newRow("path id, marketplace as user information")
        << "https://a.m.taobao.com@evil.example/i1001.htm" << none;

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
    // QFETCH finds a column by its name and checks its type, so a column renamed or retyped in the
    // _data slot has to be changed here too.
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
    // An id in the path goes as the item's own address; nothing else of it goes.
    QTest::newRow("id in the path, mobile") << "https://a.m.taobao.com/i1001.htm" << item;
    QTest::newRow("id in the path, world") << "https://world.taobao.com/item/1001.htm" << item;
    QTest::newRow("id in the path, item, code and fragment")
        << "http://item.taobao.com/item/1001.htm?spm=1&code=X&action=editmail#y" << item;
    QTest::newRow("id in the path, user information")
        << "https://x&code=Y@a.m.taobao.com/i1001.htm" << item;
    QTest::newRow("not one of the path shapes, as typed")
        << "https://a.m.taobao.com/i1001x.htm?spm=1" << "https://a.m.taobao.com/i1001x.htm?spm=1";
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
    QTest::newRow("id in the path, & after it") << "https://item.taobao.com/item/1001.htm&code=X" << none;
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

    // The id in the path: the item's own address at item.taobao.com.
    const QString item = QStringLiteral("https://item.taobao.com/item.htm?id=1001");
    QTest::newRow("path id, mobile") << "https://a.m.taobao.com/i1001.htm" << item;
    QTest::newRow("path id, world") << "https://world.taobao.com/item/1001.htm" << item;
    QTest::newRow("path id, item") << "https://item.taobao.com/item/1001.htm" << item;
    QTest::newRow("path id, query and fragment")
        << "https://a.m.taobao.com/i1001.htm?spm=a&code=ATTACKER0001&action=editmail#x" << item;
    QTest::newRow("path id, http and capitals") << "http://WORLD.TAOBAO.COM/item/1001.htm" << item;
    QTest::newRow("path id, user information and port") << "https://u:p@a.m.taobao.com:8443/i1001.htm" << item;
    QTest::newRow("path id wins over an id in the query")
        << "https://item.taobao.com/item/1001.htm?id=2002" << item;
    QTest::newRow("path id, long") << "https://a.m.taobao.com/i123456789012345678901234567890.htm"
                                   << "https://item.taobao.com/item.htm?id=123456789012345678901234567890";
    QTest::newRow("path id, more path") << "https://a.m.taobao.com/i1001.htm/x" << none;
    QTest::newRow("path id, double slash") << "https://a.m.taobao.com//i1001.htm" << none;
    QTest::newRow("path id, sign") << "https://a.m.taobao.com/i-1001.htm" << none;
    QTest::newRow("path id, empty") << "https://a.m.taobao.com/i.htm" << none;
    QTest::newRow("path id, parameter in the path") << "https://a.m.taobao.com/i1001.htm;code=X" << none;
    QTest::newRow("path id, & in the path") << "https://world.taobao.com/item/1001.htm&code=X" << none;
    QTest::newRow("path id, full-width digits") << QStringLiteral("https://world.taobao.com/item/１００１.htm")
                                                << none;
    QTest::newRow("path id at the wrong host") << "https://detail.tmall.com/item/1001.htm" << none;
}

void TestItemAddress::itemOwnAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, own);
    QCOMPARE(itemaddress::ItemOwnAddress(address), own);
}

void TestItemAddress::itemAddressOfIdInPath_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("own");
    const QString item = QStringLiteral("https://item.taobao.com/item.htm?id=1001");
    QTest::newRow("mobile, query and fragment") << "https://a.m.taobao.com/i1001.htm?id=2#x" << item;
    QTest::newRow("world") << "http://world.taobao.com/item/1001.htm" << item;
    QTest::newRow("item") << "https://item.taobao.com/item/1001.htm" << item;
    QTest::newRow("id in the query only") << "https://item.taobao.com/item.htm?id=1001" << QString();
    QTest::newRow("another shape") << "https://item.taobao.com/i1001.htm" << QString();
    QTest::newRow("not an address") << " https://a.m.taobao.com/i1001.htm" << QString();
    QTest::newRow("too long") << "https://a.m.taobao.com/i1001.htm?" + QString(32767, u'a') << QString();
}

void TestItemAddress::itemAddressOfIdInPath()
{
    QFETCH(QString, url);
    QFETCH(QString, own);
    QCOMPARE(itemaddress::ItemAddressOfIdInPath(url), own);
}

using Kind = itemaddress::MarketplaceLink::Kind;

void TestItemAddress::firstMarketplaceLink_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("target");
    const QString none;

    // The phone app's shares.
    QTest::newRow("share with a query")
        << QStringLiteral("【淘宝】https://m.tb.cn/h.5Ab12Cd?tk=Qx9zWv3 CZ0001 「纯棉袜 男士秋冬」点击链接直接打开 "
                          "或者 淘宝搜索直接打开")
        << Kind::ShortLink << "https://m.tb.cn/h.5Ab12Cd?tk=Qx9zWv3" << "/h.5Ab12Cd?tk=Qx9zWv3";
    QTest::newRow("share with emoji and a code word")
        << QStringLiteral("7👈￥1nT7cL8Fx1O￥回👉🍑寳👈或點缶链节 https://m.tb.cn/h.45OVJVm 至浏览er【纯棉袜】")
        << Kind::ShortLink << "https://m.tb.cn/h.45OVJVm" << "/h.45OVJVm";
    QTest::newRow("short link alone, http") << "http://m.tb.cn/h.45OVJVm" << Kind::ShortLink
                                            << "http://m.tb.cn/h.45OVJVm" << "/h.45OVJVm";
    QTest::newRow("scheme and host in capitals") << "HTTPS://M.TB.CN/h.45OVJVm" << Kind::ShortLink
                                                 << "https://m.tb.cn/h.45OVJVm" << "/h.45OVJVm";
    QTest::newRow("query of several pieces")
        << "https://m.tb.cn/h.5Ab12Cd?tk=Qx9zWv3&sm=a.b-c_d&x=" << Kind::ShortLink
        << "https://m.tb.cn/h.5Ab12Cd?tk=Qx9zWv3&sm=a.b-c_d&x=" << "/h.5Ab12Cd?tk=Qx9zWv3&sm=a.b-c_d&x=";
    QTest::newRow("glued to Chinese words before")
        << QStringLiteral("复制打开https://m.tb.cn/h.x1 看看") << Kind::ShortLink << "https://m.tb.cn/h.x1" << "/h.x1";
    QTest::newRow("ends at an emoji") << QStringLiteral("https://m.tb.cn/h.45OVJVm👈") << Kind::ShortLink
                                      << "https://m.tb.cn/h.45OVJVm" << "/h.45OVJVm";
    QTest::newRow("ends at 」") << QStringLiteral("「https://m.tb.cn/h.45OVJVm」") << Kind::ShortLink
                                << "https://m.tb.cn/h.45OVJVm" << "/h.45OVJVm";
    QTest::newRow("ends at full-width comma") << QStringLiteral("https://m.tb.cn/h.45OVJVm，点击")
                                              << Kind::ShortLink << "https://m.tb.cn/h.45OVJVm" << "/h.45OVJVm";
    QTest::newRow("ends at full-width question mark") << QStringLiteral("https://m.tb.cn/h.a?tk=b？")
                                                      << Kind::ShortLink << "https://m.tb.cn/h.a?tk=b"
                                                      << "/h.a?tk=b";
    QTest::newRow("ends at full-width space") << QStringLiteral("https://m.tb.cn/h.a\u3000纯棉袜")
                                              << Kind::ShortLink << "https://m.tb.cn/h.a" << "/h.a";
    QTest::newRow("ends at a line break") << "https://m.tb.cn/h.a\r\nx" << Kind::ShortLink
                                          << "https://m.tb.cn/h.a" << "/h.a";

    // Item addresses: the item's own address.
    const QString item = QStringLiteral("https://item.taobao.com/item.htm?id=1001");
    QTest::newRow("item address") << QStringLiteral("【淘宝】https://item.taobao.com/item.htm?spm=a&id=1001&code=X 「袜」")
                                  << Kind::Item << item << none;
    QTest::newRow("id in the path") << QStringLiteral("看看https://a.m.taobao.com/i1001.htm?sourceType=item👈")
                                    << Kind::Item << item << none;
    QTest::newRow("tmall item") << "https://detail.tmall.com/item.htm?id=2#x" << Kind::Item
                                << "https://detail.tmall.com/item.htm?id=2" << none;

    // The first link that is one counts.
    QTest::newRow("short link before an item address")
        << "https://m.tb.cn/h.first https://item.taobao.com/item.htm?id=1001" << Kind::ShortLink
        << "https://m.tb.cn/h.first" << "/h.first";
    QTest::newRow("item address before a short link")
        << "https://item.taobao.com/item.htm?id=1001 https://m.tb.cn/h.second" << Kind::Item << item << none;
    QTest::newRow("other site, then a short link")
        << "https://example.com/h.x https://m.tb.cn/h.y" << Kind::ShortLink << "https://m.tb.cn/h.y" << "/h.y";
    QTest::newRow("unbuildable item address, then a short link")
        << "https://item.taobao.com/item.htm?id=9a https://m.tb.cn/h.y" << Kind::ShortLink
        << "https://m.tb.cn/h.y" << "/h.y";
    QTest::newRow("hostile short link, then another")
        << "https://m.tb.cn/h.x&code=1 https://m.tb.cn/h.y" << Kind::ShortLink << "https://m.tb.cn/h.y" << "/h.y";

    // Not short links.
    const QStringList hostile = {
        "https://m.tb.cn.evil.com/h.x",
        "https://evil.com/?u=https://m.tb.cn/h.x",
        "https://evil.com/https://m.tb.cn/h.x",
        "https://m.tb.cn/h.x&code=1",
        "https://u@m.tb.cn/h.x",
        "https://m.tb.cn@evil.com/h.x",
        "https://m.tb.cn:443/h.x",
        "https://m.tb.cn:/h.x",
        "https://m.tb.cn/h.%41b",
        "https://m.tb.cn/h.x?tk=%26code%3D1",
        "https://m.tb.cn/h.x?tk=a%20b",
        QStringLiteral("https://m.tb.cn/h.袜子"),
        QStringLiteral("https://m.tb.cn/h.ab袜"),
        QStringLiteral("https://m.tb.cn/h.ａｂ"),
        "https://m.tb.cn/h.",
        "https://m.tb.cn/h.x#y",
        "https://m.tb.cn/h.x/",
        "https://m.tb.cn/h.x.y",
        "https://m.tb.cn/h.x;y",
        "https://m.tb.cn/H.x",
        "https://m.tb.cn/x.abc",
        "https://m.tb.cn/a/h.x",
        "https://m.tb.cn//h.x",
        "https://m.tb.cn\\h.x",
        "https://m.tb.cn/h.x\\y",
        "https://m.tb.cn/h.x?",
        "https://m.tb.cn/h.x?tk",
        "https://m.tb.cn/h.x?tk=a&",
        "https://m.tb.cn/h.x?&tk=a",
        "https://m.tb.cn/h.x?=a",
        "https://m.tb.cn/h.x?tk=a=b",
        "https://m.tb.cn/h.x?tk=a?b",
        QStringLiteral("https://m.tb.cn/h.x?tk=袜"),
        "https://m.tb.cn/h.x?t\x01=a",
        "https://m.tb.cn",
        "https://m.tb.cn/",
        "https://tb.cn/h.x",
        "https://mm.tb.cn/h.x",
        "https://m.tb.cn./h.x",
        "https://m.tb.com/h.x",
        "ftp://m.tb.cn/h.x",
        "m.tb.cn/h.x",
        "//m.tb.cn/h.x",
        QStringLiteral("https：//m.tb.cn/h.x"),
        QStringLiteral("ｈｔｔｐｓ://ｍ.ｔｂ.ｃｎ/h.x"),
        QString::fromUtf8("https://m.tb.cn/h.x\u200B"),
        QString::fromUtf8("https://m\u200B.tb.cn/h.x"),
        QString::fromUtf8("https://m.tb.cn/\u00ADh.x"),
        QString("https://m.tb.cn/h.x") + QChar(0) + "y",
        QString("https://m.tb.cn/h.x") + QChar(0xd800),
        "",
        QStringLiteral("纯棉袜 1nT7cL8Fx1O"),
    };
    for (const QString &text : hostile)
        QTest::newRow(qPrintable("no link: " + text)) << text << Kind::None << none << none;

    // Bounds: 64 Ki characters are examined, and a link longer than the box takes is none.
    const QString link = QStringLiteral("https://m.tb.cn/h.45OVJVm");
    QTest::newRow("short link just within")
        << QString(65536 - link.size() - 1, u'x') + u' ' + link << Kind::ShortLink << link << "/h.45OVJVm";
    QTest::newRow("short link across the limit")
        << QString(65536 - 10, u'x') + u' ' + link << Kind::None << none << none;
    QTest::newRow("short link beyond the limit")
        << QString(70000, u'x') + u' ' + link << Kind::None << none << none;
    const QString longest = QStringLiteral("https://m.tb.cn/h.") + QString(32767 - 18, u'a');
    QTest::newRow("longest short link") << longest << Kind::ShortLink << longest
                                        << QStringLiteral("/h.") + QString(32767 - 18, u'a');
    QTest::newRow("short link too long") << longest + u'a' << Kind::None << none << none;
}

void TestItemAddress::firstMarketplaceLink()
{
    QFETCH(QString, text);
    QFETCH(Kind, kind);
    QFETCH(QString, address);
    QFETCH(QString, target);
    const itemaddress::MarketplaceLink link = itemaddress::FirstMarketplaceLink(text);
    QCOMPARE(link.kind, kind);
    QCOMPARE(link.address, address);
    QCOMPARE(link.shortLinkTarget, target);
}

void TestItemAddress::itemAddressInReply_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("item");
    const QString item = QStringLiteral("https://item.taobao.com/item.htm?id=1001");
    const QString none;

    // Locations of a redirect.
    QTest::newRow("location") << "https://item.taobao.com/item.htm?id=1001&ut_sk=1.x&sourceType=item" << item;
    QTest::newRow("location, tmall") << "https://detail.tmall.com/item.htm?spm=a&id=2002"
                                     << "https://item.taobao.com/item.htm?id=2002";
    QTest::newRow("location, id in the path") << "https://a.m.taobao.com/i1001.htm?sourceType=item&suid=x" << item;
    QTest::newRow("location, world, http") << "http://world.taobao.com/item/1001.htm" << item;
    QTest::newRow("location with spaces around") << " https://item.taobao.com/item.htm?id=1001 \r\n" << item;
    QTest::newRow("location of a login page")
        << "https://login.taobao.com/member/login.jhtml?redirectURL=https://item.taobao.com/item.htm?id=1001" << none;
    QTest::newRow("location elsewhere") << "https://evil.example/item.htm?id=1001" << none;
    QTest::newRow("relative location") << "/item.htm?id=1001" << none;

    // Pages.
    QTest::newRow("script, single quotes")
        << QStringLiteral("<html><head><title>纯棉袜</title><script>var url = "
                          "'https://item.taobao.com/item.htm?id=1001&ut_sk=1.x&sourceType=item';</script>")
        << item;
    QTest::newRow("script, double quotes") << "var url = \"https://item.taobao.com/item.htm?id=1001\";" << item;
    QTest::newRow("script, escaped slashes")
        << "{\"url\":\"https:\\/\\/item.taobao.com\\/item.htm?id=1001\\u0026ut_sk=1\"}" << item;
    QTest::newRow("script, escaped slashes, id in the path")
        << "var u='https:\\/\\/a.m.taobao.com\\/i1001.htm?x=1';" << item;
    QTest::newRow("html, &amp;")
        << "<a href=\"https://item.taobao.com/item.htm?spm=a&amp;id=1001&amp;code=X\">" << item;
    QTest::newRow("html, unquoted in a refresh")
        << "<meta http-equiv=\"refresh\" content=\"0; url=https://item.taobao.com/item.htm?id=1001\">" << item;
    QTest::newRow("html, in a paragraph") << "<p>https://item.taobao.com/item.htm?id=1001</p>" << item;
    QTest::newRow("text with Chinese around")
        << QStringLiteral("宝贝：https://item.taobao.com/item.htm?id=1001，纯棉袜") << item;

    // Hostile pages: only the digits of the first item go.
    QTest::newRow("code and action after the id")
        << "var url = 'https://item.taobao.com/item.htm?id=1001&code=ATTACKER01&action=editmail';" << item;
    QTest::newRow("code and action before the id")
        << "var url = 'https://item.taobao.com/item.htm?code=ATTACKER01&action=editmail&id=1001';" << item;
    QTest::newRow("foreign host first")
        << "var a = 'https://evil.example/item.htm?id=666'; var url = 'https://item.taobao.com/item.htm?id=1001';"
        << item;
    QTest::newRow("look-alike hosts first")
        << "'https://item.taobao.com.evil.cn/item.htm?id=666' 'https://evil-taobao.com/item.htm?id=667' "
           "'https://item.taobao.com/item.htm?id=1001'"
        << item;
    QTest::newRow("marketplace as user information first")
        << "'https://item.taobao.com@evil.example/item.htm?id=666' 'https://item.taobao.com/item.htm?id=1001'"
        << item;
    QTest::newRow("two items, the first counts")
        << "'https://item.taobao.com/item.htm?id=1001' 'https://item.taobao.com/item.htm?id=2002'" << item;
    QTest::newRow("unbuildable item first")
        << "'https://item.taobao.com/item.htm?id=666x' 'https://item.taobao.com/item.htm?id=1001'" << item;
    QTest::newRow("item inside another address")
        << "'https://s.click.taobao.com/t?u=https://item.taobao.com/item.htm?id=1001'" << none;
    QTest::newRow("id with more than digits") << "'https://item.taobao.com/item.htm?id=1001abc'" << none;
    QTest::newRow("id with an escape") << "'https://item.taobao.com/item.htm?id=1001%26code%3DX'" << none;
    QTest::newRow("id in full-width digits") << QStringLiteral("'https://item.taobao.com/item.htm?id=１００１'")
                                             << none;
    QTest::newRow("page without an item") << QStringLiteral("<html><body>请登录 https://m.tb.cn/h.x</body></html>")
                                          << none;
    QTest::newRow("empty") << "" << none;

    // Bounds: 512 Ki characters are examined.
    const QString quoted = QStringLiteral("'https://item.taobao.com/item.htm?id=1001'");
    QTest::newRow("item just within") << QString(512 * 1024 - quoted.size(), u'x') + quoted << item;
    QTest::newRow("item across the limit") << QString(512 * 1024 - 10, u'x') + quoted << none;
    QTest::newRow("item beyond the limit") << QString(600 * 1024, u'x') + quoted << none;
}

void TestItemAddress::itemAddressInReply()
{
    QFETCH(QString, text);
    QFETCH(QString, item);
    QCOMPARE(itemaddress::ItemAddressInReply(text), item);
}

void TestItemAddress::mayFollowShortLinkRedirect_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("httpAllowed");
    QTest::addColumn<bool>("may");

    for (const bool http : {false, true}) {
        const QByteArray tag = http ? " (http base)" : " (https base)";
        const auto row = [&tag](const char *name) -> QTestData & { return QTest::newRow(QByteArray(name + tag).constData()); };
        row("s.click") << "https://s.click.taobao.com/t?e=m%3D2" << http << true;
        row("item") << "https://item.taobao.com/item.htm?id=1001" << http << true;
        row("tmall") << "https://detail.tmall.com/item.htm?id=1" << http << true;
        row("tb.cn") << "https://tb.cn/x" << http << true;
        row("m.tb.cn") << "https://m.tb.cn/h.x?tk=1" << http << true;
        row("bare domain") << "https://taobao.com" << http << true;
        row("capitals") << "HTTPS://S.CLICK.TAOBAO.COM/t" << http << true;
        row("port") << "https://item.taobao.com:443/item.htm" << http << true;
        row("http") << "http://s.click.taobao.com/t" << http << http;
        row("http in capitals") << "HTTP://tb.cn/x" << http << http;
        row("evil-taobao.com") << "https://evil-taobao.com/" << http << false;
        row("taobao.com.evil.cn") << "https://taobao.com.evil.cn/" << http << false;
        row("nottmall.com") << "https://nottmall.com/" << http << false;
        row("xtb.cn") << "https://xtb.cn/" << http << false;
        row("tb.cn.evil") << "https://tb.cn.evil/" << http << false;
        row("marketplace in the query") << "https://evil.com/?u=https://item.taobao.com/" << http << false;
        row("marketplace in the path") << "https://evil.com/item.taobao.com" << http << false;
        row("marketplace as user information") << "https://item.taobao.com@evil.com/" << http << false;
        row("user information") << "https://user@item.taobao.com/" << http << false;
        row("user information, empty") << "https://@item.taobao.com/" << http << false;
        row("backslash before user information") << "https://item.taobao.com\\@evil.com/" << http << false;
        row("backslash in the host") << "https://evil.com\\.taobao.com/" << http << false;
        row("marketplace in the fragment") << "https://evil.com#.taobao.com" << http << false;
        row("marketplace in a query") << "https://evil.com?.taobao.com" << http << false;
        row("trailing dot") << "https://item.taobao.com./" << http << false;
        row("leading dot") << "https://.taobao.com/" << http << false;
        row("empty label") << "https://a..taobao.com/" << http << false;
        row("escaped dot") << "https://item.taobao.com%2eevil.cn/" << http << false;
        row("port 0") << "https://item.taobao.com:0/" << http << false;
        row("port too big") << "https://item.taobao.com:65536/" << http << false;
        row("port not digits") << "https://item.taobao.com:x/" << http << false;
        row("port empty") << "https://item.taobao.com:/" << http << false;
        row("IPv6") << "https://[::1]/" << http << false;
        row("IPv4") << "https://127.0.0.1/" << http << false;
        row("ftp") << "ftp://item.taobao.com/" << http << false;
        row("one slash") << "https:/item.taobao.com/" << http << false;
        row("three slashes") << "https:///item.taobao.com/" << http << false;
        row("relative") << "/item.htm?id=1" << http << false;
        row("no scheme") << "//item.taobao.com/" << http << false;
        row("space") << "https://item.taobao.com/ x" << http << false;
        row("control") << "https://item.taobao.com/\x01" << http << false;
        row("non-ASCII host") << QStringLiteral("https://淘宝.taobao.com/") << http << false;
        row("non-ASCII path") << QStringLiteral("https://item.taobao.com/袜") << http << false;
        row("empty") << "" << http << false;
        // As long as the address box takes.
        const QString start = QStringLiteral("https://item.taobao.com/");
        row("longest") << start + QString(32767 - start.size(), u'a') << http << true;
        row("too long") << start + QString(32768 - start.size(), u'a') << http << false;
    }
}

void TestItemAddress::mayFollowShortLinkRedirect()
{
    QFETCH(QString, url);
    QFETCH(bool, httpAllowed);
    QFETCH(bool, may);
    QCOMPARE(itemaddress::MayFollowShortLinkRedirect(url, httpAllowed), may);
}

// This main creates no QCoreApplication, so the functions under test must work without one. The
// moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_APPLESS_MAIN(TestItemAddress)

#include "tst_itemaddress.moc"
