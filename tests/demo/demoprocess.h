#pragma once
// Running the demo service as a child process for tests, and looking at it from outside: raw
// socket exchanges and a dump of its database.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <memory>

namespace pelorin {

class DemoProcess {
public:
    // Starts the service on an ephemeral port with `dataDir` as its data folder (and any further
    // options) and reads the port from its first stdout line. False when it did not start or
    // said something else. Its log (stderr) goes to `logFile` when given, else to the test's.
    bool start(const QString &dataDir, const QStringList &options = {},
               const QString &logFile = {});
    // SIGTERM; true when the service then exited normally with code 0.
    bool stop();
    bool running() const;
    quint16 port() const { return m_port; }

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

// Every table of the SQLite database as text, rows in rowid order, blobs as "x" + hex.
QByteArray DumpDatabase(const QString &file);

// Reads until the peer closes (or 15 s pass) and returns what arrived.
QByteArray ReadUntilClosed(QTcpSocket &socket);

// One request over a fresh connection; everything the service sent until it closed.
QByteArray RawExchange(quint16 port, const QByteArray &request);

// The status code of a raw response, -1 when it has no HTTP status line.
int StatusOf(const QByteArray &response);

// The body of a raw response (all after the head), empty when it has no complete head.
QByteArray BodyOf(const QByteArray &response);

}  // namespace pelorin
