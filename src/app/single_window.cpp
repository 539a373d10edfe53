#include "app/single_window.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// The byte the window answers with once it holds a message.
constexpr char TAKEN = '\x01';
constexpr int CONNECT_MS = 2000;
// A window that is busy (scanning a big folder) answers when it is done: the bytes wait in the
// socket meanwhile, so a start that hears nothing for this long ends all the same.
constexpr int ANSWER_MS = 30000;
constexpr int TURN_MS = 10000;

QString lock_path()
{
#ifdef Q_OS_WIN
    return QDir::tempPath() + u'/' + SingleWindow::socket_name() + u".lock"_s;
#else
    return SingleWindow::socket_name() + u".lock"_s;
#endif
}

} // namespace

SingleWindow::SingleWindow(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Twenty files chosen in a file manager that starts a program for each may come at once.
    m_server->setMaxPendingConnections(100);
    connect(m_server, &QLocalServer::newConnection, this, &SingleWindow::on_new_connection);
}

SingleWindow::~SingleWindow() = default;

QString SingleWindow::socket_name()
{
#ifdef Q_OS_WIN
    return u"ambrel-window-"_s + qEnvironmentVariable("USERNAME");
#else
    // The runtime folder is the user's alone (mode 0700), and a session's: another user's
    // window, or one of another login on a shared machine with its own runtime folder, is
    // never reached.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + u"/ambrel-window"_s;
#endif
}

SingleWindow::Claim SingleWindow::claim(const window_handover::Message &message)
{
    QLockFile turn(lock_path());
    // A lock left by a killed start is stale at once (its process is gone); one that cannot be
    // had in time does not keep the window from opening.
    turn.tryLock(TURN_MS);
    for (int attempt = 0; attempt < 3; ++attempt) {
        switch (send(message)) {
        case Sent::Taken:
            return Claim::HandedOver;
        case Sent::Lost:
            continue;  // the window closed while it was reached: look again
        case Sent::NoWindow:
            break;
        }
        // Nothing answers on the socket: a file there is one a killed window left.
        QLocalServer::removeServer(socket_name());
        return m_server->listen(socket_name()) ? Claim::Listening : Claim::Alone;
    }
    return Claim::Alone;
}

SingleWindow::Sent SingleWindow::send(const window_handover::Message &message)
{
    QLocalSocket socket;
    socket.connectToServer(socket_name());
    if (!socket.waitForConnected(CONNECT_MS))
        return Sent::NoWindow;
    socket.write(window_handover::encode(message));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(ANSWER_MS))
            return socket.state() == QLocalSocket::ConnectedState ? Sent::Taken : Sent::Lost;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(ANSWER_MS))
            return socket.state() == QLocalSocket::ConnectedState ? Sent::Taken : Sent::Lost;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == TAKEN ? Sent::Taken : Sent::Lost;
}

void SingleWindow::on_new_connection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { on_ready_read(socket); });
        if (socket->bytesAvailable() > 0)
            on_ready_read(socket);
    }
}

void SingleWindow::on_ready_read(QLocalSocket *socket)
{
    const window_handover::Decoded decoded = window_handover::decode(socket->peek(socket->bytesAvailable()));
    switch (decoded.status) {
    case window_handover::Status::Incomplete:
        return;
    case window_handover::Status::Malformed:
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    case window_handover::Status::Complete:
        break;
    }
    socket->disconnect(this);
    socket->skip(decoded.used);
    socket->putChar(TAKEN);
    socket->flush();
    socket->disconnectFromServer();
    emit received(decoded.message);
}
