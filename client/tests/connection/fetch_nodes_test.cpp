// Fetching the node list through the panel simulator: the panel's list first, the
// subscription download as the fallback, the name filter and the time limits.
#include "connection/singbox_subscription.h"
#include "core/standin_core.h"
#include "models/json_text.h"
#include "panel/server.h"
#include "platform/http_client.h"
#include "services/singbox/singbox_config_builder.h"
#include "services/singbox/subscription_reader.h"
#include "support/off_loop_work.h"
#include "support/panel_fixture.h"

#include <QElapsedTimer>
#include <QCoroTask>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using testbed::PanelFault;
using testbed::PanelFlavour;

// The panels' notice pseudo-nodes: remaining traffic, days to the reset, expiry.
const QString kFilter = QStringLiteral("剩余流量|距离下次重置|套餐到期");

// QCoro::waitFor of this QCoro version never returns when the task throws, so the failure
// is caught inside a coroutine and rethrown here.
QCoro::Task<std::pair<NodeList, std::exception_ptr>> captured(QCoro::Task<NodeList> task) {
    try {
        co_return std::pair<NodeList, std::exception_ptr>(co_await std::move(task), nullptr);
    } catch (...) {
        co_return std::pair<NodeList, std::exception_ptr>(NodeList(), std::current_exception());
    }
}

NodeList waitOrThrow(QCoro::Task<NodeList> task) {
    auto [nodes, error] = QCoro::waitFor(captured(std::move(task)));
    if (error) std::rethrow_exception(error);
    return nodes;
}

std::vector<std::string> names(const NodeList& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.name.str());
    return out;
}

std::vector<std::string> protocols(const NodeList& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(std::string(nodeProtocolName(n.protocol())));
    return out;
}

// The node list as the panel's own answer: an empty list, or a body without one.
PanelFault panelListReply(const nlohmann::ordered_json& body) {
    return PanelFault::withReply(testbed::PanelReply::php(200, body));
}

class FetchNodes : public PanelFixture {
protected:
    void TearDown() override {
        singbox_subscription::seams::setDownloadTimeouts(0, 0);
        PanelFixture::TearDown();
    }

    testbed::PanelSimulator& signedIn(PanelFlavour flavour = PanelFlavour::V2Board) {
        auto& panel = startPanel(flavour);
        EXPECT_TRUE(activateOn(panel, {{QStringLiteral("node_filter"), kFilter},
                                       {QStringLiteral("backend_type"), testbed::flavourName(flavour)}}));
        // Signed in as a user would be: the credential stored exactly as the panel gave it.
        const auto reply = test_support::waitFor(request::apiClient()->post(
            QStringLiteral("passport/auth/login"),
            nlohmann::ordered_json{{"email", testbed::kDemoEmail}, {"password", testbed::kDemoPassword}}));
        const auto data = request::extractData(reply);
        EXPECT_TRUE(data && data->is_object());
        QCoro::waitFor(request::saveAuthToken(QString::fromStdString(data->value("auth_data", ""))));
        return panel;
    }

    // Signed in on a panel whose own node list is empty: the nodes come from the download.
    testbed::PanelSimulator& signedInWithAnEmptyList() {
        auto& panel = signedIn();
        panel.setFault(QStringLiteral("user/server/fetch"),
                       panelListReply({{"data", nlohmann::ordered_json::array()}}));
        return panel;
    }

    // The subscription URL as the panel hands it out; V2Board's with the build's suffix
    // after it, as the home screen sends it.
    static QString subscriptionUrl(testbed::PanelSimulator& panel) {
        const QString token = panel.demoUser().subscribeToken;
        if (testbed::isXBoard(panel.flavour())) return panel.baseUrl() + QStringLiteral("/s/") + token;
        return panel.baseUrl() + panel.fullPath(QStringLiteral("client/subscribe")) + QStringLiteral("?token=") +
               token + QStringLiteral("&flag=");
    }

