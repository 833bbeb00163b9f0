// The service client over TLS against a server that another program runs: on Windows, libcurl
// with Schannel verifies the server's certificate and host name. The server (the demo service
// with a test certificate, started on the build machine's loopback by the Windows test run) and
// the CA files come from the environment:
//   PELORIN_TLS_PEER_PORT  the loopback port of the service speaking TLS, whose certificate
//                          names rebate.test (the suite reaches it under that name)
//   PELORIN_TLS_PEER_CA    the CA that issued its certificate
//   PELORIN_TLS_OTHER_CA   a CA that issued nothing of it
// Without them the suite skips: the suites with the scripted TLS server cover the same on
// systems with OpenSSL.
#include "clientrun.h"
#include "service/protocol.h"
#include "service/replies.h"

#include "support/underwine.h"

#include <QtTest>

using namespace pelorin;

using namespace pelorin;


class TestTlsPeer : public QObject {
    Q_OBJECT

    QByteArray m_port;

    // The service under `name` on the loopback port, trusting `caFile` (empty: the system's store).
    Outcome signIn(const QByteArray &name, const QByteArray &caFile)
    {
        ServiceOptions options;
        options.connectTimeoutMs = 10000;
        options.caFile = caFile;
        options.connectTo = {name + ':' + m_port + ":127.0.0.1:" + m_port};
        ServiceClient client(nullptr, options);
        return Run(client, LoginRequest("https://" + name + ':' + m_port, QStringLiteral("000000000001"),
                                        QStringLiteral("demo"), QStringLiteral("demo123")),
                   30000);
    }

private slots:
    void initTestCase()
    {
        m_port = qgetenv("PELORIN_TLS_PEER_PORT");
        if (m_port.isEmpty() || qEnvironmentVariableIsEmpty("PELORIN_TLS_PEER_CA") ||
            qEnvironmentVariableIsEmpty("PELORIN_TLS_OTHER_CA"))
            QSKIP("no TLS peer given (PELORIN_TLS_PEER_PORT, PELORIN_TLS_PEER_CA, PELORIN_TLS_OTHER_CA)");
        QVERIFY2(m_port.toUShort() != 0, m_port.constData());
    }

    void trustedCaFileSignsIn()
    {
        const Outcome out = signIn("rebate.test", qgetenv("PELORIN_TLS_PEER_CA"));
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
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("caFile");
        // Under Wine, Windows' certificate checks are Wine's own, which trust what a real
        // Windows would not: there the server is only checked against CA files.
        if (!UnderWine())
            QTest::newRow("the system's store alone (the test CA is not in it)") << QByteArray("rebate.test")
                                                                               << QByteArray();
        QTest::newRow("a CA that issued nothing of it") << QByteArray("rebate.test") << qgetenv("PELORIN_TLS_OTHER_CA");
        // The certificate names rebate.test only; the same server under another name.
        QTest::newRow("the right CA, another host name") << QByteArray("other.test") << qgetenv("PELORIN_TLS_PEER_CA");
    }
    void unverifiedServerIsRefused()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, caFile);
        const Outcome out = signIn(name, caFile);
        QCOMPARE(out.calls, 1);
        QVERIFY2(!out.reply.ok, qPrintable("signed in: " + out.reply.text));
        QVERIFY(out.reply.text.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTlsPeer)

#include "tst_tlspeer.moc"
