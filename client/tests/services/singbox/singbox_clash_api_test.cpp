#include "services/singbox/singbox_clash_api.h"

#include "platform/app_logger.h"
#include "services/singbox/clash_secret.h"
#include "services/singbox/traffic_monitor.h"
#include "support/await.h"
#include "support/dripping_server.h"
#include "support/standin_core.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace test_support;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

// One stand-in core per test with the client pointed at its Clash API.
class ClashApiTest : public ::testing::Test {
protected:
    void startCore(json controls = json::object()) {
        // Must be set before write(), so that the core expects the same secret the client reads
        // from clash_secret.
        config.doc["experimental"]["clash_api"]["secret"] = clash_secret::current().toStdString();
        ASSERT_TRUE(core.start(config.write(std::move(controls)), config.apiPort));
        // The lambda keeps its own copy of the address, because the source is static state and
        // must not refer to this fixture object.
        const QString address = config.apiAddress();
        SingboxClashApi::setAddressSource([address] { return address; });
    }
    void TearDown() override {
        // Stopped here because core is a member and is destroyed only after TearDown: the
        // subscription ends while the core object still exists.
        TrafficMonitor::stop();
        SingboxClashApi::setAddressSource({});
    }
    // Keeps the journal's order, so front() is the first API request the core received.
    std::vector<std::string> apiPaths() const {
        std::vector<std::string> paths;
        for (const auto& line : readJournal(config.journalPath()))
            if (line["event"] == "api") paths.push_back(line["path"]);
        return paths;
    }

    // Declared before core and therefore destroyed after it, so the process object goes first and
    // the config it was started from goes last.
    StandinConfig config{QString()};
    StandinProcess core;
};

}  // namespace

TEST(ClashApiEncoding, EncodesOneUriComponent) {
    // A space becomes %20 and not a plus sign, which in a path would stand for itself.
    EXPECT_EQ(SingboxClashApi::encodeComponent(QStringLiteral("HK 01")), QStringLiteral("HK%2001"));
    // The slash has to be escaped as well: left as it is, a node named "US/1" would split into two
    // path segments.
    EXPECT_EQ(SingboxClashApi::encodeComponent(QStringLiteral("US/1?#&")), QStringLiteral("US%2F1%3F%23%26"));
    // These marks stay as they are, the same set that JavaScript's encodeURIComponent leaves
    // alone.
    EXPECT_EQ(SingboxClashApi::encodeComponent(QStringLiteral("a-_.!~*'()z")), QStringLiteral("a-_.!~*'()z"));
    // Escapes are made per UTF-8 byte, so this one character gives three.
    EXPECT_EQ(SingboxClashApi::encodeComponent(QStringLiteral("节")), QStringLiteral("%E8%8A%82"));
}

TEST_F(ClashApiTest, SwitchesTheSelectorAndReadsTheGroup) {
    startCore();
    // A refused switch throws, so getting past this await already shows that the core accepted it.
    await(SingboxClashApi::switchNode(QStringLiteral("日本 東京")));
    EXPECT_EQ(await(SingboxClashApi::fetchGroupNow(QStringLiteral("节点选择"))), QStringLiteral("日本 東京"));
    const auto info = await(SingboxClashApi::fetchGroupInfo(QStringLiteral("节点选择")));
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["all"].size(), 4u);
    // Names reach the API percent-encoded.
    const auto paths = apiPaths();
    // The path names the group and not the chosen node: four characters of three UTF-8 bytes each
    // give twelve escapes.
    EXPECT_EQ(paths.front(), "/proxies/%E8%8A%82%E7%82%B9%E9%80%89%E6%8B%A9");

    // An unknown member is refused by the core: that must fail, and the selection stays.
    EXPECT_THROW(await(SingboxClashApi::switchNode(QStringLiteral("nope"))), std::runtime_error);
    EXPECT_EQ(await(SingboxClashApi::fetchGroupNow(QStringLiteral("节点选择"))), QStringLiteral("日本 東京"));
    // A plain node has no current selection, so it gives nothing, just as an unknown name does on
    // the next line.
    EXPECT_FALSE(await(SingboxClashApi::fetchGroupNow(QStringLiteral("HK 01"))));
    EXPECT_FALSE(await(SingboxClashApi::fetchGroupNow(QStringLiteral("missing"))));
}

