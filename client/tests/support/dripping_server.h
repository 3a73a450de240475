#pragma once
// A loopback HTTP server that answers every request with a head announcing 200 bytes and
// then one byte of body every 100 ms: it keeps a connection busy for 20 s without finishing,
// so only a limit on the whole exchange ends the wait.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace test_support {

class DrippingServer {
public:
    DrippingServer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                if (socket->property("dripping").toBool()) return;
                socket->setProperty("dripping", true);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n");
                auto* timer = new QTimer(socket);
                QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
                timer->start(100);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    quint16 port() const { return server.serverPort(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port()); }

    QTcpServer server;
};

}  // namespace test_support
