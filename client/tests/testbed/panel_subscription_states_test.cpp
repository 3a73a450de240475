// The simulator program started with a subscription state serves that state, and refuses a
// state it does not know.
#include "panel/panel_state.h"
#include "platform/http_client.h"
#include "support/wait.h"

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

// Each case starts its own simulator process, signs in over HTTP as the demo user and reads the
// subscription back. The end of the test covers the refusal and the name conversions without a
// server.
TEST(PanelSimulatorProgram, ServesTheSubscriptionStateItWasGiven) {
    const struct {
        const char* state;
        bool plan;
        bool expiry;
    } cases[] = {{"no-plan", false, false}, {"expired", true, true}, {"used-up", true, true}};
    for (const auto& c : cases) {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        // The system picks a free port for the probe. The number has to be read before close(),
        // because a closed server reports port 0, and the close frees the port for the child.
        const quint16 port = probe.serverPort();
        probe.close();
        QProcess panel;
        panel.start(QStringLiteral(TOVRA_BIN_DIR "/tovra-panel"),
                    {QStringLiteral("--port"), QString::number(port), QStringLiteral("--subscription"),
                     QString::fromLatin1(c.state)});
        ASSERT_TRUE(panel.waitForStarted(5000));
        // The program's first output is taken as the sign that it can be asked.
        ASSERT_TRUE(panel.waitForReadyRead(5000));

        http::ClientOptions options;
        options.baseUrl = QStringLiteral("http://127.0.0.1:%1/api/v1/").arg(port);
        http::Client client(options);
        const QString login = QStringLiteral("passport/auth/login");
        const json credentials{{"email", testbed::kDemoEmail}, {"password", testbed::kDemoPassword}};
        const auto signedIn = test_support::waitFor(client.post(login, credentials));
        // The token goes into the Authorization header exactly as the login returned it, with no
        // scheme word added.
        const QByteArray auth = QByteArray::fromStdString(signedIn.body["data"]["auth_data"].get<std::string>());
        const QString path = QStringLiteral("user/getSubscribe");
        const auto reply = test_support::waitFor(client.get(path, {}, {{"Authorization", auth}}));
        const json& data = reply.body["data"];
        // Only null or not null is compared: "no-plan" must have neither field, the other two
        // states both.
        EXPECT_EQ(!data["plan_id"].is_null(), c.plan) << c.state;
        EXPECT_EQ(!data["expired_at"].is_null(), c.expiry) << c.state;
        // Used up means that upload plus download equals the allowance exactly.
        if (QLatin1String(c.state) == QLatin1String("used-up")) {
            EXPECT_EQ(data["u"].get<qint64>() + data["d"].get<qint64>(), data["transfer_enable"].get<qint64>());
        }
        panel.kill();
        panel.waitForFinished(5000);
    }

    QProcess bad;
    // The program has to end by itself here; if it accepted "gold" and went on serving, the wait
    // would time out.
    bad.start(QStringLiteral(TOVRA_BIN_DIR "/tovra-panel"), {QStringLiteral("--subscription"), QStringLiteral("gold")});
    ASSERT_TRUE(bad.waitForFinished(5000));
    EXPECT_EQ(bad.exitCode(), 2);
    for (const char* name : {"active", "no-plan", "expired", "used-up", "reset-day", "cheap", "free"}) {
        const auto state = testbed::subscriptionStateFromName(QString::fromLatin1(name));
        // Stops before the empty optional would be dereferenced below.
        ASSERT_TRUE(state) << name;
        EXPECT_EQ(testbed::subscriptionStateName(*state), QString::fromLatin1(name));
    }
}

}  // namespace
