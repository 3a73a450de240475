// The session over a connection and the recording engine, without a panel: the sign-in that
// keeps the credential and opens the connection, and the sign-out, whoever asks for it, with
// its steps each on their own, run once, and the navigation following.
#include "connection/session.h"
#include "connection/connection.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/session_routes.h"
#include "support/connection_fixture.h"
#include "support/wait.h"

namespace {

QString tr(const char* key) { return i18n::tr(QString::fromLatin1(key)); }

class SessionTest : public ConnectionFixture {
protected:
    void SetUp() override {
        ConnectionFixture::SetUp();
        ToastOverlay::attach(&m_session, &m_toasts);
    }
    void TearDown() override {
        ToastOverlay::attach(&m_session, nullptr);
        ConnectionFixture::TearDown();
    }

    QStringList toasts() const {
        QStringList out;
        for (int i = m_toastBase; i < m_toasts.rowCount(); ++i)
            out << m_toasts.data(m_toasts.index(i), ToastOverlay::MessageRole).toString();
        return out;
    }

    Connection m_connection{m_core};
    Session m_session{m_connection};
    SessionRoutes m_routes{m_session};
    ToastOverlay m_toasts;
    int m_toastBase = 0;  // toasts before this one are of earlier steps
};

TEST_F(SessionTest, TheSignInKeepsTheCredentialAndOpensTheConnection) {
    test_support::waitFor(m_session.signIn(QStringLiteral("fresh-credential")));
    EXPECT_EQ(test_support::waitFor(request::getAuthToken()), QStringLiteral("fresh-credential"));
    EXPECT_TRUE(m_session.signedIn());
    EXPECT_TRUE(m_connection.isOpen());
    EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{Route::Dashboard});
    // The opening looks for a stray core before this session's fetch.
    EXPECT_EQ(m_engine.calls.value(0), QStringLiteral("isRunning"));
    ASSERT_TRUE(test_support::waitUntil([&] { return m_connection.lastFetchAt().has_value(); }));
}

// The panel ending the session, found by any call, signs out: the connection closed, the
// core stopped even when the proxy cannot be cleared, the credential forgotten, the login
// screen shown with the reason.
TEST_F(SessionTest, ThePanelEndingTheSessionSignsOutWhateverTheProxyDoes) {
    for (const bool proxyFails : {false, true}) {
        SCOPED_TRACE(proxyFails ? "the proxy stays set" : "all well");
        LogBuffer::instance().clear();
        m_toastBase = m_toasts.rowCount();
        test_support::waitFor(m_session.signIn(QStringLiteral("a-session-the-panel-ends")));
        ASSERT_TRUE(test_support::waitUntil([&] { return m_connection.lastFetchAt().has_value(); }));
        Navigator::instance().push(Route::Orders);
        m_engine.calls.clear();
        m_engine.clearProxyFails = proxyFails;

        test_support::waitFor(request::endSession());
        EXPECT_EQ(m_engine.calls, QStringList({"clearProxy", "stop"}));
        EXPECT_EQ(logLines(QStringLiteral("[Account] sign-out: clearing the system proxy failed")).size(),
                  proxyFails ? 1 : 0);
        EXPECT_EQ(test_support::waitFor(request::getAuthToken()), std::nullopt);
        EXPECT_FALSE(m_connection.isOpen());
        EXPECT_FALSE(m_connection.hasSubscribe());
        EXPECT_EQ(m_session.state(), Session::State::signedOut);
        EXPECT_EQ(m_session.lastEndReason(), Session::EndReason::sessionEnded);
        EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{Route::Login});
        EXPECT_EQ(toasts(), QStringList{tr("offline.session_expired")});
    }
}

// A second request, during the sign-out or after it, runs none of its steps again and tells
// nothing more.
TEST_F(SessionTest, TheSignOutRunsOnceWhoeverAsks) {
    test_support::waitFor(m_session.signIn(QStringLiteral("credential")));
    m_engine.calls.clear();
    int signOuts = 0;
    QObject::connect(&m_session, &Session::stateChanged, &m_toasts,
                     [&] { signOuts += m_session.state() == Session::State::signedOut ? 1 : 0; });

    auto byUser = m_session.signOut(Session::EndReason::userSignedOut);
    auto byPanel = m_session.signOut(Session::EndReason::sessionEnded);
    test_support::waitFor(std::move(byUser));
    test_support::waitFor(std::move(byPanel));
    test_support::waitFor(m_session.signOut(Session::EndReason::sessionEnded));

    EXPECT_EQ(m_engine.calls, QStringList({"clearProxy", "stop"}));
    EXPECT_EQ(signOuts, 1);
    EXPECT_EQ(m_session.lastEndReason(), Session::EndReason::userSignedOut);
    EXPECT_TRUE(toasts().isEmpty()) << "the user asked: no reason to tell";
    EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{Route::Login});
}

}  // namespace