    static NodeList fetch(testbed::PanelSimulator& panel, const QString& url) {
        return waitOrThrow(SingboxSubscription::fetchNodes(url, panel.demoUser().uuid));
    }

    // V2Board's node list: its own types less hysteria (version 1) and the hidden node.
    const std::vector<std::string> kV2BoardPanelNames = {"日本 01", "香港 02 🇭🇰", "新加坡 03", "美国 04"};
    // V2Board's generic subscription: vmess, trojan and shadowsocks only.
    const std::vector<std::string> kV2BoardSubscriptionNames = {"日本 01", "新加坡 03", "美国 04"};
};

// V2Board and its fork: the node list yields links for their own types; hysteria, which is
// version 1 there, is skipped with the unsupported-type line.
TEST_F(FetchNodes, V2BoardNodeListFirst) {
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XiaoV2Board}) {
        SCOPED_TRACE(testbed::flavourName(flavour).toStdString());
        resetAll();
        auto& panel = signedIn(flavour);
        const NodeList nodes = fetch(panel, subscriptionUrl(panel));
        EXPECT_EQ(names(nodes), kV2BoardPanelNames);
        EXPECT_EQ(protocols(nodes), (std::vector<std::string>{"vmess", "vless", "trojan", "shadowsocks"}));
        ASSERT_EQ(nodes.size(), 4u);
        EXPECT_EQ(nodes[0].toJson()["uuid"], panel.demoUser().uuid.toStdString());
        EXPECT_EQ(nodes[0].toJson()["rawConfig"]["path"], "/ray");
        EXPECT_EQ(nodes[1].toJson()["rawConfig"]["security"], "reality");
        EXPECT_EQ(nodes[1].toJson()["rawConfig"]["pbk"], "Xk9Q2mTq8wYbV3sLr7NfJc5pHd1aGe6ZoUiRyKtWnMv");
        EXPECT_EQ(nodes[2].toJson()["rawConfig"]["sni"], "sg3.tovra.test");
        EXPECT_EQ(nodes[3].toJson()["rawConfig"]["method"], "2022-blake3-aes-128-gcm");
        EXPECT_TRUE(panel.requestsTo(QStringLiteral("client/subscribe")).empty());
        EXPECT_EQ(logLines(QStringLiteral("[SingboxSubscription] the panel's node list gave 4 nodes")).size(), 1);
        EXPECT_EQ(logLines(QStringLiteral(
                               "[SingboxSubscription] skipped a panel node it cannot use: type=hysteria, name=台湾 05"))
                      .size(),
                  1);
        // The panel's credential went out as the panel issued it: the raw token.
        const auto calls = panel.requestsTo(QStringLiteral("user/server/fetch"));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(panel.demoUser().holds(QString::fromUtf8(calls[0].header("authorization"))));
    }
}

