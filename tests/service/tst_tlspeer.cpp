// The service client over TLS against a server that another program runs: on Windows, libcurl
// with Schannel verifies the server's certificate and host name. The server (the demo service
// with a test certificate, started on the build machine's loopback by the Windows test run) and
// the CA files come from the environment:
//   PELORIN_TLS_PEER      https://127.0.0.1:PORT, the service speaking TLS
//   PELORIN_TLS_PEER_CA   the CA that issued its certificate
//   PELORIN_TLS_OTHER_CA  a CA that issued nothing of it
// Without them the suite skips: the suites with the scripted TLS server cover the same on
// systems with OpenSSL.
#include "clientrun.h"
#include "service/protocol.h"
#include "service/replies.h"

#include <QtTest>

using namespace pelorin;

class TestTlsPeer : public QObject {
    Q_OBJECT

    QByteArray m_service;  // https://127.0.0.1:PORT
    QByteArray m_port;

    ServiceOptions trusting(const QByteArray &caFile)
    {
        ServiceOptions options;
        options.connectTimeoutMs = 10000;
        options.caFile = caFile;
        return options;
    }

    Outcome signIn(const ServiceOptions &options, const QByteArray &service)
    {
        ServiceClient client(nullptr, options);
        return Run(client, LoginRequest(service, QStringLiteral("000000000001"), QStringLiteral("demo"),
                                        QStringLiteral("demo123")),
                   30000);
    }

private slots:
    void initTestCase()
    {
        m_service = qgetenv("PELORIN_TLS_PEER");
        if (m_service.isEmpty() || qEnvironmentVariableIsEmpty("PELORIN_TLS_PEER_CA") ||
            qEnvironmentVariableIsEmpty("PELORIN_TLS_OTHER_CA"))
            QSKIP("no TLS peer given (PELORIN_TLS_PEER, PELORIN_TLS_PEER_CA, PELORIN_TLS_OTHER_CA)");
        QVERIFY2(m_service.startsWith("https://127.0.0.1:"), m_service.constData());
        m_port = m_service.mid(int(qstrlen("https://127.0.0.1:")));
    }

    void trustedCaFileSignsIn()
    {
        const Outcome out = signIn(trusting(qgetenv("PELORIN_TLS_PEER_CA")), m_service);
        QCOMPARE(out.calls, 1);
        QVERIFY2(out.reply.ok, qPrintable(out.reply.error));
        const LoginReply login = ParseLogin(out.reply.text);
        QCOMPARE(login.kind, LoginReply::Kind::Success);
        QCOMPARE(login.alipay, QStringLiteral("demo@example.com"));
        QCOMPARE(login.code, QStringLiteral("004215370986"));
    }

    // Each of these must fail before a byte of the request goes out: a client that skipped any
    // check would sign in.
    void unverifiedServerIsRefused_data()
    {
        QTest::addColumn<QByteArray>("caFile");
        QTest::addColumn<bool>("otherName");
        QTest::newRow("the system's store alone (the test CA is not in it)") << QByteArray() << false;
        QTest::newRow("a CA that issued nothing of it") << qgetenv("PELORIN_TLS_OTHER_CA") << false;
        QTest::newRow("the right CA, another host name") << qgetenv("PELORIN_TLS_PEER_CA") << true;
    }
    void unverifiedServerIsRefused()
    {
        QFETCH(QByteArray, caFile);
        QFETCH(bool, otherName);
        ServiceOptions options = trusting(caFile);
        QByteArray service = m_service;
        if (otherName) {
            // The certificate names 127.0.0.1 only; the same server under another name.
            options.connectTo = {"rebate.example:" + m_port + ":127.0.0.1:" + m_port};
            service = "https://rebate.example:" + m_port;
        }
        const Outcome out = signIn(options, service);
        QCOMPARE(out.calls, 1);
        QVERIFY2(!out.reply.ok, qPrintable("signed in: " + out.reply.text));
        QVERIFY(out.reply.text.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTlsPeer)
#include "tst_tlspeer.moc"