TEST_F(ClashApiTest, MeasuresDelaysAndReadsTheCachedOne) {
    // HK 01 answers well within its limit, US/1 with 3500 is past the 200 ms it is given below,
    // and the third reports 0.
    startCore({{"delays", {{"HK 01", 40}, {"US/1", 3500}, {"日本 東京", 0}}}});
    // Nothing measured yet: no cached latency.
    EXPECT_FALSE(await(SingboxClashApi::fetchNodeCachedLatency(QStringLiteral("HK 01"))));
    EXPECT_EQ(await(SingboxClashApi::measureNodeLatencyViaClashApi(QStringLiteral("HK 01"), 5000ms)), 40);
    EXPECT_EQ(await(SingboxClashApi::fetchNodeCachedLatency(QStringLiteral("HK 01"))), 40);
    // A delay of 0 is a measurement; in the history it means a failed test.
    EXPECT_EQ(await(SingboxClashApi::measureNodeLatencyViaClashApi(QStringLiteral("日本 東京"), 1000ms)), 0);
    EXPECT_FALSE(await(SingboxClashApi::fetchNodeCachedLatency(QStringLiteral("日本 東京"))));
    // A 504 answer lacks "delay": nothing.
    EXPECT_FALSE(await(SingboxClashApi::measureNodeLatencyViaClashApi(QStringLiteral("US/1"), 200ms)));
    EXPECT_FALSE(await(SingboxClashApi::fetchNodeCachedLatency(QStringLiteral("unknown"))));
}

TEST_F(ClashApiTest, HonoursALatencyTimeoutLongerThanTheResponseLimit) {
    // 3400 is below the 5000 ms asked for, so the call has to wait as long as its caller allows.
    // Cut at the ordinary response limit, it would give nothing.
    startCore({{"delays", {{"US/1", 3400}}}});
    EXPECT_EQ(await(SingboxClashApi::measureNodeLatencyViaClashApi(QStringLiteral("US/1"), 5000ms)), 3400);
}

TEST_F(ClashApiTest, ReadsAndSetsTheMode) {
    startCore();
    auto configs = await(SingboxClashApi::fetchClashConfig());
    ASSERT_TRUE(configs);
    EXPECT_EQ((*configs)["mode"], "rule");
    EXPECT_EQ((*configs)["mode-list"], json::array({"rule", "global"}));
    await(SingboxClashApi::setClashMode(QStringLiteral("global")));
    EXPECT_EQ((*await(SingboxClashApi::fetchClashConfig()))["mode"], "global");
}

TEST_F(ClashApiTest, AWrongSecretIsRefused) {
    startCore();
    // Renewed after the start: the core still expects the secret from its config, while the client
    // now sends another.
    clash_secret::renew();
    const auto configs = await(SingboxClashApi::fetchClashConfig());
    // Accepts either no value or a parsed error body, since only a "mode" member would show that
    // the read got through.
    EXPECT_FALSE(configs && configs->contains("mode"));
    EXPECT_FALSE(await(SingboxClashApi::fetchGroupNow(QStringLiteral("节点选择"))));
    EXPECT_THROW(await(SingboxClashApi::switchNode(QStringLiteral("HK 01"))), std::runtime_error);
    // The core kept its mode on the 401: the change must fail, not pass as done.
    EXPECT_THROW(await(SingboxClashApi::setClashMode(QStringLiteral("global"))), std::runtime_error);
    // Ties the failures above to the secret: a request the core had accepted would be journalled
    // as authorized.
    for (const auto& line : readJournal(config.journalPath())) {
        if (line["event"] == "api") {
            EXPECT_FALSE(line["authorized"].get<bool>());
        }
    }
}