// XBoard's node list names no address or port, so it is never asked: the subscription
// download, which carries every protocol, gives the nodes, with the names its form encoder
// wrote read back with their spaces.
TEST_F(FetchNodes, XBoardGoesStraightToTheSubscription) {
    auto& panel = signedIn(PanelFlavour::XBoard);
    LogBuffer::instance().clear();
    const NodeList nodes = fetch(panel, subscriptionUrl(panel));
    EXPECT_EQ(names(nodes), (std::vector<std::string>{"日本 01", "香港 02 🇭🇰", "新加坡 03", "美国 04", "台湾 05",
                                                      "韩国 06", "美国 Upgrade 09"}));
    EXPECT_EQ(protocols(nodes),
              (std::vector<std::string>{"vmess", "vless", "trojan", "shadowsocks", "hysteria2", "anytls", "vless"}));
    ASSERT_EQ(nodes.size(), 7u);
    EXPECT_EQ(nodes[1].toJson()["rawConfig"]["security"], "reality");
    EXPECT_EQ(nodes[2].toJson()["rawConfig"]["serviceName"], "tr");
    EXPECT_EQ(nodes[3].toJson()["rawConfig"]["plugin_opts"], "obfs=http;obfs-host=cdn.tovra.test");
    EXPECT_EQ(nodes[4].toJson()["rawConfig"]["obfs_password"], "obfs-pass");
    EXPECT_EQ(nodes[4].toJson()["rawConfig"]["mport"], "20000-30000");
    EXPECT_EQ(nodes[5].toJson()["address"], "2001:db8::6");
    EXPECT_EQ(nodes[6].toJson()["rawConfig"]["type"], "httpupgrade");
    EXPECT_EQ(nodes[6].toJson()["rawConfig"]["fp"], "firefox");
    EXPECT_TRUE(panel.requestsTo(QStringLiteral("user/server/fetch")).empty());
    EXPECT_TRUE(logLines(QStringLiteral("the panel's node list")).isEmpty());
    // The node tuic links to is counted once; three notices are filtered.
    EXPECT_EQ(logLines(QStringLiteral("[SingboxSubscription] skipped links of a protocol the client does not build: ")),
              QStringList({QStringLiteral("tuic: 1")}));
    EXPECT_EQ(logLines(QStringLiteral("[SingboxSubscription] name filter: 10 → 7 (3 left out)")).size(), 1);
    const auto downloads = panel.requestsTo(QStringLiteral("/s/") + panel.demoUser().subscribeToken);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_TRUE(downloads[0].header("authorization").isEmpty());
}

// A subscription in the forms other services write reaches the same records as the parsers'
// own tables say, and every node the core can carry is in the document the core accepts.
TEST_F(FetchNodes, ForeignLinkFormsReadAndLoad) {
    auto& panel = signedInWithAnEmptyList();
    panel.state().subscriptionLinks = testbed::foreignSubscriptionLinks(panel.demoUser());
    LogBuffer::instance().clear();
    const NodeList nodes = fetch(panel, subscriptionUrl(panel));
    EXPECT_EQ(names(nodes), (std::vector<std::string>{"SS Padded 01", "Trojan Upgrade 02", "VLESS Insecure 03",
                                                      "VLESS Self-signed+04", "Hy2 Hopping 05", "VMess Upgrade 06",
                                                      "XHTTP 07", "VMess KCP 08"}));
    ASSERT_EQ(nodes.size(), 8u);
    EXPECT_EQ(nodes[0].toJson()["rawConfig"]["password"], panel.demoUser().uuid.left(34).toStdString());
    EXPECT_EQ(nodes[1].toJson()["rawConfig"]["sni"], "cdn.foreign.test");
    EXPECT_EQ(nodes[2].toJson()["rawConfig"]["allowInsecure"], true);
    EXPECT_EQ(nodes[3].toJson()["rawConfig"]["allowInsecure"], true);
    EXPECT_EQ(nodes[4].toJson()["rawConfig"]["mport"], "443,20000-30000");
    EXPECT_EQ(logLines(QStringLiteral("[SingboxSubscription] skipped links of a protocol the client does not build: ")),
              QStringList({QStringLiteral("tuic: 2"), QStringLiteral("hysteria: 1"), QStringLiteral("socks: 1"),
                           QStringLiteral("http: 1")}));

    SingboxConfigInputs in;
    in.nodes = nodes;
    in.clashApiPort = 12440;
    in.mixedPort = 12450;
    in.dataDirectory = QStringLiteral(TOVRA_RULE_SET_DIR);
    in.clashSecret = QStringLiteral("s");
    const std::string text = SingboxConfigBuilder::buildConfigForNodes(in);
    EXPECT_EQ(standin_core::checkConfigText(text), std::nullopt);
    EXPECT_EQ(logLines(QStringLiteral("[SingboxConfigBuilder] node left out: ")),
              QStringList({QStringLiteral("XHTTP 07 (the network xhttp has no transport in the core)"),
                           QStringLiteral("VMess KCP 08 (the network kcp has no transport in the core)")}));
    const auto doc = json_text::parse(text);
    for (const auto& out : doc["outbounds"]) {
        if (out["tag"] == "Trojan Upgrade 02") {
            EXPECT_EQ(out["transport"]["type"], "httpupgrade");
        }
        if (out["tag"] == "VMess Upgrade 06") {
            EXPECT_EQ(out["transport"]["type"], "httpupgrade");
        }
        if (out["tag"] == "VLESS Insecure 03") {
            EXPECT_EQ(out["tls"]["insecure"], true);
        }
        if (out["tag"] == "Hy2 Hopping 05") {
            EXPECT_EQ(out["server_ports"], nlohmann::ordered_json::array({"443:443", "20000:30000"}));
        }
    }
}

