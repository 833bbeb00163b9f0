// The demo service served over TLS (--tls-cert, --tls-key) with a certificate made for the run,
// driven through the client's own request builders, ServiceGet over https and reply parsers:
// sign-in, the purchased list, a withdrawal, and a rebate link that keeps the https scheme.
#include "demoprocess.h"
#include "service/client.h"
#include "service/clientrun.h"
#include "service/protocol.h"
#include "service/replies.h"
#include "support/testpki.h"

#include <QTemporaryDir>
#include <QTest>

using namespace pelorin;

using namespace pelorin;

namespace {
const QString kDemoCode = QStringLiteral("004215370986");
}  // namespace

class TestDemoHttps : public QObject {
    Q_OBJECT
    TestPki m_pki;
    std::unique_ptr<QTemporaryDir> m_dataDir;
    DemoProcess m_service;

    // The service setting of an https build pointed at the running service.
    QByteArray service() const { return "https://127.0.0.1:" + QByteArray::number(m_service.port()); }
    ServiceOptions trustingTestCa() const
    {
        ServiceOptions options;
        options.caFile = m_pki.caFile().toLocal8Bit();
        return options;
    }

private slots:
    void initTestCase() { QVERIFY2(m_pki.create(), qPrintable(m_pki.error())); }

    void init()
    {
        m_dataDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dataDir->isValid());
        const TestPki::Server files = m_pki.server(TestPki::Trusted);
        QVERIFY(m_service.start(m_dataDir->path(), {QStringLiteral("--tls-cert"), files.chain,
                                                     QStringLiteral("--tls-key"), files.key}));
    }

    void cleanup()
    {
        const bool running = m_service.running();
        const bool stopped = m_service.stop();
        m_dataDir.reset();
        QVERIFY2(running, "the service is no longer running");
        QVERIFY2(stopped, "the service did not exit cleanly on SIGTERM");
    }

    void signInListAndWithdraw()
    {
        ServiceClient client(nullptr, trustingTestCa());

        Outcome out = Run(client, LoginRequest(service(), QStringLiteral("000000000001"), QStringLiteral("demo"),
                                               QStringLiteral("demo123")));
        QVERIFY2(out.reply.ok, qPrintable(out.reply.error));
        const LoginReply login = ParseLogin(out.reply.text);
        QCOMPARE(login.kind, LoginReply::Kind::Success);
        QCOMPARE(login.points, QStringLiteral("120"));
        QCOMPARE(login.alipay, QStringLiteral("demo@example.com"));
        QCOMPARE(login.code, kDemoCode);

        out = Run(client, PurchaseListRequest(service(), login.code, 3));
        QVERIFY2(out.reply.ok, qPrintable(out.reply.error));
        const ListReply purchases = ParsePurchaseList(out.reply.text);
        QVERIFY(!purchases.missingField);
        QCOMPARE(purchases.rows.size(), 5);
        QCOMPARE(purchases.trailer, QStringLiteral("45"));

        out = Run(client, WithdrawListRequest(service(), login.code));
        QVERIFY2(out.reply.ok, qPrintable(out.reply.error));
        const ListReply before = ParseWithdrawList(out.reply.text);
        QCOMPARE(before.rows.size(), 3);
        QCOMPARE(before.trailer, QStringLiteral("12.50"));

        out = Run(client, WithdrawRequest(service(), QStringLiteral("张三@例子.cn"), login.code));
        QVERIFY2(out.reply.ok, qPrintable(out.reply.error));
        out = Run(client, WithdrawListRequest(service(), login.code));
        QVERIFY2(out.reply.ok, qPrintable(out.reply.error));
        const ListReply withdrawals = ParseWithdrawList(out.reply.text);
        QCOMPARE(withdrawals.rows.size(), 4);
        QCOMPARE(withdrawals.rows[0].mid(1), (QStringList{"12.50", "否"}));
        QCOMPARE(withdrawals.trailer, QStringLiteral("0"));
    }

    // The rebate link handed out over TLS is an https link, and it works through the same client.
    void rebateLinkKeepsHttps()
    {
        ServiceClient client(nullptr, trustingTestCa());
        Outcome out = Run(client, ShopInfoRequest(service(), "https://item.taobao.com/item.htm?id=1001", kDemoCode));
        QVERIFY2(out.reply.ok, qPrintable(out.reply.error));
        const ShopInfoReply info = ParseShopInfo(out.reply.text);
        QCOMPARE(info.kind, ShopInfoReply::Kind::Item);
        const QByteArray link = info.item.buyUrl.toLatin1();
        QVERIFY2(link.startsWith(service() + "/buy?"), link.constData());
        out = Run(client, link);
        QVERIFY2(out.reply.ok, qPrintable(out.reply.error));
        QVERIFY2(out.reply.text.contains(QStringLiteral("购买已记录")), qPrintable(out.reply.text));
    }

    // A client that does not trust the certificate gets nothing from the service.
    void untrustedCertificateFails()
    {
        ServiceClient client;  // the system's trust store only
        const Outcome out = Run(client, LoginRequest(service(), QStringLiteral("000000000001"), QStringLiteral("demo"),
                                                     QStringLiteral("demo123")));
        QCOMPARE(out.calls, 1);
        QVERIFY(!out.reply.ok);
        QVERIFY2(out.reply.error.contains(QStringLiteral("unable to get local issuer certificate")),
                 qPrintable(out.reply.error));
    }
};

QTEST_GUILESS_MAIN(TestDemoHttps)

#include "tst_demo_https.moc"
