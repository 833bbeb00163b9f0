// The demo rebate service, run as a real process on an ephemeral loopback port with a private
// data folder, driven through the client's own request builders, ServiceGet and reply parsers.
// Malformed requests go over a raw socket; the database file is compared before and after.
#include "demoprocess.h"
#include "service/client.h"
#include "service/protocol.h"
#include "service/replies.h"
#include "service/text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace pelorin;

using namespace pelorin;

namespace {

// Kept as text because a number would lose the two leading zeros, which sign-in replies have to
// return.
const QString kDemoCode = QStringLiteral("004215370986");

// Asks for "Connection: close" because the raw readers collect bytes until the peer closes. The
// target goes in unescaped, so a test can send bytes that the client's builders would encode. Each
// extra header brings its own "\r\n", since the blank line that ends the head follows directly.
QByteArray Request(const QByteArray &target, const QByteArray &method = "GET",
                   const QByteArray &extraHeaders = {})
{
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           + extraHeaders + "\r\n";
}

// The permission bits of a file or folder in octal ("600"), "missing" when it is not there.
QString ModeOf(const QString &path)
{
    // Any failure of stat counts as missing, not just an absent file. The mask drops the file type
    // and keeps the setuid, setgid and sticky bits, so a regular file with mode 0100600 gives
    // "600" and an unexpected special bit would show as a fourth digit.
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return QStringLiteral("missing");
    return QString::number(info.st_mode & 07777, 8);
}

}  // namespace

class TestDemoService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shopInfo_data();
    void shopInfo();
    void purchaseLinkRecordsPurchase();
    void shortLinks_data();
    void shortLinks();
    void demoAccountPages_data();
    void demoAccountPages();
    void withdrawalMovesAmount();
    void changedAccountComesBackAtSignIn();
    void signUpThenSignIn();
    void malformedRequestChangesNothing_data();
    void malformedRequestChangesNothing();
    void idleConnectionDoesNotBlockOthers();
    void stateSurvivesRestart();
    void databaseIsOwnerOnly_data();
    void databaseIsOwnerOnly();

private:
    ServiceReply fetch(const ServiceRequest &request);
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(m_service.port()); }
    QString databaseFile() const { return m_dataDir->filePath(QStringLiteral("demo.sqlite3")); }

    std::unique_ptr<QTemporaryDir> m_dataDir;
    DemoProcess m_service;
    std::unique_ptr<ServiceClient> m_client;
};

ServiceReply TestDemoService::fetch(const ServiceRequest &request)
{
    auto result = std::make_shared<std::optional<ServiceReply>>();
    m_client->ServiceGet(request, this, [result](const ServiceReply &reply) { *result = reply; });
    const QDeadlineTimer deadline(30000);
    while (!result->has_value() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!result->has_value())
        return ServiceReply{false, {}, QStringLiteral("no reply")};
    return **result;
}

// The folder has to exist before the service starts, since its path is passed on the command line.
// The client is made last, once there is a service to talk to.
void TestDemoService::init()
{
    m_dataDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataDir->isValid());
    QVERIFY(m_service.start(m_dataDir->path()));
    m_client = std::make_unique<ServiceClient>();
}

void TestDemoService::cleanup()
{
    m_client.reset();
    // Read before stop(), which returns false both for a service that had already died and for one
    // that exited badly. Keeping the two results apart gives each case its own message.
    const bool running = m_service.running();
    const bool stopped = m_service.stop();
    m_dataDir.reset();
    // The checks come last because a failing QVERIFY returns at once, which would skip stopping
    // the service and removing the folder.
    QVERIFY2(running, "the service is no longer running");
    QVERIFY2(stopped, "the service did not exit cleanly on SIGTERM");
}

