// Fetching the node list through the panel simulator: the panel's list first, the
// subscription download as the fallback, the name filter and the time limits.
#include "platform/http_client.h"
#include "services/singbox/singbox_subscription.h"
#include "support/panel_fixture.h"

#include <QCoroTask>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using testbed::PanelFault;
using testbed::PanelFlavour;

// The alternatives are joined by |. Of the seven entries that either source yields, the tests
// expect this pattern to remove one and leave six.
const QString kFilter = QStringLiteral("剩余流量|距离下次重置流量|套餐到期");

// QCoro::waitFor of this QCoro version never returns when the task throws, so the failure
// is caught inside a coroutine and rethrown here.
QCoro::Task<std::pair<NodeList, std::exception_ptr>> captured(QCoro::Task<NodeList> task) {
    try {
        // The wait sits inside the try, so a failure of the task surfaces here as an exception and
        // becomes the second half of the pair. The outer coroutine therefore finishes by returning
        // whether the task succeeds or fails.
        co_return std::pair<NodeList, std::exception_ptr>(co_await std::move(task), nullptr);
    } catch (...) {
        // The exception has to be taken while the handler is still running. The empty list only
        // fills the other half of the pair.
        co_return std::pair<NodeList, std::exception_ptr>(NodeList(), std::current_exception());
    }
}

NodeList waitOrThrow(QCoro::Task<NodeList> task) {
    auto [nodes, error] = QCoro::waitFor(captured(std::move(task)));
    // A null pointer means success and must not be rethrown. Rethrowing keeps the exception's own
    // type, which lets tests catch http::HttpError and read its kind and response.
    if (error) std::rethrow_exception(error);
    return nodes;
}

// Keeps the list order, so comparing the result checks the order of the nodes as well as which
// ones are there.
std::vector<std::string> names(const NodeList& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.name);
    return out;
}

// Gives the tests a running panel simulator with a signed-in client. A test calls signedIn,
// changes the panel's state or faults, then calls fetch, because the panel to change exists only
// once it has been started.
class FetchNodes : public PanelFixture {
protected:
    void TearDown() override {
        // The limits are set by a free function, not held in the fixture, so the 300s from the
        // time limit test would otherwise carry over into later tests of the same process.
        singbox_subscription::seams::setDownloadTimeouts(0, 0);
        PanelFixture::TearDown();
    }

    testbed::PanelSimulator& signedIn(PanelFlavour flavour = PanelFlavour::V2Board) {
        auto& panel = startPanel(flavour);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(activateOn(panel, {{QStringLiteral("node_filter"), kFilter},
                                       {QStringLiteral("backend_type"), testbed::flavourName(flavour)}}));
        // XBoard hands out its token already prefixed, and the client sends it as given.
        const QString token = panel.demoUser().authToken;
        // Waits until the token is stored, so a fetch that follows finds it. For XBoard a token
        // "abc" is saved as "Bearer abc", for the other flavours as "abc".
        QCoro::waitFor(request::saveAuthToken(flavour == PanelFlavour::XBoard ? QStringLiteral("Bearer ") + token : token));
        return panel;
    }

    // The subscription URL as the home screen hands it over, with the build's suffix.
    static QString subscriptionUrl(testbed::PanelSimulator& panel) {
        return panel.baseUrl() + panel.fullPath(QStringLiteral("client/subscribe")) + QStringLiteral("?token=") +
               panel.demoUser().subscribeToken + QStringLiteral("&flag=");
    }

    static NodeList fetch(testbed::PanelSimulator& panel, const QString& url) {
        // The user id travels beside the URL, since the nodes need it even when the URL goes
        // unused. A failed fetch throws here.
        return waitOrThrow(SingboxSubscription::fetchNodes(url, panel.demoUser().uuid));
    }

    // The two lists differ only in the first name: the panel's has a flag, the subscription's has
    // none. That difference is how a test can tell which source supplied the nodes.
    const std::vector<std::string> kPanelNames = {"香港 01 🇭🇰", "日本 02", "新加坡 03", "美国 04", "台湾 05", "韩国 06"};
    const std::vector<std::string> kSubscriptionNames = {"香港 01", "日本 02", "新加坡 03", "美国 04", "台湾 05", "韩国 06"};
};

