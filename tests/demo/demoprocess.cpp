#include "demoprocess.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QList>
#include <QRegularExpression>
#include <sqlite3.h>

namespace pelorin {

// A false return after the launch keeps m_process, so running() can still be true and stop() still
// ends the child.
bool DemoProcess::start(const QString &dataDir, const QStringList &options, const QString &logFile)
{
    m_process = std::make_unique<QProcess>();
    if (logFile.isEmpty())
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);  // its log, for failures
    else
        m_process->setStandardErrorFile(logFile);
    m_process->start(QStringLiteral(PELORIN_DEMO_SERVICE_BINARY),
                     QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                 QStringLiteral("--data"), dataDir} + options);
    if (!m_process->waitForStarted(10000))
        return false;
    const QDeadlineTimer deadline(30000);
    // Waiting in 100 ms slices lets a child that exits early end the loop at once instead of after
    // 30 s.
    while (!m_process->canReadLine() && m_process->state() == QProcess::Running
           && !deadline.hasExpired())
        m_process->waitForReadyRead(100);
    const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
    static const QRegularExpression pattern(
        QStringLiteral("^pelorin-demo-service listening on 127\\.0\\.0\\.1:(\\d+)$"));
    const auto match = pattern.match(line);
    if (!match.hasMatch()) {
        qWarning() << "unexpected first line:" << line;
        return false;
    }
    // toUShort gives 0 for a number that does not fit, such as 70000, and 0 counts as failure.
    m_port = match.captured(1).toUShort();
    return m_port != 0;
}

// Also false when nothing is running. A child still alive after 15 s is killed, and the last wait
// collects it before the QProcess is destroyed.
bool DemoProcess::stop()
{
    if (!running())
        return false;
    m_process->terminate();
    const bool ok = m_process->waitForFinished(15000)
                    && m_process->exitStatus() == QProcess::NormalExit
                    && m_process->exitCode() == 0;
    if (!ok)
        m_process->kill();
    m_process->waitForFinished(5000);
    m_process.reset();
    return ok;
}

bool DemoProcess::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QByteArray DumpDatabase(const QString &file)
{
    sqlite3 *db = nullptr;
    QByteArray out;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, and it has to be closed as well.
        sqlite3_close(db);
        return "cannot open " + file.toUtf8();
    }
    QList<QByteArray> tables;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
                       &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        tables << reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    for (const QByteArray &table : tables) {
        out += "== " + table + "\n";
        const QByteArray query = "SELECT * FROM \"" + table + "\" ORDER BY rowid";
        // A failed prepare sets s to null, so skipping finalize here leaks nothing.
        if (sqlite3_prepare_v2(db, query.constData(), -1, &s, nullptr) != SQLITE_OK) {
            out += "cannot read\n";
            continue;
        }
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const auto *data = static_cast<const char *>(sqlite3_column_blob(s, c));
                // NULL and empty values both give zero bytes and look the same in the dump.
                const QByteArray bytes(data, sqlite3_column_bytes(s, c));
                out += sqlite3_column_type(s, c) == SQLITE_BLOB ? "x" + bytes.toHex() : bytes;
                out += '\t';
            }
            out += '\n';
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

QByteArray ReadUntilClosed(QTcpSocket &socket)
{
    QByteArray response;
    const QDeadlineTimer deadline(15000);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        response += socket.readAll();
    }
    // Picks up bytes that arrived together with the close, after the loop's last read.
    return response + socket.readAll();
}

// The request should make the service close the connection, or the read lasts the full 15 s.
// StatusOf turns "no connection" into -1.
QByteArray RawExchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return "no connection";
    socket.write(request);
    return ReadUntilClosed(socket);
}

int StatusOf(const QByteArray &response)
{
    const QList<QByteArray> parts = response.left(response.indexOf("\r\n")).split(' ');
    return parts.size() >= 2 && parts[0].startsWith("HTTP/1.") ? parts[1].toInt() : -1;
}

QByteArray BodyOf(const QByteArray &response)
{
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}

}  // namespace pelorin
