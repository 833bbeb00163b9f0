#pragma once
// One window per shopper. The first start of the program on a display listens on a local
// socket private to the user; a later start on the same display hands its item address (or
// nothing, to bring the window forward) to that program and ends without touching the
// settings, so two windows never overwrite each other's installation code. Both ends make
// sure that the process at the other end runs as the same user before a message passes.
//
// Message, client to server: "pelorin-open\n", the address in UTF-8, a NUL byte, the start's
// activation token in UTF-8 (empty without one), a NUL byte. Reply: "ok\n". The token lets the
// running window come forward where the desktop gives the focus only for one (xdg-activation
// on Wayland); an older program, which reads up to the first NUL, still takes the address.
// Anything else that arrives on the socket (too long, too slow, not that shape, not UTF-8) is
// dropped and its connection closed; the program goes on.
#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace pelorin {

struct HandOverLimits {
    qsizetype maxMessageBytes = 64 * 1024;  // a longer message is dropped unread
    int readTimeoutMs = 5000;               // a message not complete by then is dropped
    int maxConnections = 8;                 // connections read at once; more are closed at once
    int replyTimeoutMs = 10000;             // how long a start waits for the running program
};

class HandOver final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Listening,   // no program was running: this one is it now, and receives hand-overs
        HandedOver,  // the running program took the address; this start should end (status 0)
        Failed,      // a program runs but did not take the address: errorText() says why
        Alone,       // none runs and this one cannot listen (errorText()): it runs on its own
    };

    // `serverName`: SessionServerName() in the program; tests use a private one. A lock file
    // beside it (serverName + ".lock") makes starts that race each other take turns. An empty
    // name: there is no place to listen in, and a start runs on its own.
    explicit HandOver(QString serverName, HandOverLimits limits = {}, QObject *parent = nullptr);
    ~HandOver() override;

    // Hands `address` and the token the desktop gave this start (ActivationTokenOfStart() in
    // placement.h; empty: none) to the program that runs already, or becomes the running
    // program. A token that would make the message too long is left out.
    Outcome start(const QString &address, const QString &activationToken = {});
    QString errorText() const { return m_error; }
    // After Alone: another user's program listens on the name, or holds it, so later starts
    // cannot reach this one. The shopper is told with TakenText().
    bool takenByOtherUser() const { return m_taken; }
    static QString TakenText();

    // The message that hands `address` (and `activationToken`) over.
    static QByteArray Message(const QString &address, const QString &activationToken = {});

    // Reads what arrived so far on a connection: a whole message of at most `maxBytes` bytes
    // gives its address and token; Incomplete waits for more; anything else is Bad.
    struct Reading {
        enum class Kind { Incomplete, Address, Bad };
        Kind kind = Kind::Incomplete;
        QString address;
        QString activationToken;
    };
    static Reading ReadMessage(const QByteArray &received, qsizetype maxBytes);

    // The socket name of this user (CurrentUserKey() in handover_platform.h) on this display,
    // in a folder that only this user can reach: the session's runtime folder, or else one in
    // the user's cache folder (Windows: the name of a named pipe; the profile folder holds the
    // lock file). Empty when neither will do; `whyNone` then says why.
    static QString SessionServerName(QString *whyNone = nullptr);

signals:
    // Another start handed over `address` (empty: it only asks for the window) and the token
    // its desktop gave it to bring the window forward with (empty: none).
    void received(const QString &address, const QString &activationToken);

private:
    Outcome handTo(QLocalSocket &socket, const QString &address, const QString &activationToken);
    Outcome listen();
    void acceptConnections();

    QString m_name;
    HandOverLimits m_limits;
    QLocalServer *m_server = nullptr;
    int m_open = 0;  // connections being read
    QString m_error;
    bool m_taken = false;
};

}  // namespace pelorin