// The panel's list read on its own: each family says whether it can make nodes at all, and
// every body, whole, as JSON text or broken, reads as the node fetch always read it.
TEST_F(FetchNodes, PanelListBodies) {
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard, PanelFlavour::XiaoV2Board}) {
        resetAll();
        signedIn(flavour);
        EXPECT_EQ(panel::server::listsNodes(), !testbed::isXBoard(flavour))
            << testbed::flavourName(flavour).toStdString();
    }
    resetAll();
    auto& panel = signedIn();
    const QString uuid = panel.demoUser().uuid;
    const auto rows =
        request::extractData(test_support::waitFor(request::apiClient()->get(QStringLiteral("user/server/fetch"))));
    ASSERT_TRUE(rows && rows->is_array());
    // The whole list in the panel's order, the filter left to the caller.
    const std::vector<std::string> all = names(waitOrThrow(panel::server::nodes(uuid)));
    EXPECT_EQ(all, kV2BoardPanelNames);

    nlohmann::ordered_json mixed = nlohmann::ordered_json::array({"not a map", 7});
    for (const auto& row : *rows) mixed.push_back(row);
    const struct {
        const char* name;
        testbed::PanelReply reply;
        std::vector<std::string> names;
        const char* fault;  // what is thrown, or none
    } cases[] = {
        {"the list as JSON text",
         testbed::PanelReply::php(200, json_text::dump(nlohmann::ordered_json({{"data", *rows}}))), all, nullptr},
        {"entries that are no map left out", testbed::PanelReply::php(200, {{"data", mixed}}), all, nullptr},
        {"data not a list", testbed::PanelReply::php(200, {{"data", nlohmann::ordered_json::object()}}), {}, nullptr},
        {"no data", testbed::PanelReply::php(200, nlohmann::ordered_json::array()), {}, nullptr},
        {"a text that is no JSON",
         testbed::PanelReply::text(200, "<html>busy</html>"),
         {},
         "FormatException: the node list is not JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel.setFault(QStringLiteral("user/server/fetch"), PanelFault::withReply(c.reply));
        try {
            EXPECT_EQ(names(waitOrThrow(panel::server::nodes(uuid))), c.names);
            EXPECT_FALSE(c.fault) << "nothing thrown";
        } catch (const std::exception& e) {
            ASSERT_TRUE(c.fault) << e.what();
            EXPECT_STREQ(e.what(), c.fault);
        }
    }
}

TEST_F(FetchNodes, PanelNodesNeverTouchTheUrlEvenWhenItIsEmpty) {
    auto& panel = signedIn();
    EXPECT_EQ(names(fetch(panel, QString())), kV2BoardPanelNames);
}

