#pragma once

#include "common/window_handover.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One window per user session. The first start listens on a local socket whose name is private
// to the user; a later start connects to it, hands over its tab and files and ends. A socket
// left behind by a window that was killed is taken over.
class SingleWindow : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        HandedOver,  // a window that is open took the message: this start ends
        Listening,   // this start is the window; later starts reach it
        Alone,       // no socket could be made: the window opens without one
    };

    explicit SingleWindow(QObject *parent = nullptr);
    ~SingleWindow() override;

    // The socket's name: a path in the user's runtime folder on Unix, a name with the user's
    // name in it on Windows, whose pipes are global.
    static QString socket_name();

    // Hands message to the open window, or else listens. Starts that come together take turns
    // under a lock file beside the socket, so exactly one of them listens and the others hand
    // over to it: without the turns, two could each find no window and each remove the
    // other's fresh socket. Blocks for as long as that takes.
    Claim claim(const window_handover::Message &message);

signals:
    // A later start handed over message.
    void received(const window_handover::Message &message);

private:
    enum class Sent { Taken, NoWindow, Lost };
    Sent send(const window_handover::Message &message);
    void on_new_connection();
    void on_ready_read(QLocalSocket *socket);

    QLocalServer *m_server;
};