void TestDemoService::shopInfo_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("rebate");
    QTest::addColumn<QString>("itemId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("saving");

    QTest::newRow("rebate item") << "https://item.taobao.com/item.htm?id=1001&spm=a1z10" << true
                                 << "1001" << "纯棉男士中筒袜 5双装" << "29.90" << "5.5" << "1.64";
    QTest::newRow("GBK address with ? | ^") << "https://s.taobao.com/袜子?q=保温杯|^?x&id=1002"
                                            << true << "1002" << "304不锈钢保温杯 500毫升"
                                            << "89.00" << "8.0" << "7.12";
    QTest::newRow("id after uid") << "https://item.taobao.com/item.htm?uid=1004&id=1008" << true
                                  << "1008" << "景德镇陶瓷茶具套装" << "168.00" << "10.0"
                                  << "16.80";
    QTest::newRow("address with a share parameter") << "https://item.taobao.com/item.htm?id=1011&spm=5"
                                                    << true << "1011" << "双肩电脑背包 15.6英寸"
                                                    << "139.00" << "5.0" << "6.95";
    QTest::newRow("item without rebate") << "https://item.taobao.com/item.htm?id=1004" << false
                                         << "" << "" << "" << "" << "";
    QTest::newRow("unknown item") << "https://item.taobao.com/item.htm?id=999" << false << ""
                                  << "" << "" << "" << "";
    QTest::newRow("no digits after id=") << "https://item.taobao.com/item.htm?id=abc" << false
                                         << "" << "" << "" << "" << "";
}

void TestDemoService::shopInfo()
{
    QFETCH(QString, address);
    QFETCH(bool, rebate);
    const QString code = QStringLiteral("000000000042");
    const ServiceReply reply = fetch(ShopInfoRequest(host(), address, code));
    QVERIFY2(reply.ok, qPrintable(reply.error));
    const ShopInfoReply info = ParseShopInfo(reply.text);
    // No rebate is a successful request with an empty body, not an error, so reply.ok is checked
    // first and holds for these rows too.
    if (!rebate) {
        QCOMPARE(reply.text, QString());
        QCOMPARE(info.kind, ShopInfoReply::Kind::NoRebate);
        return;
    }
    QCOMPARE(info.kind, ShopInfoReply::Kind::Item);
    QTEST(info.item.name, "name");
    QTEST(info.item.price, "price");
    QTEST(info.item.rate, "rate");
    QTEST(info.item.saving, "saving");
    QFETCH(QString, itemId);
    // The link names the running service's own host and port, which lets
    // purchaseLinkRecordsPurchase follow it.
    QCOMPARE(info.item.buyUrl, QStringLiteral("http://%1/buy?item=%2&code=%3")
                                   .arg(QString::fromLatin1(host()), itemId, code));
}

void TestDemoService::purchaseLinkRecordsPurchase()
{
    const QString code = QStringLiteral("530000000017");
    const ServiceRequest firstPage = PurchaseListRequest(host(), code, 1);
    ServiceReply reply = fetch(firstPage);
    QVERIFY2(reply.ok, qPrintable(reply.error));
    QCOMPARE(reply.text, QStringLiteral("0"));

    const QString bought[] = {QStringLiteral("1005"), QStringLiteral("1001")};
    for (const QString &id : bought) {
        reply = fetch(ShopInfoRequest(host(), "https://item.taobao.com/item.htm?id=" + id, code));
        QVERIFY2(reply.ok, qPrintable(reply.error));
        const ShopInfoReply info = ParseShopInfo(reply.text);
        QCOMPARE(info.kind, ShopInfoReply::Kind::Item);
        // What the browser does with the link, a page of the service that names its own item and code.
        reply = fetch(ServiceRequest(info.item.buyUrl.toLatin1(), {"item", "code"}));
        QVERIFY2(reply.ok, qPrintable(reply.error));
        QVERIFY2(reply.text.contains(QStringLiteral("购买已记录")), qPrintable(reply.text));
    }

    reply = fetch(firstPage);
    QVERIFY2(reply.ok, qPrintable(reply.error));
    const ListReply list = ParsePurchaseList(reply.text);
    QVERIFY(!list.missingField);
    QCOMPARE(list.trailer, QStringLiteral("2"));
    QCOMPARE(list.rows.size(), 2);  // newest first
    QCOMPARE(list.rows[0], (QStringList{"纯棉男士中筒袜 5双装", "5.5%", "1.64", "否"}));
    QCOMPARE(list.rows[1], (QStringList{"无线蓝牙耳机 降噪版", "6.0%", "11.94", "否"}));

    // Purchases belong to the code that bought: the demo account's list did not grow.
    reply = fetch(PurchaseListRequest(host(), kDemoCode, 1));
    QCOMPARE(ParsePurchaseList(reply.text).trailer, QStringLiteral("45"));
}