TEST_F(FetchNodes, FallsBackToTheSubscriptionWhenTheListIsEmptyOrFails) {
    const struct {
        const char* what;
        std::function<void(testbed::PanelSimulator&)> stage;
        const char* logged;
    } cases[] = {
        {"empty list",
         [](auto& p) {
             p.setFault(QStringLiteral("user/server/fetch"),
                        panelListReply({{"data", nlohmann::ordered_json::array()}}));
         },
         "[SingboxSubscription] the panel's node list is empty, downloading the subscription"},
        {"no data list",
         [](auto& p) {
             p.setFault(QStringLiteral("user/server/fetch"),
                        panelListReply({{"data", nlohmann::ordered_json::object()}}));
         },
         "[SingboxSubscription] the panel's node list is empty, downloading the subscription"},
        {"server error",
         [](auto& p) {
             p.setFault(QStringLiteral("user/server/fetch"), PanelFault::withStatus(500, QStringLiteral("boom")));
         },
         "[SingboxSubscription] the panel's node list failed, downloading the subscription: "},
        {"not JSON", [](auto& p) { p.setFault(QStringLiteral("user/server/fetch"), PanelFault::nonJson()); },
         "[SingboxSubscription] the panel's node list failed, downloading the subscription: "},
        {"connection reset", [](auto& p) { p.setFault(QStringLiteral("user/server/fetch"), PanelFault::refuse()); },
         "[SingboxSubscription] the panel's node list failed, downloading the subscription: "},
    };
    for (const bool plain : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (plain ? " / plain body" : " / Base64 body"));
            resetAll();
            auto& panel = signedIn();
            panel.state().subscriptionPlain = plain;
            c.stage(panel);
            EXPECT_EQ(names(fetch(panel, subscriptionUrl(panel))), kV2BoardSubscriptionNames);
            EXPECT_EQ(logLines(QString::fromUtf8(c.logged).trimmed()).size(), 1);
            EXPECT_EQ(logLines(QStringLiteral("[SingboxSubscription] name filter: 6 → 3 (3 left out)")).size(), 1);
            // The download carries the client's user agent and no panel credential.
            const auto downloads = panel.requestsTo(QStringLiteral("client/subscribe"));
            ASSERT_EQ(downloads.size(), 1u);
            EXPECT_TRUE(downloads[0].header("authorization").isEmpty());
            EXPECT_FALSE(downloads[0].header("user-agent").isEmpty());
        }
    }
}

TEST_F(FetchNodes, WithoutAPanelClientTheSubscriptionStillServes) {
    auto& panel = startPanel();
    useSettings({{QStringLiteral("node_filter"), kFilter}});
    EXPECT_EQ(names(fetch(panel, subscriptionUrl(panel))), kV2BoardSubscriptionNames);
    EXPECT_FALSE(
        logLines(QStringLiteral("[SingboxSubscription] the panel's node list failed, downloading the subscription:"))
            .isEmpty());
}

TEST_F(FetchNodes, DownloadFailuresReachTheCaller) {
    auto& panel = signedInWithAnEmptyList();
    // A bad token: the subscription server answers 403.
    QString url = subscriptionUrl(panel);
    url.replace(panel.demoUser().subscribeToken, QStringLiteral("wrong"));
    try {
        fetch(panel, url);
        ADD_FAILURE() << "a 403 must fail";
    } catch (const http::HttpError& e) {
        EXPECT_EQ(e.kind(), http::FailureKind::badResponse);
        ASSERT_TRUE(e.response().has_value());
        EXPECT_EQ(e.response()->status, 403);
        EXPECT_FALSE(e.message().contains(QStringLiteral("wrong"))) << e.what();
    }
    // Blank URL.
    try {
        fetch(panel, QStringLiteral("  "));
        ADD_FAILURE() << "a blank URL must fail";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "订阅地址为空");
    }
    // No log line carries the subscription token.
    for (const auto& e : LogBuffer::instance().entries()) {
        EXPECT_FALSE(e.message.contains(panel.demoUser().subscribeToken)) << e.message.toStdString();
    }
}