TEST_F(ClashApiTest, WithoutACoreReadsGiveNothingAndSwitchFails) {
    // The init-capture calls freePort() once, when the lambda is made, so each request goes to the
    // same port.
    SingboxClashApi::setAddressSource([port = freePort()] { return QStringLiteral("127.0.0.1:%1").arg(port); });
    LogBuffer::instance().clear();
    EXPECT_FALSE(await(SingboxClashApi::fetchClashConfig()));
    EXPECT_FALSE(await(SingboxClashApi::measureNodeLatencyViaClashApi(QStringLiteral("x"), 3000ms)));
    EXPECT_THROW(await(SingboxClashApi::switchNode(QStringLiteral("HK 01"))), std::runtime_error);
    EXPECT_THROW(await(SingboxClashApi::setClashMode(QStringLiteral("rule"))), std::runtime_error);
    // Each ended on the refused connection, none by running out its time.
    int failed = 0;
    for (const LogEntry& e : LogBuffer::instance().entries()) {
        // The log may hold other lines too. Among the failures, "within" is the word that marks
        // one ended by its time limit.
        if (!e.message.contains(QStringLiteral(" FAILED: "))) continue;
        ++failed;
        EXPECT_FALSE(e.message.contains(QStringLiteral("within"))) << e.message.toStdString();
    }
    // Four calls run above and at least three must have logged a failure. Without this count the
    // loop would also pass on an empty log.
    EXPECT_GE(failed, 3);
}

// A core that stalls in the middle of a reply: the read ends with the limit, not with the
// reply.
TEST_F(ClashApiTest, AReplyThatNeverEndsRunsOutOfItsTime) {
    DrippingServer stalled;
    SingboxClashApi::setAddressSource([port = stalled.port()] { return QStringLiteral("127.0.0.1:%1").arg(port); });
    LogBuffer::instance().clear();
    // An empty result alone does not tell a time-out from a refused connection, so the log is
    // searched for the reason.
    EXPECT_FALSE(await(SingboxClashApi::fetchClashConfig()));
    bool cut = false;
    for (const LogEntry& e : LogBuffer::instance().entries())
        cut = cut || e.message.contains(QStringLiteral("response not complete within"));
    EXPECT_TRUE(cut);
}

// A port that answers every request with a body without end, as fast as the reader takes it:
// with its length announced (64 MB) or not (the body ends when the connection does).
class FloodingServer {
public:
    explicit FloodingServer(bool announced) {
        // Port 0 lets the system pick a free port, which port() then reports.
        server.listen(QHostAddress::LocalHost, 0);
        // The handlers run from the event loop of the thread that owns the server, so the flood
        // moves on only while the test is waiting.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, announced] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, announced] {
                socket->readAll();
                // A request can arrive in several pieces and raise readyRead more than once. The
                // mark on the socket keeps a second header from landing in the middle of the body.
                if (socket->property("flooding").toBool()) return;
                socket->setProperty("flooding", true);
                // 67108864 is 64 * 1024 * 1024, four times the 16 MB the client accepts.
                socket->write(announced ? "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                          "Content-Length: 67108864\r\n\r\n"
                                        : "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                          "Connection: close\r\n\r\n");
                // Adds 1 MiB only while less than 1 MiB is waiting, so under 2 MiB is queued at a
                // time however slowly the client reads.
                const auto more = [socket] {
                    if (socket->bytesToWrite() < (1 << 20)) socket->write(QByteArray(1 << 20, ' '));
                };
                // Each write that drains calls for the next, so the reader sets the pace and the
                // body goes on until the connection closes.
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
                more();
            });
            // The signal comes from the socket itself, so its deletion has to wait until control
            // is back in the event loop.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    quint16 port() const { return server.serverPort(); }