void TestDemoService::shortLinks_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArrayList>("bodyHolds");
    const QByteArray html = "text/html; charset=utf-8";
    const QByteArray gbk = "text/html; charset=gbk";

    QTest::newRow("redirect") << QByteArray("/h.demo1001") << 302
                              << QByteArray("https://item.taobao.com/item.htm?id=1001&ut_sk=1.x&sourceType=item")
                              << html << QByteArrayList{};
    QTest::newRow("redirect, the phone app's query") << QByteArray("/h.demo1005?tk=Qx9zWv3&sm=1") << 302
                              << QByteArray("https://item.taobao.com/item.htm?id=1005&ut_sk=1.x&sourceType=item")
                              << html << QByteArrayList{};
    QTest::newRow("redirect, item without rebate") << QByteArray("/h.demo1004") << 302
                              << QByteArray("https://item.taobao.com/item.htm?id=1004&ut_sk=1.x&sourceType=item")
                              << html << QByteArrayList{};
    QTest::newRow("UTF-8 page") << QByteArray("/h.page1002?tk=a") << 200 << QByteArray() << html
                                << QByteArrayList{"<meta charset=\"utf-8\"><title>304不锈钢保温杯 500毫升</title>",
                                                  "var url = 'https://item.taobao.com/item.htm?id=1002&ut_sk=1.x&sourceType=item';"};
    // 机械键盘 青轴 104键 and 正在打开淘宝…… in GBK.
    QTest::newRow("GBK page") << QByteArray("/h.gbk1003") << 200 << QByteArray() << gbk
                              << QByteArrayList{"<meta charset=\"gbk\"><title>\xbb\xfa\xd0\xb5\xbc\xfc\xc5\xcc "
                                                "\xc7\xe0\xd6\xe1 104\xbc\xfc</title>",
                                                "<p>\xd5\xfd\xd4\xda\xb4\xf2\xbf\xaa\xcc\xd4\xb1\xa6\xa1\xad\xa1\xad</p>",
                                                "var url = 'https://item.taobao.com/item.htm?id=1003&ut_sk=1.x&sourceType=item';"};
    for (const char *target : {"/h.demo9999", "/h.page999", "/h.demo", "/h.page", "/h.demo1001x", "/h.gbk-1001",
                               "/h.other1001", "/h.DEMO1001", "/h.demo1001/", "/h.demo0001001x",
                               "/h.demo1234567890123456789", "/h."})
        QTest::newRow(target) << QByteArray(target) << 404 << QByteArray() << html << QByteArrayList{"链接不存在"};
}

void TestDemoService::shortLinks()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArrayList, bodyHolds);
    const QByteArray response = RawExchange(m_service.port(), Request(target));
    QCOMPARE(StatusOf(response), status);
    QCOMPARE(response.count("HTTP/1.1 "), 1);
    const QByteArray head = response.left(response.indexOf("\r\n\r\n") + 2);
    const auto header = [&head](const QByteArray &name) {
        const qsizetype at = head.indexOf("\r\n" + name + ": ");
        return at < 0 ? QByteArray() : head.mid(at + name.size() + 4, head.indexOf("\r\n", at + 2) - at - name.size() - 4);
    };
    QCOMPARE(header("Location"), location);
    QCOMPARE(header("Content-Type"), contentType);
    const QByteArray body = BodyOf(response);
    for (const QByteArray &part : bodyHolds)
        QVERIFY2(body.contains(part), body.constData());
}

// The demo account's 45 purchases fill pages of 20, 20 and 5. Page numbers outside 1 to 3, zero
// and negative ones included, are valid requests that give an empty page.
void TestDemoService::demoAccountPages_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("rows");
    QTest::newRow("first page") << 1 << 20;
    QTest::newRow("middle page") << 2 << 20;
    QTest::newRow("last page") << 3 << 5;
    QTest::newRow("past the end") << 4 << 0;
    QTest::newRow("page zero") << 0 << 0;
    QTest::newRow("negative page") << -1 << 0;
}

