#pragma once
// The stand-in's mixed inbound: an HTTP proxy (CONNECT and absolute-form requests) and SOCKS5
// on one port. It forwards only to loopback targets, so a test can never make it reach out.
#include <QHostAddress>
#include <QTcpServer>

namespace standin_core {

class MixedInbound {
public:
    MixedInbound();
    bool listen(const QHostAddress& address, quint16 port, QString* error);

private:
    QTcpServer m_server;
};

// True for the names and addresses the stand-in is willing to forward to.
bool isLoopbackTarget(const QString& host);

}  // namespace standin_core
