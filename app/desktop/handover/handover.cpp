#include "desktop/handover/handover.h"

#include "desktop/handover/handover_platform.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStringDecoder>
#include <QTimer>
#include <memory>

namespace pelorin {

namespace {

const QByteArray Magic = QByteArrayLiteral("pelorin-open\n");
const QByteArray Acknowledgement = QByteArrayLiteral("ok\n");
constexpr int ConnectTimeoutMs = 2000;

}  // namespace

HandOver::HandOver(QString serverName, HandOverLimits limits, QObject *parent)
    : QObject(parent), m_name(std::move(serverName)), m_limits(limits)
{
}

HandOver::~HandOver() = default;

QString HandOver::SessionServerName(QString *whyNone)
{
    const QByteArray user = CurrentUserKey();
    // The display tells one desktop session from another; the hash keeps the name short
    // enough for a socket path whatever the variables hold.
    const QByteArray session =
        user + '\n' + qgetenv("DISPLAY") + '\n' + qgetenv("WAYLAND_DISPLAY");
    const QString name = QStringLiteral("pelorin-") + QString::fromLatin1(user) + QLatin1Char('-') +
                         QString::fromLatin1(QCryptographicHash::hash(session, QCryptographicHash::Sha256)
                                                 .toHex()
                                                 .left(16));
    // Never a bare name or a folder that others can write: another user could listen there
    // first, or hold the lock.
    QString why;
    const QString folder = PrivateRuntimeFolder(why);
    if (whyNone)
        *whyNone = why;
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

QByteArray HandOver::Message(const QString &address, const QString &activationToken)
{
    return Magic + address.toUtf8() + '\0' + activationToken.toUtf8() + '\0';
}

HandOver::Reading HandOver::ReadMessage(const QByteArray &received, qsizetype maxBytes)
{
    const qsizetype addressEnd = received.indexOf('\0');
    const qsizetype end = addressEnd < 0 ? -1 : received.indexOf('\0', addressEnd + 1);
    if (end < 0)
        return {received.size() < maxBytes ? Reading::Kind::Incomplete : Reading::Kind::Bad, {}, {}};
    if (end + 1 > maxBytes || !received.startsWith(Magic))
        return {Reading::Kind::Bad, {}, {}};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QByteArrayView message(received);
    const QString address = utf8.decode(message.sliced(Magic.size(), addressEnd - Magic.size()));
    const QString token = utf8.decode(message.sliced(addressEnd + 1, end - addressEnd - 1));
    if (utf8.hasError())
        return {Reading::Kind::Bad, {}, {}};
    return {Reading::Kind::Address, address, token};
}

HandOver::Outcome HandOver::start(const QString &address, const QString &activationToken)
{
    m_error.clear();
    m_taken = false;
    if (m_name.isEmpty()) {
        m_error = QStringLiteral("there is no folder private to this user to listen in");
        return Outcome::Alone;
    }
    // Starts that race each other take turns here: whichever comes first listens before the
    // next one looks, so the next one finds it. A lock left by a program that crashed is
    // taken over (its process is gone).
    QLockFile lock(m_name + QStringLiteral(".lock"));
    if (!lock.tryLock(m_limits.replyTimeoutMs) && lock.error() == QLockFile::LockFailedError) {
        m_error = QStringLiteral("another start of Pelorin did not finish in time");
        return Outcome::Failed;
    }
    // Without a lock (a folder that cannot be written) the turns are not guaranteed, but the
    // program still starts.
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return listen();
    if (!PeerIsSameUser(socket.socketDescriptor(), true)) {
        // Not this user's program: it gets nothing, and this start keeps its address.
        m_error = QStringLiteral("the program listening at %1 runs as another user").arg(m_name);
        m_taken = true;
        return Outcome::Alone;
    }
    return handTo(socket, address, activationToken);
}

QString HandOver::TakenText()
{
    return QStringLiteral("另一个用户的程序占用了 Pelorin 的启动通道。本窗口照常使用，但再次启动 Pelorin 时"
                          "（例如打开商品链接）不会转到本窗口。");
}

HandOver::Outcome HandOver::handTo(QLocalSocket &socket, const QString &address,
                                   const QString &activationToken)
{
    QByteArray message = Message(address, activationToken);
    if (message.size() > m_limits.maxMessageBytes || activationToken.contains(QChar(0)))
        message = Message(address);  // the window still comes forward where the desktop lets it
    if (message.size() > m_limits.maxMessageBytes || address.contains(QChar(0))) {
        m_error = QStringLiteral("the address is too long to hand to the running Pelorin");
        return Outcome::Failed;
    }
    const QDeadlineTimer deadline(m_limits.replyTimeoutMs);
    socket.write(message);
    while (socket.bytesToWrite() > 0 && !deadline.hasExpired())
        socket.waitForBytesWritten(int(deadline.remainingTime()));
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() < 64 && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        reply += socket.read(64);
    }
    if (reply == Acknowledgement)
        return Outcome::HandedOver;
    m_error = QStringLiteral("Pelorin is running but did not answer");
    return Outcome::Failed;
}

HandOver::Outcome HandOver::listen()
{
    // The connections being read, and one more that waits for the next start.
    auto server = ListenPrivately(m_name, m_limits.maxConnections + 1, this, m_error, m_taken);
    if (!server)
        return Outcome::Alone;
    m_server = server.release();
    connect(m_server, &QLocalServer::newConnection, this, &HandOver::acceptConnections);
    return Outcome::Listening;
}

void HandOver::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Too many at once, or another user's process (reached through a folder the user
        // opened up, say): closed unread.
        if (m_open >= m_limits.maxConnections || !PeerIsSameUser(socket->socketDescriptor(), false)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_open;
        connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        timer->start(m_limits.readTimeoutMs);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, timer, buffer] {
            if (!timer->isActive())
                return;  // answered already
            *buffer += socket->read(m_limits.maxMessageBytes + 1 - buffer->size());
            const Reading reading = ReadMessage(*buffer, m_limits.maxMessageBytes);
            if (reading.kind == Reading::Kind::Incomplete)
                return;  // more to come
            if (reading.kind == Reading::Kind::Bad) {
                timer->stop();
                socket->abort();
                socket->deleteLater();
                return;
            }
            const QString address = reading.address, token = reading.activationToken;
            timer->stop();
            socket->write(Acknowledgement);
            socket->disconnectFromServer();
            // Delivered from the event loop: what the window does with it may open a modal box,
            // which must not run inside this socket's signal.
            QMetaObject::invokeMethod(
                this, [this, address, token] { emit received(address, token); },
                Qt::QueuedConnection);
        });
    }
}

}  // namespace pelorin