void TestDemoService::demoAccountPages()
{
    QFETCH(int, page);
    QFETCH(int, rows);
    const ServiceReply reply = fetch(PurchaseListRequest(host(), kDemoCode, page));
    QVERIFY2(reply.ok, qPrintable(reply.error));
    const ListReply list = ParsePurchaseList(reply.text);
    QVERIFY(!list.missingField);
    QCOMPARE(list.rows.size(), rows);
    // The trailer is the total over all pages, not the number of rows on this one, so it stays 45
    // even past the end.
    QCOMPARE(list.trailer, QStringLiteral("45"));
    if (rows == 0)
        QCOMPARE(reply.text, QStringLiteral("45"));
    // Reads the first two fields of each row, the name and the rate; an empty page skips the loop.
    for (const QStringList &row : list.rows)
        QVERIFY2(!row[0].isEmpty() && row[1].endsWith('%'), qPrintable(row.join(',')));
}

void TestDemoService::withdrawalMovesAmount()
{
    ServiceReply reply = fetch(WithdrawListRequest(host(), kDemoCode));
    QVERIFY2(reply.ok, qPrintable(reply.error));
    ListReply list = ParseWithdrawList(reply.text);
    QCOMPARE(list.rows.size(), 3);
    QCOMPARE(list.trailer, QStringLiteral("12.50"));

    const QString account = QStringLiteral("张三@例子.cn");
    // The first round turns the open 12.50 into a fourth row and leaves "0". The second has to end
    // in exactly the same state: a repeated request neither adds a row for a zero amount nor takes
    // the 12.50 again.
    for (int attempt = 0; attempt < 2; ++attempt) {  // the second has nothing left to withdraw
        reply = fetch(WithdrawRequest(host(), account, kDemoCode));
        QVERIFY2(reply.ok, qPrintable(reply.error));
        reply = fetch(WithdrawListRequest(host(), kDemoCode));
        QVERIFY2(reply.ok, qPrintable(reply.error));
        list = ParseWithdrawList(reply.text);
        QCOMPARE(list.rows.size(), 4);
        // The first field is the time of the withdrawal, which can't be known in advance. It is
        // left out of this comparison, and the next check asks just that it parses as a date and
        // time.
        QCOMPARE(list.rows[0].mid(1), (QStringList{"12.50", "否"}));
        QVERIFY(QDateTime::fromString(list.rows[0][0], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
        QCOMPARE(list.trailer, QStringLiteral("0"));  // exactly "0": the client's nothing-to-withdraw
    }

    // The account arrived as GBK bytes and is kept as those bytes and as readable text.
    const QByteArray dump = DumpDatabase(databaseFile());
    // The dump writes blobs as "x" and hex, so this match needs the bytes to be stored as a blob.
    // GbkForm on the test's side gives the bytes to look for.
    QVERIFY(dump.contains("x" + GbkForm(account).toHex()));
    QVERIFY(dump.contains(account.toUtf8()));
}

void TestDemoService::changedAccountComesBackAtSignIn()
{
    const QString account = QStringLiteral("李四@例子.cn");
    ServiceReply reply = fetch(ChangeAccountRequest(host(), account, kDemoCode));
    QVERIFY2(reply.ok, qPrintable(reply.error));
    // Signs in with a different installation's code, so the reply shows that the account and its
    // code come from the user record and not from the request.
    reply = fetch(LoginRequest(host(), QStringLiteral("000000000001"), QStringLiteral("demo"),
                               QStringLiteral("demo123")));
    QVERIFY2(reply.ok, qPrintable(reply.error));
    const LoginReply login = ParseLogin(reply.text);
    QCOMPARE(login.kind, LoginReply::Kind::Success);
    QCOMPARE(login.points, QStringLiteral("120"));
    QCOMPARE(login.alipay, account);
    QCOMPARE(login.code, kDemoCode);  // leading zeros kept
}

void TestDemoService::signUpThenSignIn()
{
    // The space in the name and the space, "&" and "=" in the password all mean something in a
    // query string. Sign-in works only if they are encoded on the way out and decoded in the same
    // way for both requests.
    const QString name = QStringLiteral("张 三");
    const QString password = QStringLiteral("秘密 pass&x=1");
    const QString ownCode = QStringLiteral("123456789012");
    const QString otherCode = QStringLiteral("999999999999");

    ServiceReply reply = fetch(RegisterRequest(host(), ownCode, name, password));
    QVERIFY2(reply.ok, qPrintable(reply.error));
    QVERIFY2(ParseRegister(reply.text), qPrintable(reply.text));

    reply = fetch(LoginRequest(host(), otherCode, name, password));
    QVERIFY2(reply.ok, qPrintable(reply.error));
    LoginReply login = ParseLogin(reply.text);
    QCOMPARE(login.kind, LoginReply::Kind::Success);
    // A new account starts with 10 points and no Alipay account, so that field of the reply is
    // empty.
    QCOMPARE(login.points, QStringLiteral("10"));
    QCOMPARE(login.alipay, QString());
    QCOMPARE(login.code, ownCode);  // the code of the installation that signed up

    // The same name again, from another installation with another password: refused.
    reply = fetch(RegisterRequest(host(), otherCode, name, QStringLiteral("other")));
    QVERIFY2(reply.ok, qPrintable(reply.error));
    QVERIFY2(!ParseRegister(reply.text), qPrintable(reply.text));

    // The second pair is what would be left of the password if it were cut at the "&", and the
    // third is the name with its space dropped. An unknown name gets the same answer as a wrong
    // password.
    const QString wrong[][2] = {{name, QStringLiteral("other")},
                                {name, QStringLiteral("秘密 pass")},
                                {QStringLiteral("张三"), password},
                                {QStringLiteral("nobody"), password}};
    for (const auto &attempt : wrong) {
        reply = fetch(LoginRequest(host(), otherCode, attempt[0], attempt[1]));
        QVERIFY2(reply.ok, qPrintable(reply.error));
        QCOMPARE(ParseLogin(reply.text).kind, LoginReply::Kind::WrongCredentials);
    }

    // Only salted hashes are stored.
    const QByteArray dump = DumpDatabase(databaseFile());
    // Finding the name first shows that the dump really holds the new account. Without this, the
    // searches below would also pass on an empty dump or on the text of an open error.
    QVERIFY(dump.contains(name.toUtf8()));
    // Each password is looked for as plain bytes and as hex, because the dump shows text columns
    // as they are and blobs in hex. The new password is tried in both GBK and UTF-8; demo123
    // belongs to the seeded account.
    for (const QByteArray &secret : {GbkForm(password), password.toUtf8(), QByteArray("demo123")}) {
        QVERIFY(!dump.contains(secret));
        QVERIFY(!dump.contains(secret.toHex()));
    }
}

// Most rows are a working request with one thing wrong, often one that would write to the database
// if accepted, so an unchanged dump means something. 400 stands for a request that is malformed or
// not allowed, 404 for an unknown path or an item that can't be bought.
void TestDemoService::malformedRequestChangesNothing_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    const QByteArray demo = kDemoCode.toLatin1();
    const QByteArray soft = "/softconn.aspx?action=";
    QTest::newRow("unknown action") << Request(soft + "nosuch&code=" + demo) << 400;
    QTest::newRow("no query") << Request("/softconn.aspx") << 400;
    // Both parameters are present and valid here; their order alone makes the request wrong.
    QTest::newRow("action not first") << Request("/softconn.aspx?code=" + demo + "&action=gettxlist") << 400;
    QTest::newRow("page not a number") << Request(soft + "getlist&code=" + demo + "&page=1x") << 400;
    QTest::newRow("page missing") << Request(soft + "getlist&code=" + demo) << 400;
    QTest::newRow("withdrawal without code") << Request(soft + "tixian&mail=a@b.cn") << 400;
    QTest::newRow("withdrawal, hostile code") << Request(soft + "tixian&mail=a@b.cn&code=" + demo + "'--") << 400;
    // Neither 0xFF nor 0xFE can start a GBK character. In these literals the character after each
    // hex escape must not be a hex digit, or the compiler would read it as part of the escape.
    QTest::newRow("withdrawal, account not GBK") << Request(soft + "tixian&mail=\xff\xfe@b.cn&code=" + demo) << 400;
    // 9000 bytes of account push the target past 8192, while every single part of it is well
    // formed.
    QTest::newRow("withdrawal, target over 8 KiB")
        << Request(soft + "tixian&mail=" + QByteArray(9000, 'a') + "@b.cn&code=" + demo) << 400;
    // "Content-Length: 0" makes this a complete POST without a body, so the method is the only
    // thing left to refuse.
    QTest::newRow("withdrawal by POST")
        << Request(soft + "tixian&mail=a@b.cn&code=" + demo, "POST", "Content-Length: 0\r\n") << 400;
    QTest::newRow("empty account") << Request(soft + "editmail&mail=&code=" + demo) << 400;
    // 0xD5 starts a two-byte GBK character, but the "&" after it (0x26) can't be a second byte, as
    // those begin at 0x40.
    QTest::newRow("account cut inside a character") << Request(soft + "editmail&mail=a@b.cn\xd5&code=" + demo) << 400;
    QTest::newRow("bad escape in name") << Request(soft + "reg&code=" + demo + "&username=%G1&password=x") << 400;
    // 0xD5 0xC5 is a well-formed GBK pair, so this row is refused for being unescaped and not for
    // its encoding. The next row is the reverse: proper escapes whose bytes are not UTF-8.
    QTest::newRow("raw byte in name") << Request(soft + "reg&code=" + demo + "&username=\xd5\xc5&password=x") << 400;
    QTest::newRow("name not UTF-8") << Request(soft + "reg&code=" + demo + "&username=%FF%FE&password=x") << 400;
    // The escape itself is valid; the newline appears only after decoding, so the check has to
    // look at the decoded name.
    QTest::newRow("control byte in name") << Request(soft + "reg&code=" + demo + "&username=a%0Ab&password=x") << 400;
    QTest::newRow("sign-up without password") << Request(soft + "reg&code=" + demo + "&username=newname") << 400;
    QTest::newRow("sign-up, empty password") << Request(soft + "reg&code=" + demo + "&username=newname&password=") << 400;
    QTest::newRow("sign-in without name") << Request(soft + "login&code=" + demo + "&password=demo123") << 400;
    QTest::newRow("unknown path") << Request("/other.aspx?action=tixian&mail=a@b.cn&code=" + demo) << 404;
    QTest::newRow("buy, item without rebate") << Request("/buy?item=1004&code=" + demo) << 404;
    QTest::newRow("buy, unknown item") << Request("/buy?item=99999&code=" + demo) << 404;
    QTest::newRow("buy without code") << Request("/buy?item=1001") << 400;
    // Both items could be bought alone. The request is refused instead of one of the two being
    // picked.
    QTest::newRow("buy, item twice") << Request("/buy?item=1001&item=1002&code=" + demo) << 400;
    QTest::newRow("buy by DELETE") << Request("/buy?item=1001&code=" + demo, "DELETE") << 400;
    QTest::newRow("garbage request line") << QByteArray("GARBAGE\r\n\r\n") << 400;
    QTest::newRow("control byte in target") << Request(soft + "tixian&mail=a\x01@b.cn&code=" + demo) << 400;
    QTest::newRow("header over the limit")
        << Request("/buy?item=1001&code=" + demo, "GET", "X-Fill: " + QByteArray(20000, 'a') + "\r\n") << 400;
    // Only the length is announced and no body follows, so the answer has to come from the head
    // alone. A service that waited for the bytes would run into the 15 s limit of the raw read.
    QTest::newRow("body over the limit")
        << Request("/buy?item=1001&code=" + demo, "GET", "Content-Length: 100000\r\n") << 400;

    // A transfer coding that does not end in chunked leaves the body's length unknown: the
    // bytes after the head must not be served as a next request (here one that would record a
    // purchase).
    const QByteArray smuggled = "GET /buy?item=1001&code=" + demo
                                + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // "xchunked" ends in the right letters but is a different coding, and "chunked, identity" has
    // chunked in the list but not last. A search for the word alone would accept both.
    for (const char *coding : {"xchunked", "chunked, identity", "identity", "gzip"}) {
        QTest::addRow("transfer coding %s", coding)
            << "GET " + soft + "gettxlist&code=" + demo + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                   "Transfer-Encoding: " + coding + "\r\n\r\n" + smuggled
            << 400;
    }
    // Two header lines count as one list, so identity is last here as well. The "0" chunk is a
    // complete empty chunked body: a service that looked at the first line alone would finish it
    // and go on to the purchase.
    QTest::newRow("transfer coding chunked, then identity")
        << "GET " + soft + "gettxlist&code=" + demo + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n0\r\n\r\n" + smuggled
        << 400;
}

void TestDemoService::malformedRequestChangesNothing()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    const QByteArray before = DumpDatabase(databaseFile());
    // DumpDatabase reports a failure as text, which would be equal before and after. Finding the
    // purchases table shows that a real dump is being compared.
    QVERIFY(before.contains("== purchases\n"));

    const QByteArray response = RawExchange(m_service.port(), request);
    QCOMPARE(StatusOf(response), status);
    QCOMPARE(response.count("HTTP/1.1 "), 1);  // one answer, then the connection is closed
    QCOMPARE(DumpDatabase(databaseFile()), before);

    // And the service still answers.
    const ServiceReply reply = fetch(WithdrawListRequest(host(), kDemoCode));
    QVERIFY2(reply.ok, qPrintable(reply.error));
    // The demo account's open amount is still 12.50, so none of the withdrawal rows took effect.
    QVERIFY(reply.text.endsWith(QStringLiteral("|12.50")));
}

