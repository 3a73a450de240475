// The session the panel ends while the client runs, as the panel client handles it: the
// sign-out runs once however many calls find the session ended together, those calls fail
// only once it is done, and replies that do not end the held session pass as any failure.
#include "support/panel_fixture.h"
#include "support/standin_core.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTimer>
#include <nlohmann/json.hpp>

#include <memory>

using testbed::PanelFault;
using testbed::PanelFlavour;
using json = nlohmann::ordered_json;

namespace {

// What a call did: its HTTP status when it failed, and whether the sign-out had finished by
// then.
struct CallOutcome {
    bool done = false;
    int status = 0;
    bool afterSignOut = false;
};

class SessionEndTest : public PanelFixture {
protected:
    void TearDown() override {
        m_owner.reset();
        PanelFixture::TearDown();
    }

    // The sign-out as the home screen installs it: counted, and finished only on a later
    // turn of the loop, so the calls waiting for it are seen waiting.
    void installSignOut(bool fails = false) {
        m_owner = std::make_unique<QObject>();
        request::setSessionEndHandler(m_owner.get(), [this, fails]() -> QCoro::Task<void> {
            ++m_signOuts;
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(0);
            co_await qCoro(tick).waitForTimeout();
            co_await request::clearAuthToken();
            m_signedOut = true;
            if (fails) throw std::runtime_error("the core did not stop");
        });
    }

    QCoro::Task<void> call(QString path, std::shared_ptr<CallOutcome> outcome) {
        try {
            const auto client = request::apiClient();
            co_await client->get(path);
        } catch (const http::HttpError& e) {
            outcome->status = e.response() ? e.response()->status : -1;
        }
        outcome->afterSignOut = m_signedOut;
        outcome->done = true;
    }

    std::vector<std::shared_ptr<CallOutcome>> callAll(const QStringList& paths) {
        std::vector<std::shared_ptr<CallOutcome>> outcomes;
        for (const QString& path : paths) {
            outcomes.push_back(std::make_shared<CallOutcome>());
            call(path, outcomes.back());
        }
        EXPECT_TRUE(test_support::waitUntil(
            [&] {
                for (const auto& o : outcomes)
                    if (!o->done) return false;
                return true;
            },
            10000));
        return outcomes;
    }

    const QStringList kUserCalls = {QStringLiteral("user/info"), QStringLiteral("user/getSubscribe"),
                                    QStringLiteral("user/order/fetch"), QStringLiteral("user/notice/fetch"),
                                    QStringLiteral("user/server/fetch")};
    std::unique_ptr<QObject> m_owner;
    int m_signOuts = 0;
    bool m_signedOut = false;
};

TEST_F(SessionEndTest, ManyCallsFailingTogetherSignOutOnceAndFailAfterIt) {
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard}) {
        SCOPED_TRACE(testbed::flavourName(flavour).toStdString());
        resetAll();
        m_signOuts = 0;
        m_signedOut = false;
        auto& panel = signedInPanel(flavour);
        installSignOut();
        // Signed in, every call answers.
        for (const auto& o : callAll(kUserCalls)) EXPECT_EQ(o->status, 0);

        panel.demoUser().endSessions();
        const auto outcomes = callAll(kUserCalls);
        EXPECT_EQ(m_signOuts, 1);
        for (const auto& o : outcomes) {
            EXPECT_EQ(o->status, 403);
            EXPECT_TRUE(o->afterSignOut) << "a call failed before the sign-out was done";
        }
        EXPECT_EQ(test_support::waitFor(request::getAuthToken()), std::nullopt);
        EXPECT_EQ(logLines(QStringLiteral("[API] the panel ended the session")).size(), 1);

        // Calls after the sign-out go without a session and fail at once, alone.
        for (const auto& o : callAll(kUserCalls)) EXPECT_EQ(o->status, 403);
        EXPECT_EQ(m_signOuts, 1);
    }
}

TEST_F(SessionEndTest, RepliesThatDoNotEndTheHeldSessionPassAsAnyFailure) {
    auto& panel = signedInPanel(PanelFlavour::V2Board);
    installSignOut();
    const struct {
        const char* what;
        PanelFault fault;
        int status;
    } cases[] = {
        {"403 with another message", PanelFault::withStatus(403, QStringLiteral("token is error")), 403},
        {"the words with another status", PanelFault::withStatus(500, QString::fromUtf8(request::kSessionEndedMessage)),
         500},
        {"401 of the quick-login path",
         PanelFault::withReply(
             testbed::PanelReply::json(401, json{{"message", json::array({401200, "账号信息已过期，请重新登录"})}})),
         401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        panel.setFault(QStringLiteral("user/info"), c.fault);
        const auto outcomes = callAll({QStringLiteral("user/info")});
        EXPECT_EQ(outcomes[0]->status, c.status);
        EXPECT_EQ(m_signOuts, 0);
    }
    panel.clearFaults();

    // A call sent with a session the client has since given up for another: its refusal
    // says nothing of the session held now.
    auto outcome = std::make_shared<CallOutcome>();
    call(QStringLiteral("user/info"), outcome);
    test_support::waitFor(request::saveAuthToken(QStringLiteral("a-newer-session")));
    panel.demoUser().endSessions();
    ASSERT_TRUE(test_support::waitUntil([&] { return outcome->done; }, 10000));
    EXPECT_EQ(outcome->status, 403);
    EXPECT_EQ(m_signOuts, 0);
}

TEST_F(SessionEndTest, WithoutTheSignOutsOwnerOrWhenItFailsCallsStillEnd) {
    // The owner gone: nothing to run, the calls fail as any failure.
    auto& panel = signedInPanel(PanelFlavour::XBoard);
    installSignOut();
    m_owner.reset();
    panel.demoUser().endSessions();
    for (const auto& o : callAll(kUserCalls)) EXPECT_EQ(o->status, 403);
    EXPECT_EQ(m_signOuts, 0);

    // A sign-out that fails is logged; its waiters are let go all the same, and the next
    // session that ends signs out again.
    resetAll();
    auto& second = signedInPanel(PanelFlavour::V2Board);
    installSignOut(/*fails=*/true);
    second.demoUser().endSessions();
    for (const auto& o : callAll(kUserCalls)) {
        EXPECT_EQ(o->status, 403);
        EXPECT_TRUE(o->afterSignOut);
    }
    EXPECT_EQ(m_signOuts, 1);
    EXPECT_EQ(logLines(QStringLiteral("[API] signing out after the session ended failed: ")),
              QStringList({QStringLiteral("the core did not stop")}));

    test_support::waitFor(request::saveAuthToken(
        second.demoUser().authToken = testbed::newSessionToken(PanelFlavour::V2Board, second.demoUser().id)));
    for (const auto& o : callAll({QStringLiteral("user/info")})) EXPECT_EQ(o->status, 0);
    second.demoUser().endSessions();
    callAll({QStringLiteral("user/info")});
    EXPECT_EQ(m_signOuts, 2);
}

}  // namespace