TEST_F(FetchNodes, PanelListFirstInBothLayouts) {
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard, PanelFlavour::XiaoV2Board}) {
        SCOPED_TRACE(testbed::flavourName(flavour).toStdString());
        // Each flavour begins from a reset, because the log checks below expect exactly one line
        // per round.
        resetAll();
        auto& panel = signedIn(flavour);
        const NodeList nodes = fetch(panel, subscriptionUrl(panel));
        // The unsupported type is skipped, the traffic pseudo-node filtered.
        EXPECT_EQ(names(nodes), kPanelNames);
        // Fatal on a wrong size, so the fixed indexes up to 5 below stay in range.
        ASSERT_EQ(nodes.size(), 6u);
        const std::vector<std::string> protocols = {"vless", "vmess", "trojan", "shadowsocks", "hysteria2", "anytls"};
        for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodeProtocolName(nodes[i].protocol()), protocols[i]);
        EXPECT_EQ(nodes[0].uuid, panel.demoUser().uuid.toStdString());
        ASSERT_NE(nodes[0].as<VlessSettings>(), nullptr);
        EXPECT_EQ(nodes[0].as<VlessSettings>()->security, "reality");
        EXPECT_EQ(nodes[5].address, "2001:db8::6");
        ASSERT_NE(nodes[3].as<ShadowsocksSettings>(), nullptr);
        // Compares two truth values: XBoard must give exactly this password, and the other two
        // flavours must give something else.
        EXPECT_EQ(nodes[3].as<ShadowsocksSettings>()->password == "own-ss-pass", flavour == PanelFlavour::XBoard);
        EXPECT_TRUE(panel.requestsTo(QStringLiteral("client/subscribe")).empty());
        // Counted before the filter: eight entries less the unsupported one.
        EXPECT_EQ(logLines(QStringLiteral("[节点获取] 原生接口返回 7 个节点")).size(), 1);
        EXPECT_EQ(logLines(QStringLiteral("[节点获取] 跳过无法识别的原生节点: type=tuic")).size(), 1);
    }
}

// An empty URL is harmless as long as the panel list yields nodes. It becomes an error only once
// the download is needed, as DownloadFailuresReachTheCaller shows.
TEST_F(FetchNodes, PanelNodesNeverTouchTheUrlEvenWhenItIsEmpty) {
    auto& panel = signedIn();
    EXPECT_EQ(names(fetch(panel, QString())), kPanelNames);
}

TEST_F(FetchNodes, FallsBackToTheSubscriptionWhenTheListIsEmptyOrFails) {
    // The first two cases are answers that hold no nodes and log "no data"; the last three are
    // failed requests and log a failure whose text goes on after the colon.
    const struct {
        const char* what;
        std::function<void(testbed::PanelSimulator&)> stage;
        const char* logged;
    } cases[] = {
        {"empty list", [](auto& p) { p.state().servers = nlohmann::ordered_json::array(); },
         "[节点获取] 原生接口无数据，回退订阅链接"},
        {"no data list", [](auto& p) { p.state().servers = nlohmann::ordered_json::object(); },
         "[节点获取] 原生接口无数据，回退订阅链接"},
        {"server error", [](auto& p) { p.setFault(QStringLiteral("user/server/fetch"), PanelFault::withStatus(500, QStringLiteral("boom"))); },
         "[节点获取] 原生接口失败，回退订阅链接: "},
        {"not JSON", [](auto& p) { p.setFault(QStringLiteral("user/server/fetch"), PanelFault::nonJson()); },
         "[节点获取] 原生接口失败，回退订阅链接: "},
        {"connection reset", [](auto& p) { p.setFault(QStringLiteral("user/server/fetch"), PanelFault::refuse()); },
         "[节点获取] 原生接口失败，回退订阅链接: "},
    };
    // Two body encodings times five causes make ten runs, each with its own reset and sign-in.
    for (const bool plain : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (plain ? " / plain body" : " / Base64 body"));
            resetAll();
            auto& panel = signedIn();
            panel.state().subscriptionPlain = plain;
            c.stage(panel);
            EXPECT_EQ(names(fetch(panel, subscriptionUrl(panel))), kSubscriptionNames);
            // One fallback line per fetch. The space that ends the failure texts is trimmed off
            // before the search.
            EXPECT_EQ(logLines(QString::fromUtf8(c.logged).trimmed()).size(), 1);
            EXPECT_EQ(logLines(QStringLiteral("[订阅解析] 节点过滤: 7 → 6 (过滤 1 个)")).size(), 1);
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
    // The filter is set directly here, because this test skips signedIn and with it the activation
    // and the saved token. The panel request then fails and the download takes over.
    useSettings({{QStringLiteral("node_filter"), kFilter}});
    EXPECT_EQ(names(fetch(panel, subscriptionUrl(panel))), kSubscriptionNames);
    EXPECT_FALSE(logLines(QStringLiteral("[节点获取] 原生接口失败，回退订阅链接:")).isEmpty());
}

