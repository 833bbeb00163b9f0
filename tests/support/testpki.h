#pragma once

// TestPki: certificates for TLS tests, made with the openssl command in a private temporary
// folder that lives as long as the object.
//
//     TestPki pki;
//     QVERIFY2(pki.create(), qPrintable(pki.error()));
//     const TestPki::Server files = pki.server(TestPki::Trusted);
//     server.startTls(files.chain, files.key);
//     options.caFile = pki.caFile().toLocal8Bit();
//
// Every server certificate except OtherHost names rebate.example.test, localhost and
// 127.0.0.1. Keys are EC P-256, which openssl makes in milliseconds.

#include <QMetaType>
#include <QString>
#include <QTemporaryDir>

namespace pelorin {

class TestPki
{
public:
    struct Server
    {
        QString chain;  // PEM certificate
        QString key;    // PEM private key
    };
    enum Kind {
        Trusted,    // signed by the test CA, valid now
        OtherCa,    // signed by another CA, valid now
        Expired,    // signed by the test CA, expired since yesterday
        OtherHost,  // signed by the test CA, valid now, for other.example.test only
    };

    // Makes the two CAs and the four server certificates. False, with error(), when the
    // openssl command is missing, fails or takes longer than 30 seconds for one step.
    bool create();
    QString error() const { return m_error; }

    QString caFile() const;  // the test CA, the one a client is told to trust
    Server server(Kind kind) const;

private:
    bool openssl(const QStringList &arguments);
    bool makeCa(const QString &name, const QString &commonName);
    bool makeServer(const QString &name, const QString &ca, const QString &altNames, int days, int serial);
    QString path(const QString &file) const { return m_dir.filePath(file); }

    QTemporaryDir m_dir;
    QString m_error;
};

}  // namespace pelorin

Q_DECLARE_METATYPE(pelorin::TestPki::Kind)  // usable in QTest data tables