// One stray byte costs its own line, never the whole subscription.
TEST_F(FetchNodes, BytesThatAreNotUtf8LeaveOutOnlyTheirLine) {
    auto& panel = signedInWithAnEmptyList();
    const QByteArray links = testbed::foreignSubscriptionLinks(panel.demoUser());
    for (const bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain body" : "Base64 body");
        panel.state().subscriptionPlain = plain;
        panel.state().subscriptionLinks = QByteArray("trojan://p@h:1#\xff\xfe\r\n") + links;
        LogBuffer::instance().clear();
        EXPECT_EQ(fetch(panel, subscriptionUrl(panel)).size(), 8u);
        EXPECT_EQ(logLines(QStringLiteral(
                               "[SingboxSubscription] left out lines of the subscription that are not UTF-8 text: 1"))
                      .size(),
                  1);
    }
}

TEST_F(FetchNodes, AnOversizedSubscriptionStopsAtSixteenMegabytes) {
    auto& panel = signedInWithAnEmptyList();
    panel.state().subscriptionPlain = true;
    QByteArray body;
    const QByteArray link = "trojan://p@h:1#n\n";
    while (body.size() <= 16 * 1024 * 1024) body += link.repeated(4096);
    panel.state().subscriptionLinks = body;
    try {
        fetch(panel, subscriptionUrl(panel));
        ADD_FAILURE() << "a subscription past the limit was read";
    } catch (const http::HttpError& e) {
        EXPECT_EQ(e.kind(), http::FailureKind::replyTooLarge) << e.what();
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("reply larger than 16 MB"))) << e.what();
        EXPECT_FALSE(e.message().contains(panel.demoUser().subscribeToken)) << e.what();
    }
}

// 100,000 links in about 6 MB, as big as a download may be: they are read off the window's
// event loop, and what is kept stays within the bounds, each bound said once in the log.
TEST_F(FetchNodes, AHugeSubscriptionIsReadOffTheEventLoopWithinTheBounds) {
    auto& panel = signedInWithAnEmptyList();
    panel.state().subscriptionPlain = true;
    QByteArray body;
    for (int i = 0; i < 100000; ++i)
        body += "trojan://pw" + QByteArray::number(i) + "@n" + QByteArray::number(i) +
                ".example.com:443?sni=cdn.example.com#%E9%A6%99%E6%B8%AF%20" + QByteArray::number(i) + '\n';
    body.prepend("trojan://pw@long.example.com:443#" + QByteArray(300, 'y') + '\n');
    panel.state().subscriptionLinks = body;

    const test_support::OffLoopWork work;
    const SubscriptionLimits limits;
    const NodeList nodes = fetch(panel, subscriptionUrl(panel));
    EXPECT_EQ(work.offLoopRuns(subscription_reader::kReadWork), 1);
    ASSERT_EQ(nodes.size(), limits.maxNodes);
    EXPECT_EQ(nodes.front().name, std::string(limits.maxNameChars, 'y'));
    EXPECT_EQ(nodes.back().name, "香港 " + std::to_string(limits.maxNodes - 2));
    EXPECT_EQ(logLines(QStringLiteral("[SingboxSubscription] the subscription holds more than 5000 nodes: "
                                      "the first 5000 are used"))
                  .size(),
              1);
    EXPECT_EQ(logLines(QStringLiteral("[SingboxSubscription] node names longer than 128 characters cut to that "
                                      "length: 1"))
                  .size(),
              1);
}

// A panel that answers a minute late: the download ends by its own limit, long before.
TEST_F(FetchNodes, TheDownloadTimeLimitIsHonoured) {
    auto& panel = signedInWithAnEmptyList();
    singbox_subscription::seams::setDownloadTimeouts(300, 300);
    panel.setFault(QStringLiteral("client/subscribe"), PanelFault::delay(60000));
    QElapsedTimer timer;
    timer.start();
    try {
        fetch(panel, subscriptionUrl(panel));
        ADD_FAILURE() << "a download past its time limit must fail";
    } catch (const http::HttpError& e) {
        EXPECT_TRUE(e.isTimeout()) << e.what();
        EXPECT_FALSE(e.message().contains(panel.demoUser().subscribeToken)) << e.what();
    }
    EXPECT_LT(timer.elapsed(), 30000);
}

}  // namespace
