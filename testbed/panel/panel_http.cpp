// The simulator's HTTP side: reading requests off the socket, staging the faults, writing
// the replies.
#include "panel/panel_simulator.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace testbed {

namespace {

// Limits the whole buffered request, headers and body together, to 4,194,304 bytes.
constexpr qsizetype kMaxRequestBytes = 4 * 1024 * 1024;

}  // namespace

void PanelSimulator::onConnection() {
    // One signal may stand for several waiting connections, so the queue is drained. While the
    // panel is set unreachable, each is accepted and dropped at once without a reply.
    while (auto* socket = m_server->nextPendingConnection()) {
        if (!m_reachable) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // Cleanup for every accepted socket runs here, whichever side closes. deleteLater is
        // needed because the socket is still emitting this signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// Runs for each chunk that arrives and returns early until the headers and then the full body are
// there; the bytes wait in m_buffers between calls.
void PanelSimulator::onReadable(QTcpSocket* socket) {
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end()) return;
    QByteArray& buf = *it;
    buf += socket->readAll();
    if (buf.size() > kMaxRequestBytes) {
        // Aborting emits disconnected, which removes the entry buf refers to, so the method must
        // return without touching it again.
        socket->abort();
        return;
    }
    const qsizetype headerEnd = buf.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;

    const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 2) {
        socket->abort();
        return;
    }
    PanelRequest request;
    request.method = QString::fromLatin1(requestLine[0]).toUpper();
    // Names are stored in lower case, so lookups must use lower case too. Lines without a colon,
    // or with nothing before it, are skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's "\r\n\r\n": with headers ending at 100 and a length of 20, 124
    // bytes are needed.
    if (buf.size() < headerEnd + 4 + length) return;
    request.body = buf.mid(headerEnd + 4, length);
    buf.clear();

    const QUrl url(QString::fromLatin1(requestLine[1]));
    request.path = url.path(QUrl::FullyDecoded);
    // The query stays encoded here so that a "%26" inside a value is not taken for a separator.
    request.query = QUrlQuery(url.query(QUrl::FullyEncoded));
    dispatch(socket, std::move(request));
}

void PanelSimulator::dispatch(QTcpSocket* socket, PanelRequest request) {
    // Logged before the fault is looked up, so refused and broken requests show in the log as
    // well.
    m_log.push_back(request);
    const QPointer<QTcpSocket> guard(socket);
    const bool head = request.method == QLatin1String("HEAD");

    std::optional<PanelFault> fault;
    auto fit = m_faults.find(request.path);
    if (fit != m_faults.end()) {
        // Copied first, because the entry may be erased on the next line. A count of 2 applies
        // twice and goes with the second use; a count of 0 stays in place.
        fault = *fit;
        if (fit->remaining > 0 && --fit->remaining == 0) m_faults.erase(fit);
    }
    if (!fault) {
        send(socket, route(request), false, head);
        return;
    }
    PanelContext ctx(*this, request);
    switch (fault->kind) {
    case PanelFault::Kind::delay:
        // The route runs after the wait, so it sees the state of that moment. The socket may be
        // gone by then, which the guard detects.
        QTimer::singleShot(fault->delayMs, this, [this, guard, request, head]() mutable {
            if (guard && guard->state() == QAbstractSocket::ConnectedState) send(guard, route(request), false, head);
        });
        return;
    case PanelFault::Kind::refuse: socket->abort(); return;
    // The request is still carried out; only its reply is cut.
    case PanelFault::Kind::closeMidReply: send(socket, route(request), true); return;
    case PanelFault::Kind::nonJson:
        send(socket, PanelReply::text(200, "<html><body>502 Bad Gateway</body></html>", "text/html"));
        return;
    case PanelFault::Kind::status:
        send(socket, ctx.errorBody(fault->status, fault->message, fault->errors), false, head);
        return;
    case PanelFault::Kind::reply: send(socket, fault->staged, false, head); return;
    case PanelFault::Kind::drip: {
        const QByteArray bytes = httpBytes(route(request), false, head);
        auto* timer = new QTimer(socket);
        // The position is shared between ticks. One byte goes out per tick, so 200 bytes at 50 ms
        // take about 10 seconds, and the tick after the last byte closes the connection.
        auto written = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, bytes, written] {
            if (*written >= bytes.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(bytes.mid((*written)++, 1));
        });
        timer->start(fault->delayMs);
        return;
    }
    }
}

void PanelSimulator::send(QTcpSocket* socket, const PanelReply& reply, bool cutHalfway, bool headOnly) {
    if (!socket) return;
    socket->write(httpBytes(reply, cutHalfway, headOnly));
    if (cutHalfway) {
        // abort() throws away unsent data, so the half reply is pushed out first. The normal path
        // uses disconnectFromHost(), which lets pending bytes go out before closing.
        socket->flush();
        socket->abort();
        return;
    }
    socket->disconnectFromHost();
}

}  // namespace testbed
