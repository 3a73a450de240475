// The panel simulator's reply shapes per flavour, and the program on loopback.
#include "panel/panel_simulator.h"
#include "platform/http_client.h"
#include "support/wait.h"

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

using testbed::PanelFlavour;
using testbed::PanelSimulator;
using json = nlohmann::ordered_json;

namespace {

struct Outcome {
    int status = 0;
    json body;
};

Outcome call(const QString& base, const QString& method, const QString& path, const json& body = nullptr,
             const QByteArray& authorization = {}) {
    http::ClientOptions o;
    o.baseUrl = base + QStringLiteral("/api/v1/");
    o.connectTimeoutMs = 3000;
    o.receiveTimeoutMs = 3000;
    http::Client client(o);
    http::Request r;
    r.method = method;
    r.url = client.resolve(path);
    if (!body.is_null()) r.body = body;
    if (!authorization.isEmpty()) r.headers.append({"Authorization", authorization});
    try {
        const auto reply = test_support::waitFor(client.send(r));
        return {reply.status, reply.body};
    } catch (const http::HttpError& e) {
        if (e.response()) return {e.response()->status, e.response()->body};
        return {-1, nullptr};
    }
}

const json kLogin{{"email", PanelSimulator::kDemoEmail}, {"password", PanelSimulator::kDemoPassword}};

TEST(PanelSimulatorFlavours, V2BoardShapes) {
    PanelSimulator sim(PanelFlavour::V2Board);
    ASSERT_TRUE(sim.start());
    const auto login = call(sim.baseUrl(), "POST", "passport/auth/login", kLogin);
    ASSERT_EQ(login.status, 200);
    const QByteArray token = QByteArray::fromStdString(login.body["data"]["auth_data"].get<std::string>());
    EXPECT_EQ(token, sim.demoUser().authToken.toUtf8());

    const auto info = call(sim.baseUrl(), "GET", "user/info", nullptr, token);
    EXPECT_EQ(info.status, 200);
    EXPECT_EQ(info.body["data"]["email"], PanelSimulator::kDemoEmail);

    const auto noSession = call(sim.baseUrl(), "GET", "user/info");
    EXPECT_EQ(noSession.status, 403);
    EXPECT_EQ(noSession.body, json({{"message", PanelSimulator::kNotSignedIn}}));

    const auto wrong = call(sim.baseUrl(), "POST", "passport/auth/login",
                            json{{"email", PanelSimulator::kDemoEmail}, {"password", "nope"}});
    EXPECT_EQ(wrong.status, 500);
    EXPECT_TRUE(wrong.body.contains("message"));

    const auto invalid = call(sim.baseUrl(), "POST", "passport/auth/register", json{{"email", "x"}});
    EXPECT_EQ(invalid.status, 422);
    EXPECT_TRUE(invalid.body["errors"].contains("password"));

    const auto sub = call(sim.baseUrl(), "GET", "user/getSubscribe", nullptr, token);
    EXPECT_EQ(sub.body["data"]["plan"]["month_price"], 1500);
    EXPECT_EQ(sub.body["data"]["token"], sim.demoUser().subscribeToken.toStdString());
}

TEST(PanelSimulatorFlavours, XBoardShapes) {
    PanelSimulator sim(PanelFlavour::XBoard);
    ASSERT_TRUE(sim.start());
    const auto login = call(sim.baseUrl(), "POST", "passport/auth/login", kLogin);
    ASSERT_EQ(login.status, 200);
    EXPECT_EQ(login.body["status"], "success");
    EXPECT_TRUE(login.body["error"].is_null());
    const std::string authData = login.body["data"]["auth_data"].get<std::string>();
    EXPECT_EQ(authData.rfind("Bearer ", 0), 0u);

    EXPECT_EQ(call(sim.baseUrl(), "GET", "user/info", nullptr, QByteArray::fromStdString(authData)).status, 200);
    // The bare token is not enough for this flavour.
    EXPECT_EQ(call(sim.baseUrl(), "GET", "user/info", nullptr, sim.demoUser().authToken.toUtf8()).status, 403);

    const auto wrong = call(sim.baseUrl(), "POST", "passport/auth/login",
                            json{{"email", PanelSimulator::kDemoEmail}, {"password", "nope"}});
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.body["status"], "fail");
    EXPECT_TRUE(wrong.body["data"].is_null());
}

TEST(PanelSimulatorProgram, AnswersOnLoopback) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    QProcess panel;
    panel.start(QStringLiteral(TOVRA_BIN_DIR "/tovra-panel"),
                {QStringLiteral("--port"), QString::number(port), QStringLiteral("--flavour"), QStringLiteral("XBoard")});
    ASSERT_TRUE(panel.waitForStarted(5000));
    ASSERT_TRUE(panel.waitForReadyRead(5000));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const auto config = call(base, "GET", "guest/comm/config");
    EXPECT_EQ(config.status, 200);
    EXPECT_EQ(config.body["status"], "success");
    panel.kill();
    panel.waitForFinished(5000);

    QProcess bad;
    bad.start(QStringLiteral(TOVRA_BIN_DIR "/tovra-panel"), {QStringLiteral("--flavour"), QStringLiteral("Other")});
    ASSERT_TRUE(bad.waitForFinished(5000));
    EXPECT_EQ(bad.exitCode(), 2);
}

}  // namespace