TEST_F(FetchNodes, DownloadFailuresReachTheCaller) {
    auto& panel = signedIn();
    // An empty panel list forces the download. With nodes in it, none of the failures below would
    // be reached.
    panel.state().servers = nlohmann::ordered_json::array();
    // A bad token: the subscription server answers 403.
    QString url = subscriptionUrl(panel);
    url.replace(panel.demoUser().subscribeToken, QStringLiteral("wrong"));
    try {
        // If nothing is thrown, the next line records the failure; it does not throw itself, so
        // the handler is not entered by mistake.
        fetch(panel, url);
        ADD_FAILURE() << "a 403 must fail";
    } catch (const http::HttpError& e) {
        EXPECT_EQ(e.kind(), http::FailureKind::badResponse);
        // Fatal when there is no response, because the next line reads through it.
        ASSERT_TRUE(e.response().has_value());
        EXPECT_EQ(e.response()->status, 403);
        EXPECT_FALSE(e.message().contains(QStringLiteral("wrong"))) << e.what();
    }
    // Blank URL.
    try {
        // Spaces alone count as blank, and the message is compared in full.
        fetch(panel, QStringLiteral("  "));
        ADD_FAILURE() << "a blank URL must fail";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "订阅地址为空");
    }
    // Bytes that are not UTF-8.
    panel.state().subscriptionPlain = true;
    // The bytes 0xFF and 0xFE never occur in valid UTF-8. The plain body sends them without a
    // Base64 layer around them.
    panel.state().subscriptionLinks = QByteArray("trojan://p@h:1#\xff\xfe");
    EXPECT_THROW(fetch(panel, subscriptionUrl(panel)), std::exception);
    // No log line carries the subscription token.
    for (const auto& e : LogBuffer::instance().entries()) {
        // The last download above used the real token, so this loop also covers the log lines of a
        // failure with that token in its URL.
        EXPECT_FALSE(e.message.contains(panel.demoUser().subscribeToken)) << e.message.toStdString();
    }
}

TEST_F(FetchNodes, TheDownloadTimeLimitIsHonoured) {
    auto& panel = signedIn();
    panel.state().servers = nlohmann::ordered_json::array();
    // Set before the fetch and far below the 3000 delay, so the limit has to end the wait.
    singbox_subscription::seams::setDownloadTimeouts(300, 300);
    panel.setFault(QStringLiteral("client/subscribe"), PanelFault::delay(3000));
    QElapsedTimer timer;
    timer.start();
    try {
        fetch(panel, subscriptionUrl(panel));
        ADD_FAILURE() << "a download past its time limit must fail";
    } catch (const http::HttpError& e) {
        EXPECT_TRUE(e.isTimeout()) << e.what();
        EXPECT_FALSE(e.message().contains(panel.demoUser().subscribeToken)) << e.what();
    }
    // The bound lies between the limit of 300 and the delay of 3000. It leaves room for a slow
    // machine, yet a fetch that waited for the delayed answer would miss it.
    EXPECT_LT(timer.elapsed(), 2000);
}

}  // namespace
