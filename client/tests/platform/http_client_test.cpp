// The HTTP client's reply limit against a raw loopback server that answers each path with
// canned bytes: an announced length, a body delimited by the connection's end, a gzip body.
#include "platform/http_client.h"
#include "support/dripping_server.h"
#include "support/task_wait.h"

#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Packs data in a single deflate call. This works because the buffer is sized from deflateBound,
// the most that zlib can produce for this input, so Z_FINISH never runs out of room.
QByteArray gzip(const QByteArray& data) {
    z_stream zs{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own format, as Content-Encoding: gzip requires.
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    // The buffer was allocated for the worst case; total_out is what was really written. It is
    // read before deflateEnd frees the stream's state.
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Answers one request per connection on the event loop of the thread that made it, so that loop
// has to run while a client waits. The handlers hold this, so the object must stay where it is.
// Replies are looked up on each request and can be filled in after construction.
class CannedServer {
public:
    CannedServer() {
        // Port 0 lets the system pick a free port, which base() then reads back.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // The second word of the request line is the path: "GET /fits HTTP/1.1" gives
                // "/fits". The replies are keyed with the leading slash for that reason, while the
                // client's paths go without it because base() ends in one.
                const QByteArray path = socket->readAll().split(' ').value(1);
                socket->write(replies.value(path, "HTTP/1.1 404 X\r\nContent-Length: 0\r\n\r\n"));
                // Qt closes the socket only after the written bytes have gone out. For a reply
                // without a length, this close is what marks the end of the body.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()); }

    QTcpServer server;
    QMap<QByteArray, QByteArray> replies;
};

TEST(HttpClient, RepliesPastTheLimitStopWithAClearError) {
    constexpr qint64 limit = 1000;
    const QByteArray fits(limit, 'a');
    // One byte past the limit, against the reply of exactly 1000 bytes that must pass: the limit
    // itself is still allowed.
    const QByteArray over(limit + 1, 'b');
    CannedServer server;
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    server.replies["/fits"] = head + "Content-Length: 1000\r\n\r\n" + fits;
    // Announces 50 MB but sends 13 bytes. Only the header can reveal the size here, so the client
    // has to refuse before it has read a body of that length.
    server.replies["/announced"] = head + "Content-Length: 50000000\r\n\r\nonly a little";
    server.replies["/streamed"] = head + "Connection: close\r\n\r\n" + over;
    // 20000 equal bytes pack into far fewer than 1000, so the announced length is within the
    // limit. The client has to count the unpacked bytes.
    server.replies["/gzip"] =
        head + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(gzip(QByteArray(20000, 'z')).size()) +
        "\r\n\r\n" + gzip(QByteArray(20000, 'z'));
    // Here both the status and the size are wrong. The size has to be reported.
    server.replies["/error-status"] = "HTTP/1.1 500 X\r\nContent-Length: 5000\r\n\r\n" + QByteArray(5000, 'e');

    http::ClientOptions options;
    options.baseUrl = server.base();
    options.responseType = http::ResponseType::plain;
    options.maxReplyBytes = limit;
    http::Client client(options);

    const http::Response ok = task_wait::run(client.get(QStringLiteral("fits")));
    EXPECT_EQ(ok.raw, fits);
    for (const char* path : {"announced", "streamed", "gzip", "error-status"}) {
        try {
            task_wait::run(client.get(QString::fromLatin1(path)));
            ADD_FAILURE() << path << " was read whole";
        } catch (const http::HttpError& e) {
            EXPECT_EQ(e.kind(), http::FailureKind::replyTooLarge) << path << ": " << e.what();
            // Only the start of the message is fixed, since the part in brackets may differ
            // between the four replies.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("reply larger than 1000 bytes ("))) << e.what();
        }
    }
}

// A body of megabytes, as a big subscription is: the event loop takes it a bounded piece at a
// time as it arrives and the pieces are joined off the loop, so no event copies the whole body.
TEST(HttpClient, ALargeBodyIsTakenInBoundedPiecesAndJoinedOffTheEventLoop) {
    QByteArray body;
    // Numbered lines make a lost, doubled or swapped piece show up in the comparison, which a body
    // of one repeated byte would hide.
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i) body += "line " + QByteArray::number(i * 7919) + '\n';
    const QByteArray packed = gzip(body);
    CannedServer server;
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    server.replies["/announced"] = head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    server.replies["/streamed"] = head + "Connection: close\r\n\r\n" + body;
    server.replies["/gzip"] =
        head + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(packed.size()) + "\r\n\r\n" + packed;

    http::ClientOptions options;
    options.baseUrl = server.base();
    options.responseType = http::ResponseType::plain;
    http::Client client(options);
    QThread* const loop = QThread::currentThread();
    for (const char* path : {"announced", "streamed", "gzip"}) {
        SCOPED_TRACE(path);
        // The observer is called on the event loop for the pieces and on another thread for the
        // join, so the list needs a lock.
        std::mutex mutex;
        std::vector<std::tuple<std::string, qint64, QThread*>> seen;
        http::seams::setBodyObserver([&](const char* what, qint64 bytes) {
            const std::lock_guard lock(mutex);
            seen.emplace_back(what, bytes, QThread::currentThread());
        });
        const http::Response reply = task_wait::run(client.get(QString::fromLatin1(path)));
        // The hook is global and its lambda refers to locals of this loop round, so it is cleared
        // before they go. After that the list is read without the lock.
        http::seams::setBodyObserver(nullptr);
        EXPECT_EQ(reply.raw, body);
        EXPECT_EQ(reply.body.get<std::string>().size(), size_t(body.size()));
        int pieces = 0;
        int joins = 0;
        for (const auto& [what, bytes, thread] : seen) {
            if (what == "piece") {
                ++pieces;
                EXPECT_LE(bytes, http::kBodyPieceBytes);
                EXPECT_EQ(thread, loop);
            } else {
                ++joins;
                EXPECT_EQ(bytes, body.size());
                EXPECT_NE(thread, loop) << "the whole body was joined on the event loop";
            }
        }
        // Pieces of limited size can't cover the body in fewer steps. The division rounds down, so
        // a last short piece is not demanded. The gzip reply has to meet the same count, which
        // means that its pieces are measured after unpacking.
        EXPECT_GE(pieces, body.size() / http::kBodyPieceBytes);
        EXPECT_EQ(joins, 1);
    }
}

TEST(HttpClient, AReplyThatNeverEndsRunsOutOfItsTime) {
    test_support::DrippingServer server;
    http::ClientOptions options;
    options.baseUrl = server.base();
    options.responseType = http::ResponseType::plain;
    options.connectTimeoutMs = 500;
    options.sendTimeoutMs = 500;
    // All three times are equal, so the moment of failure would not tell which one ran out. The
    // kind checked below does.
    options.receiveTimeoutMs = 500;
    http::Client client(options);
    // Bytes keep arriving well inside the limit; the reply as a whole is far past it.
    for (const bool withBody : {false, true}) {
        SCOPED_TRACE(withBody ? "POST" : "GET");
        try {
            // Both forms are tried because a request with a body has a sending phase before the
            // reply, and its failure must still be named as one of receiving.
            if (withBody) task_wait::run(client.post(QStringLiteral("drip"), nlohmann::ordered_json{{"a", 1}}));
            else task_wait::run(client.get(QStringLiteral("drip")));
            ADD_FAILURE() << "a reply of 20 s was read whole";
        } catch (const http::HttpError& e) {
            EXPECT_EQ(e.kind(), http::FailureKind::receiveTimeout) << e.what();
            EXPECT_TRUE(e.isTimeout());
        }
    }
}

}  // namespace