void TestDemoService::idleConnectionDoesNotBlockOthers()
{
    QTcpSocket idle;
    idle.connectToHost(QStringLiteral("127.0.0.1"), m_service.port());
    QVERIFY(idle.waitForConnected(5000));
    // The request line is sent but the blank line that ends the head is not, so the service holds
    // an unfinished request while the next one arrives.
    idle.write("GET /softconn.aspx?action=gettxlist&code=" + kDemoCode.toLatin1() + " HTTP/1.1\r\n");
    QVERIFY(idle.waitForBytesWritten(5000));

    const ServiceReply reply = fetch(PurchaseListRequest(host(), kDemoCode, 3));
    QVERIFY2(reply.ok, qPrintable(reply.error));
    QCOMPARE(ParsePurchaseList(reply.text).rows.size(), 5);

    // Completes the same head. The early half must have been kept while the other client was
    // served, and the answer is the normal one.
    idle.write("Host: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const QByteArray response = ReadUntilClosed(idle);
    QCOMPARE(StatusOf(response), 200);
    QVERIFY(response.endsWith("|12.50"));
}

void TestDemoService::stateSurvivesRestart()
{
    const QString code = QStringLiteral("777777777777");
    QVERIFY(fetch(ChangeAccountRequest(host(), QStringLiteral("13800138000"), code)).ok);
    QVERIFY(fetch(ServiceRequest("http://" + host() + "/buy?item=1003&code=" + code.toLatin1(), {"item", "code"})).ok);
    QVERIFY(fetch(RegisterRequest(host(), code, QStringLiteral("later"), QStringLiteral("pw"))).ok);

    m_client.reset();
    QVERIFY(m_service.stop());
    QVERIFY(m_service.start(m_dataDir->path()));  // same data folder, new port
    m_client = std::make_unique<ServiceClient>();

    ServiceReply reply = fetch(PurchaseListRequest(host(), code, 1));
    QVERIFY2(reply.ok, qPrintable(reply.error));
    QCOMPARE(reply.text, QStringLiteral("机械键盘 青轴 104键,3.5%,10.47,0|1"));
    reply = fetch(PurchaseListRequest(host(), kDemoCode, 1));
    QCOMPARE(ParsePurchaseList(reply.text).trailer, QStringLiteral("45"));  // not seeded twice
    reply = fetch(LoginRequest(host(), kDemoCode, QStringLiteral("later"), QStringLiteral("pw")));
    QCOMPARE(reply.text, QStringLiteral("10|13800138000^") + code);
}

void TestDemoService::databaseIsOwnerOnly_data()
{
    // The values are octal. Under 022 a plainly created file would usually be 644, and under 000
    // it would be 666, so 600 in both rows means that the service narrows the mode itself.
    QTest::addColumn<int>("umask");
    QTest::addColumn<bool>("existingFolder");  // and a database an earlier run left readable

    QTest::newRow("umask 022, new folders") << 0022 << false;
    QTest::newRow("umask 000, new folders") << 0000 << false;
    QTest::newRow("umask 022, existing folder and database") << 0022 << true;
}

// The database holds password hashes and Alipay accounts: the file, SQLite's side files and
// every folder the service creates for it are for the owner only, whatever the umask.
void TestDemoService::databaseIsOwnerOnly()
{
    QFETCH(int, umask);
    QFETCH(bool, existingFolder);
    // init has already started a service on m_dataDir. It has to end first, because the umask is
    // inherited at launch and m_service holds one process at a time.
    QVERIFY(m_service.stop());
    // Two levels that don't exist yet, so the test can check the parent folder as well as the data
    // folder itself.
    QString dataDir = m_dataDir->filePath(QStringLiteral("new/pelorin-demo"));
    if (existingFolder) {
        dataDir = m_dataDir->path();  // the service has made its database here already
        QVERIFY(QFile::exists(databaseFile()));
        // Widens what the first run left, so the start below meets a readable folder and database.
        // The folder is expected to stay 755 while the file goes back to 600.
        QCOMPARE(::chmod(QFile::encodeName(dataDir).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(databaseFile()).constData(), 0644), 0);
    }
    const QString database = dataDir + QStringLiteral("/demo.sqlite3");
    // The umask belongs to the whole test process, so it is put back before any check can return
    // early; that is also why the result of start goes into a variable first. The "::" is needed
    // because the fetched column hides the function's name.
    const mode_t before = ::umask(static_cast<mode_t>(umask));  // the service inherits it
    const bool started = m_service.start(dataDir);
    ::umask(before);
    QVERIFY(started);
    if (existingFolder) {
        QCOMPARE(ModeOf(dataDir), QStringLiteral("755"));  // not ours to change
    } else {
        QCOMPARE(ModeOf(m_dataDir->filePath(QStringLiteral("new"))), QStringLiteral("700"));
        QCOMPARE(ModeOf(dataDir), QStringLiteral("700"));
    }
    QCOMPARE(ModeOf(database), QStringLiteral("600"));

    // The rollback journal lives only while a change is written: a reader holding the database
    // keeps the service's purchase waiting to commit, with its journal in place.
    sqlite3 *reader = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(database).constData(), &reader,
                             SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    // Closes the reader on every way out, including a failed check, which also releases its lock
    // on the database.
    const auto closeReader = qScopeGuard([reader] { sqlite3_close(reader); });
    // BEGIN alone takes no lock. The SELECT takes a shared one, and the open transaction keeps it
    // until COMMIT, so the service can prepare its write but not finish it.
    QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM purchases;", nullptr, nullptr,
                          nullptr),
             SQLITE_OK);
    QTcpSocket buyer;
    buyer.connectToHost(QStringLiteral("127.0.0.1"), m_service.port());
    QVERIFY(buyer.waitForConnected(5000));
    // Sent over a raw socket because fetch would wait for the reply, and the reply can't come
    // until this same thread ends the reader's transaction.
    buyer.write(Request("/buy?item=1003&code=777777777777"));
    QVERIFY(buyer.waitForBytesWritten(5000));
    const QString journal = database + QStringLiteral("-journal");
    QDeadlineTimer deadline(1500);  // within the service's 2 s wait for the lock
    while (ModeOf(journal) == QStringLiteral("missing") && !deadline.hasExpired())
        QThread::msleep(5);
    // Read while the reader still blocks the commit, since the journal is deleted once the
    // purchase is through. The comparison waits until after COMMIT, so that the lock is held no
    // longer than needed.
    const QString journalMode = ModeOf(journal);
    QCOMPARE(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(journalMode, QStringLiteral("600"));
    const QByteArray response = ReadUntilClosed(buyer);
    QCOMPARE(StatusOf(response), 200);  // the purchase went through once the reader let go
    // The journal's disappearance shows that the change was really committed and that the mode
    // read above belonged to a live journal, not to a leftover file.
    QCOMPARE(ModeOf(journal), QStringLiteral("missing"));
}

// Sets up a QCoreApplication without a window system, which is enough for the event loop that
// fetch runs.
QTEST_GUILESS_MAIN(TestDemoService)

#include "tst_demo_service.moc"
