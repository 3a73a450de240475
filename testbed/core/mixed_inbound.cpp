/*
 * Accepts proxy clients on one listening port and joins them to loopback servers. The first byte
 * from a client picks SOCKS5 or HTTP; a stage machine then takes the handshake out of a buffer,
 * opens the upstream socket and, once that connects, copies bytes both ways. Qt socket signals
 * drive the session, so it needs a running event loop. The signal handlers also own the session,
 * which lasts until the client socket is destroyed.
 */
#include "core/mixed_inbound.h"

#include <QPointer>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>

#include <memory>

namespace standin_core {

// No name is looked up: apart from localhost, the host has to be a literal address. Brackets come
// off first, so [::1] is parsed as ::1.
bool isLoopbackTarget(const QString& host) {
    QString h = host;
    if (h.startsWith('[') && h.endsWith(']')) h = h.mid(1, h.size() - 2);
    if (h.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(h) && address.isLoopback();
}

namespace {

// One client connection: reads the proxy handshake, then pipes bytes both ways.
class Session : public std::enable_shared_from_this<Session> {
public:
    explicit Session(QTcpSocket* client) : m_client(client) {}

    // The handlers' copies of self keep the session alive, so a shared_ptr must already hold it
    // when this runs. With m_client as their context they go when that socket is destroyed, and
    // the session goes with them.
    void begin() {
        auto self = shared_from_this();
        QObject::connect(m_client, &QTcpSocket::readyRead, m_client, [self] { self->onClientData(); });
        QObject::connect(m_client, &QTcpSocket::disconnected, m_client, [self] {
            self->finish();
            if (self->m_client) self->m_client->deleteLater();
        });
        // Bytes that came before readyRead was connected may raise no further signal, so read them
        // now.
        onClientData();
    }

private:
    enum class Stage { start, socksGreeting, socksRequest, httpHead, connecting, piping, done };

    void onClientData() {
        if (!m_client) return;
        m_buffer += m_client->readAll();
        // One read can hold several handshake steps, for example a SOCKS greeting and request
        // together, so step runs until neither the stage nor the buffer size changes. Connecting
        // stops the loop early, and what is left waits in the buffer for the upstream.
        for (;;) {
            const Stage before = m_stage;
            const qsizetype sizeBefore = m_buffer.size();
            step();
            if (m_stage == before && m_buffer.size() == sizeBefore) break;
            if (m_stage == Stage::done || m_stage == Stage::connecting) break;
        }
    }

    void step() {
        switch (m_stage) {
        case Stage::start:
            if (m_buffer.isEmpty()) return;
            m_stage = static_cast<unsigned char>(m_buffer[0]) == 0x05 ? Stage::socksGreeting : Stage::httpHead;
            return;
        case Stage::socksGreeting: {
            if (m_buffer.size() < 2) return;
            const int n = static_cast<unsigned char>(m_buffer[1]);
            if (m_buffer.size() < 2 + n) return;
            m_buffer.remove(0, 2 + n);
            m_client->write(QByteArray("\x05\x00", 2));
            m_stage = Stage::socksRequest;
            return;
        }
        case Stage::socksRequest: {
            // Five bytes reach as far as m_buffer[4], the length byte of a name. The full size is
            // then offset + addrLen + 2: 10 bytes for IPv4, 22 for IPv6 and 5 + 9 + 2 = 16 for
            // localhost.
            if (m_buffer.size() < 5) return;
            const auto cmd = static_cast<unsigned char>(m_buffer[1]);
            const auto atyp = static_cast<unsigned char>(m_buffer[3]);
            qsizetype addrLen = 0;
            qsizetype offset = 4;
            if (atyp == 1) addrLen = 4;
            else if (atyp == 4) addrLen = 16;
            else if (atyp == 3) {
                addrLen = static_cast<unsigned char>(m_buffer[4]);
                offset = 5;
            } else return socksFail(0x08);
            if (m_buffer.size() < offset + addrLen + 2) return;
            QString host;
            const QByteArray raw = m_buffer.mid(offset, addrLen);
            if (atyp == 1) {
                host = QHostAddress(qFromBigEndian<quint32>(raw.constData())).toString();
            } else if (atyp == 4) {
                host = QHostAddress(reinterpret_cast<const quint8*>(raw.constData())).toString();
            } else {
                host = QString::fromUtf8(raw);
            }
            // p points into m_buffer, so the port has to be read before the remove below. It is
            // big-endian: 1F 90 gives 8080.
            const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.constData() + offset + addrLen);
            const quint16 port = static_cast<quint16>((p[0] << 8) | p[1]);
            m_buffer.remove(0, offset + addrLen + 2);
            if (cmd != 1) return socksFail(0x07);
            if (!isLoopbackTarget(host)) return socksFail(0x02);
            m_socks = true;
            connectUpstream(host, port);
            return;
        }
        case Stage::httpHead: {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > 64 * 1024) httpFail("431 Request Header Fields Too Large");
                return;
            }
            const qsizetype lineEnd = m_buffer.indexOf("\r\n");
            const QList<QByteArray> parts = m_buffer.left(lineEnd).split(' ');
            if (parts.size() != 3) return httpFail("400 Bad Request");
            const QByteArray method = parts[0];
            if (method == "CONNECT") {
                const QByteArray authority = parts[1];
                const qsizetype colon = authority.lastIndexOf(':');
                const QString host = QString::fromUtf8(authority.left(colon));
                const quint16 port = authority.mid(colon + 1).toUShort();
                m_buffer.remove(0, end + 4);
                // A missing colon gives -1 and an empty host 0, while toUShort gives 0 for text
                // that is no number or is above 65535.
                if (colon <= 0 || port == 0) return httpFail("400 Bad Request");
                if (!isLoopbackTarget(host)) return httpFail("403 Forbidden");
                m_connectTunnel = true;
                connectUpstream(host, port);
                return;
            }
            const QUrl url(QString::fromUtf8(parts[1]));
            if (!url.isValid() || url.scheme() != QStringLiteral("http") || url.host().isEmpty())
                return httpFail("400 Bad Request");
            if (!isLoopbackTarget(url.host())) return httpFail("403 Forbidden");
            // Absolute form to origin form; the rest of the head and any body go on unchanged.
            QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
            if (target.isEmpty()) target = "/";
            if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
            // A GET with path /a and query b=1 becomes GET /a?b=1 HTTP/1.1. The result goes back
            // into m_buffer and is sent once the upstream connects. Neither reply flag is set, so
            // no proxy reply comes before the server's answer.
            QByteArray rewritten = method + ' ' + target + ' ' + parts[2];
            QByteArray rest = m_buffer.mid(lineEnd);
            rest.replace("\r\nProxy-Connection:", "\r\nX-Proxy-Connection:");
            m_buffer = rewritten + rest;
            connectUpstream(url.host(), static_cast<quint16>(url.port(80)));
            return;
        }
        case Stage::piping:
            if (m_upstream && !m_buffer.isEmpty()) {
                m_upstream->write(m_buffer);
                m_buffer.clear();
            }
            return;
        case Stage::connecting:
        case Stage::done: return;
        }
    }

