#include "testpki.h"

#include <QFile>
#include <QProcess>

namespace pelorin {

namespace {
// Uses openssl's subjectAltName syntax. The address needs an IP entry of its own, as clients match
// an address literal against IP entries and not DNS ones.
const QString kNames = QStringLiteral("DNS:rebate.example.test,DNS:localhost,IP:127.0.0.1");
// Shared by CAs and servers. -nodes leaves the key unencrypted, so openssl does not stop to ask
// for a passphrase.
const QStringList kNewKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes")};
}  // namespace

bool TestPki::create()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // && stops at the first failure, which keeps that step's m_error. Serials 1, 3 and 4 belong to
    // "ca" and 2 to "other-ca", so no issuer gives out a serial twice.
    return makeCa(QStringLiteral("ca"), QStringLiteral("Pelorin Test CA"))
           && makeCa(QStringLiteral("other-ca"), QStringLiteral("Pelorin Other CA"))
           && makeServer(QStringLiteral("trusted"), QStringLiteral("ca"), kNames, 2, 1)
           && makeServer(QStringLiteral("other-ca-server"), QStringLiteral("other-ca"), kNames, 2, 2)
           // A negative validity puts notAfter a day before notBefore (now): expired yesterday.
           && makeServer(QStringLiteral("expired"), QStringLiteral("ca"), kNames, -1, 3)
           && makeServer(QStringLiteral("other-host"), QStringLiteral("ca"),
                         QStringLiteral("DNS:other.example.test"), 2, 4);
}

QString TestPki::caFile() const
{
    return path(QStringLiteral("ca.pem"));
}

TestPki::Server TestPki::server(Kind kind) const
{
    // Indexed by Kind, so the order must follow the enum: Expired is 2 and gives expired.pem and
    // expired.key.
    const char *const names[] = {"trusted", "other-ca-server", "expired", "other-host"};
    const QString name = QString::fromLatin1(names[kind]);
    return {path(name + QStringLiteral(".pem")), path(name + QStringLiteral(".key"))};
}

bool TestPki::openssl(const QStringList &arguments)
{
    QProcess process;
    // openssl reports errors on stderr; merging the channels lets readAll() below put them into
    // m_error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(30000)) {
        m_error = QStringLiteral("cannot run openssl: ") + process.errorString();
        return false;
    }
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        m_error = QStringLiteral("openssl took too long: ") + arguments.join(u' ');
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.join(u' '), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool TestPki::makeCa(const QString &name, const QString &commonName)
{
    return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kNewKey
                   + QStringList{QStringLiteral("-keyout"), path(name + QStringLiteral(".key")),
                                 QStringLiteral("-out"), path(name + QStringLiteral(".pem")),
                                 QStringLiteral("-days"), QStringLiteral("2"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName});
}

bool TestPki::makeServer(const QString &name, const QString &ca, const QString &altNames, int days, int serial)
{
    QFile extensions(path(name + QStringLiteral(".ext")));
    if (!extensions.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write ") + extensions.fileName();
        return false;
    }
    extensions.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + altNames.toLatin1()
                     + "\n");
    // Flushes the buffered text to disk before openssl opens the file by name.
    extensions.close();
    const QString csr = path(name + QStringLiteral(".csr"));
    // The first call writes the key and a signing request, the second has the CA sign it. The
    // extensions go in at signing, since x509 -req does not take them from the request by default.
    // The common name is only the file stem; the host names are in altNames.
    return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + kNewKey
                   + QStringList{QStringLiteral("-keyout"), path(name + QStringLiteral(".key")),
                                 QStringLiteral("-out"), csr,
                                 QStringLiteral("-subj"), QStringLiteral("/CN=") + name})
           && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
                       QStringLiteral("-CA"), path(ca + QStringLiteral(".pem")),
                       QStringLiteral("-CAkey"), path(ca + QStringLiteral(".key")),
                       QStringLiteral("-set_serial"), QString::number(serial),
                       QStringLiteral("-days"), QString::number(days),
                       QStringLiteral("-extfile"), extensions.fileName(),
                       QStringLiteral("-out"), path(name + QStringLiteral(".pem"))});
}

}  // namespace pelorin