    QTcpServer server;
};

// A reply past the limit is refused as soon as it is past it, long before its time is up.
TEST_F(ClashApiTest, AnOversizedReplyIsRefused) {
    // An announced length can be refused from the header alone, while without one the client has
    // to count the bytes as they come. Both must end in the same log line.
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "length announced" : "length not announced");
        FloodingServer flood(announced);
        SingboxClashApi::setAddressSource([port = flood.port()] { return QStringLiteral("127.0.0.1:%1").arg(port); });
        LogBuffer::instance().clear();
        EXPECT_FALSE(await(SingboxClashApi::fetchClashConfig()));
        EXPECT_THROW(await(SingboxClashApi::switchNode(QStringLiteral("HK 01"))), std::runtime_error);
        // Refused for its size, not cut by its time.
        int refused = 0;
        for (const LogEntry& e : LogBuffer::instance().entries())
            refused += e.message.contains(QStringLiteral("FAILED: reply larger than 16 MB")) ? 1 : 0;
        // One line for the read and one for the switch.
        EXPECT_EQ(refused, 2);
    }
}

TEST_F(ClashApiTest, StreamsTrafficAndSkipsMalformedFrames) {
    // Of these four frames only the first and the last are objects, so they alone may reach the
    // listener.
    json frames = json::array({json{{"up", 1.5}}, "not json", "[1,2]", json{{"up", 7}, {"down", 9}}});
    startCore(json{{"traffic_interval_ms", 50}, {"traffic", frames}});
    std::vector<std::pair<qint64, qint64>> records;
    bool ended = false;
    // Pairs hold down first and up second, so the frame with up 7 and down 9 is compared as (9,
    // 7). sub is declared after the locals its callbacks refer to and so is destroyed before them.
    auto sub = SingboxClashApi::subscribeTraffic([&](TrafficRecord r) { records.emplace_back(r.down, r.up); },
                                                 [&] { ended = true; });
    ASSERT_TRUE(waitUntil([&] { return records.size() >= 3; }));
    // 1.5 is cut to 1, and the missing "down" counts as 0.
    EXPECT_EQ(records[0], std::make_pair(qint64(0), qint64(1)));
    EXPECT_EQ(records[1], std::make_pair(qint64(9), qint64(7)));
    // No listed frame holds zeros: this record comes after the list is used up.
    EXPECT_EQ(records[2], std::make_pair(qint64(0), qint64(0)));
    // The core going away ends the stream without an error reaching the listener.
    core.process.terminate();
    EXPECT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(SingboxClashApi::currentTrafficSocket(), nullptr);
}

TEST_F(ClashApiTest, MonitorKeepsOneSubscriptionAndSocket) {
    json frames = json::array({json{{"up", 3}, {"down", 4}}});
    startCore(json{{"traffic_interval_ms", 50}, {"traffic", frames}});
    TrafficMonitor::start();
    // A QPointer turns null when its object is deleted, so the first socket can still be asked
    // about after the second start() has replaced it.
    QPointer<QWebSocket> first = SingboxClashApi::currentTrafficSocket();
    ASSERT_TRUE(first);
    TrafficMonitor::start();
    QPointer<QWebSocket> second = SingboxClashApi::currentTrafficSocket();
    EXPECT_NE(first.data(), second.data());
    // Deleted or merely unconnected, either way the first socket is no longer in use.
    EXPECT_TRUE(waitUntil([&] { return !first || first->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(waitUntil([&] { return !TrafficMonitor::traffic().value().empty; }));

    TrafficMonitor::stop();
    // stop() has to reset the published value at once, as no events run between the call and this
    // check.
    EXPECT_TRUE(TrafficMonitor::traffic().value().empty);
    EXPECT_EQ(SingboxClashApi::currentTrafficSocket(), nullptr);
    // A cancelled subscription publishes nothing more.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_TRUE(TrafficMonitor::traffic().value().empty);
}
