// The main window against a rebate service reached over https: a lookup through a certificate
// the client trusts shows the item; a certificate it refuses shows the network message, and the
// service never reads the request.
#include "windowtests.h"
#include "support/testpki.h"

#include "controls.h"

#include <QtTest>

using namespace pelorin;

class TestTlsWindow : public QObject {
    Q_OBJECT
    TestPki m_pki;

private slots:
    // When this check fails QtTest runs none of the rows, so they can rely on the certificate
    // files.
    void initTestCase() { QVERIFY2(m_pki.create(), qPrintable(m_pki.error())); }

    void lookupOverHttps_data()
    {
        QTest::addColumn<TestPki::Kind>("server");
        QTest::addColumn<bool>("shown");
        QTest::newRow("trusted certificate") << TestPki::Trusted << true;
        QTest::newRow("certificate from another CA") << TestPki::OtherCa << false;
        QTest::newRow("expired certificate") << TestPki::Expired << false;
        QTest::newRow("certificate for another host") << TestPki::OtherHost << false;
    }
    void lookupOverHttps()
    {
        QFETCH(TestPki::Kind, server);
        QFETCH(bool, shown);
        const TestPki::Server files = m_pki.server(server);
        ScriptServer service;
        QVERIFY(service.startTls(files.chain, files.key));
        service.enqueue(Script::reply(200, QStringLiteral("棉袜,https://s.click.taobao.com/t?e=abc,99.00,5.5,5.44").toUtf8()));

        FakeSeams seams;
        seams.settings.set(QStringLiteral("rndcode"), InstallationCode);
        AppEnvironment env = seams.environment("https://rebate.example.test");
        env.serviceOptions.caFile = m_pki.caFile().toLocal8Bit();
        env.serviceOptions.connectTo = {"rebate.example.test:443:127.0.0.1:" + QByteArray::number(service.port())};
        MainWindow form(env);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        Controls(form).addressEdit->setText(QStringLiteral("http://item.taobao.com/item.htm?id=1"));
        QTest::mouseClick(Controls(form).lookUpButton, Qt::LeftButton);
        QVERIFY(WaitForReplies(form));
        QVERIFY(service.waitForFinished(1, 10000));
        QCOMPARE(Controls(form).lookUpButton->text(), LookupCaption);
        if (shown) {
            QCOMPARE(seams.boxes.shown, QList<FakeMessageBoxes::Box>{});
            QCOMPARE(Controls(form).nameValue->text(), QStringLiteral("棉袜"));
            QCOMPARE(TargetOf(service.requests().value(0)),
                     QByteArray("/softconn.aspx?action=getshopinfo&urlstr=http://item.taobao.com/item.htm?id=1&code=000123456789"));
        } else {
            QCOMPARE(seams.boxes.shown, QList<FakeMessageBoxes::Box>{NetworkBox});
            QVERIFY(!Controls(form).buyButton->isEnabled());
            QCOMPARE(service.requests().value(0), QByteArray());
        }
    }
};

QTEST_MAIN(TestTlsWindow)

#include "tst_tlswindow.moc"