    // The stage changes before the socket is opened, so client data that arrives meanwhile is only
    // buffered. The upstream socket is a child of the client socket and is destroyed with it.
    void connectUpstream(const QString& host, quint16 port) {
        m_stage = Stage::connecting;
        m_upstream = new QTcpSocket(m_client);
        auto self = shared_from_this();
        QObject::connect(m_upstream, &QTcpSocket::connected, m_client, [self] {
            if (self->m_socks) {
                self->m_client->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
            } else if (self->m_connectTunnel) {
                self->m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            }
            // The proxy's reply has to be written before any server bytes are. step then sends
            // what was buffered while connecting, since readyRead does not fire again for bytes
            // already read.
            self->m_stage = Stage::piping;
            self->step();
        });
        QObject::connect(m_upstream, &QTcpSocket::readyRead, m_client, [self] {
            if (self->m_client && self->m_upstream) self->m_client->write(self->m_upstream->readAll());
        });
        QObject::connect(m_upstream, &QTcpSocket::errorOccurred, m_client, [self](QAbstractSocket::SocketError) {
            if (self->m_stage == Stage::connecting) {
                if (self->m_socks) return self->socksFail(0x05);
                return self->httpFail("502 Bad Gateway");
            }
            self->finish();
        });
        QObject::connect(m_upstream, &QTcpSocket::disconnected, m_client, [self] { self->finish(); });
        const QString target =
            host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 ? QStringLiteral("127.0.0.1") : host;
        m_upstream->connectToHost(target, port);
    }

    void socksFail(char code) {
        // The second byte is the SOCKS5 reply code: 0x02 not allowed, 0x05 refused, 0x07
        // unsupported command, 0x08 unsupported address type. The address and port stay zero.
        const char reply[10] = {0x05, code, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
        m_client->write(reply, sizeof reply);
        finish();
    }

    void httpFail(const QByteArray& status) {
        m_client->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        finish();
    }

    void finish() {
        // disconnectFromHost can bring the disconnected signal back into this method, and an
        // upstream close can raise both an error and disconnected, so only the first call acts.
        if (m_stage == Stage::done) return;
        m_stage = Stage::done;
        // Pass on the server's last bytes before closing, or the end of its answer could be lost.
        if (m_upstream && m_client && m_upstream->bytesAvailable() > 0) m_client->write(m_upstream->readAll());
        if (m_upstream) m_upstream->disconnectFromHost();
        if (m_client) {
            // Deleting at once would drop a reply still in the send buffer.
            if (m_client->state() == QAbstractSocket::UnconnectedState) m_client->deleteLater();
            else m_client->disconnectFromHost();
        }
    }

    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_upstream;
    QByteArray m_buffer;
    Stage m_stage = Stage::start;
    bool m_socks = false;
    bool m_connectTunnel = false;
};

}  // namespace

MixedInbound::MixedInbound() {
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        // One signal may stand for several waiting connections, so take them until none is left.
        // The shared_ptr made here is temporary; begin passes ownership to the signal handlers.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            std::make_shared<Session>(socket)->begin();
        }
    });
}

bool MixedInbound::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (m_server.listen(address, port)) return true;
    if (error) *error = m_server.errorString();
    return false;
}

}  // namespace standin_core
