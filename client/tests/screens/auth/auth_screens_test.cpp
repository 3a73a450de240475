// The sign-in screens against the panel simulator in each flavour: what they send, what they
// refuse before sending, what they show for the panel's answers, where they navigate, the
// stored credential and the log lines; the shared e-mail code cooldown on the app clock.
#include "config.h"
#include "connection/connection.h"
#include "connection/session.h"
#include "models/json_text.h"
#include "platform/protector.h"
#include "screens/auth/auth_reply.h"
#include "screens/auth/forgot_password.h"
#include "screens/auth/login.h"
#include "screens/auth/register.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "shell/engine_scope.h"
#include "shell/navigator.h"
#include "shell/session_routes.h"
#include "shell/sheet_presenter.h"
#include "support/fake_engine.h"
#include "support/manual_clock.h"
#include "support/panel_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>

using testbed::PanelFault;
using Flavour = testbed::PanelFlavour;
using testbed::PanelReply;
using testbed::PanelSimulator;
using json = nlohmann::ordered_json;

namespace {

// Expected texts of the client go through the same translation as the screens, so the tests do not
// depend on wording or language. Texts that come from the panel are compared as literals instead,
// because they must be shown as sent.
QString t(const char* key) { return i18n::tr(QString::fromLatin1(key)); }

// A machine where nothing can be protected: no credential can be stored.
class RefusingProtector final : public data_protection::Protector {
public:
    // An empty optional is how a protector reports failure; no plain text is handed back that
    // could be stored in its place.
    std::optional<std::string> protect(std::string_view) override { return std::nullopt; }
    std::optional<std::string> unprotect(std::string_view) override { return std::nullopt; }
};

// Runs the real session, navigation and toasts over a fake engine and a simulated panel. A test
// starts a panel, creates a screen state as a child of m_window, waits for its flow and then looks
// at four things: the requests the panel received, the toasts, the navigation stack and the stored
// credential.
class AuthScreenTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // Window and session share one toast list, so lastToast() sees a message whichever of the
        // two objects it was raised for.
        ToastOverlay::attach(&m_window, &m_toasts);
        ToastOverlay::attach(&m_session, &m_toasts);
        // The screen states are given only m_window, so the session they sign in has to be tied to
        // it before one is created.
        engine_scope::attachSession(m_window, &m_session);
        signedOut();
    }
    // The sheet presenter and the navigator are shared by the whole process, so open sheets and
    // routes are removed here or the next test would start with them.
    void TearDown() override {
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
        // m_toasts dies with the fixture, so both objects let go of it before the base class tears
        // down.
        ToastOverlay::attach(&m_window, nullptr);
        ToastOverlay::attach(&m_session, nullptr);
        PanelFixture::TearDown();
    }

    // As a start without a stored session leaves the client: nobody signed in, the login
    // screen alone.
    void signedOut() {
        // The connection closes before the session is marked signed out. The stack is then set
        // outright, so it is the login route alone whatever the previous case left on it.
        m_connection.close();
        m_session.setSignedOut();
        Navigator::instance().replaceAll(Route::Login);
    }

    // The newest toast is the last row. With no rows the result is an empty string, so a missing
    // toast fails the comparison instead of reading an invalid index.
    QString lastToast() const {
        const int n = m_toasts.rowCount();
        return n ? m_toasts.data(m_toasts.index(n - 1), ToastOverlay::MessageRole).toString() : QString();
    }
    QString lastToastKind() const {
        const int n = m_toasts.rowCount();
        return n ? m_toasts.data(m_toasts.index(n - 1), ToastOverlay::KindRole).toString() : QString();
    }
    // Toasts of earlier cases may still be in the list, so tests take the count before a flow and
    // compare it afterwards instead of expecting a fixed number.
    int toastCount() const { return m_toasts.rowCount(); }

    // Runs the event loop until `done` holds (or 5 s have passed).
    static bool spinUntil(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asked once more after the loop, so a condition that came true in the last pass before
        // the deadline still counts.
        return done();
    }

    // The panel active, with its public settings as the register screen then reads them.
    PanelSimulator& online(Flavour flavour, const json& guest = json::object()) {
        // The given settings replace single keys and leave the simulator's other ones as they are.
        // They must be in place before activateOn(), because activation is when the client takes
        // its start-up copy of them.
        PanelSimulator& panel = startPanel(flavour);
        for (const auto& [key, value] : guest.items()) panel.state().guestConfig[key] = value;
        EXPECT_TRUE(activateOn(panel));
        return panel;
    }

    // The screen's route pushed over the login route, as the login screen's links do.
    Route* pushScreen(Route::Id id) {
        // The returned route goes to the state's setRoute(), which ties the screen to its own
        // entry on the stack.
        Navigator::instance().push(id);
        return Navigator::instance().top();
    }

    // Reads the saved credential back through the protector. This is what a later start would
    // find, and it can be absent while the request layer still holds a token in memory.
    static std::optional<QString> storedToken() {
        return Preferences::instance().getProtected(QStringLiteral("auth_token"));
    }

    // The session the screens sign in, over the recording engine; the navigation follows it.
    SingboxService m_core;
    FakeHomeEngine m_engine;
    // Each of these objects takes a reference to an earlier one: the connection to m_core, the
    // session to the connection, the routes to the session. Members are built in the order of
    // declaration and destroyed in reverse, so this order has to stay.
    Connection m_connection{m_core};
    Session m_session{m_connection};
    SessionRoutes m_routes{m_session};
    QObject m_window;
    ToastOverlay m_toasts;
};

// Each test of this class runs once per flavour listed in the instantiation below; GetParam()
// tells which one.
class LoginTest : public AuthScreenTest, public ::testing::WithParamInterface<Flavour> {};

// ---- login ----

TEST_P(LoginTest, SignInTable) {
    struct Case {
        const char* name;
        QString email;
        QString password;
        QString panelPassword;  // the demo account's password on the panel
        QString toast;          // empty: signed in
        bool sent;
        QString sentEmail;
    } cases[] = {
        {"blank e-mail", "", "demo123456", "demo123456", t("auth.enter_email_password"), false, ""},
        {"e-mail of spaces", "   ", "demo123456", "demo123456", t("auth.enter_email_password"), false, ""},
        {"no password", "demo@tovra.test", "", "demo123456", t("auth.enter_email_password"), false, ""},
        {"wrong password", "demo@tovra.test", "wrong-pass", "demo123456", QStringLiteral("邮箱或密码错误"), true,
         "demo@tovra.test"},
        {"e-mail trimmed, password as typed", "  demo@tovra.test \t", "  demo 123456 ", "  demo 123456 ", "", true,
         "demo@tovra.test"},
        // Trimming the password would send the wrong one.
        {"password not trimmed", "demo@tovra.test", " demo123456", "demo123456", QStringLiteral("邮箱或密码错误"), true,
         "demo@tovra.test"},
    };
    PanelSimulator& panel = online(GetParam());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.clearRequests();
        // The account's password is set for each case, so a row can make the typed text match the
        // panel or miss it.
        panel.demoUser().password = c.panelPassword;
        signedOut();
        // A case that signed in leaves a token in the request layer. The reset drops that state,
        // which is why the panel has to be activated again below.
        request::seams::reset();  // no token held
        Preferences::instance().remove(QStringLiteral("auth_token"));
        ASSERT_TRUE(activateOn(panel));
        const int toastsBefore = toastCount();
        auto* state = new LoginScreenState(&m_window);
        state->setEmail(c.email);
        state->setPassword(c.password);
        test_support::waitFor(state->handleLoginFlow());

        // Refused input must not reach the panel at all. The size is asserted, not just expected,
        // because sent[0] is read next.
        const auto sent = panel.requestsTo(QStringLiteral("passport/auth/login"));
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            // The whole body is compared, so an extra field would fail as well.
            EXPECT_EQ(sent[0].json(),
                      json({{"email", c.sentEmail.toStdString()}, {"password", c.password.toStdString()}}));
        }
        if (c.toast.isEmpty()) {
            // The whole stack is the dashboard: the login route has been replaced, not covered, so
            // going back cannot return to it.
            EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{Route::Dashboard});
            EXPECT_EQ(toastCount(), toastsBefore);
            // The credential as the panel gave it, XBoard's "Bearer " included.
            ASSERT_TRUE(storedToken());
            // The sign-in that just ran created the account's newest session, hence last().
            const QString expected = testbed::isXBoard(GetParam())
                                         ? QStringLiteral("Bearer ") + panel.demoUser().sessions.last()
                                         : panel.demoUser().sessions.last();
            EXPECT_EQ(*storedToken(), expected);
        } else {
            // After a failure the form must be usable again, so loading has ended and the login
            // route is still there.
            EXPECT_FALSE(state->loading());
            EXPECT_EQ(lastToast(), c.toast);
            EXPECT_EQ(lastToastKind(), QStringLiteral("_ToastType.error"));
            EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{Route::Login});
            EXPECT_FALSE(storedToken());
        }
        // Deleted here so that one case's state does not live on into the next. If an ASSERT
        // returns earlier, its parent m_window deletes it.
        delete state;
    }
}

// The credential is read from the reply's data: "auth_data" first, then "token"; anything
// else is no sign-in, and the store stays as it was.
TEST_P(LoginTest, CredentialFromTheReply) {
    // Null and empty differ. A null "auth_data" falls through to "token", while an empty
    // "auth_data" ends the attempt even with "sub-token" beside it. In the list case the text
    // "auth_data" is an element and not a key, so it yields nothing.
    struct Case {
        const char* name;
        json body;
        std::optional<QString> stored;
    } cases[] = {
        {"auth_data beats token", json{{"data", {{"token", "sub-token"}, {"auth_data", "session-credential"}}}},
         QStringLiteral("session-credential")},
        {"token alone", json{{"data", {{"token", "only-token-1"}}}}, QStringLiteral("only-token-1")},
        {"null auth_data falls back", json{{"data", {{"auth_data", nullptr}, {"token", "fallback-token"}}}},
         QStringLiteral("fallback-token")},
        {"empty auth_data", json{{"data", {{"auth_data", ""}, {"token", "sub-token"}}}}, std::nullopt},
        {"empty token", json{{"data", {{"token", ""}}}}, std::nullopt},
        {"data is a list", json{{"data", json::array({"auth_data", "x"})}}, std::nullopt},
        {"no data", json{{"status", "success"}}, std::nullopt},
        {"data is text", json{{"data", "token"}}, std::nullopt},
    };
    PanelSimulator& panel = online(GetParam());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        request::seams::reset();
        ASSERT_TRUE(activateOn(panel));
        Preferences::instance().remove(QStringLiteral("auth_token"));
        signedOut();
        // The panel's own answer is replaced by this body with status 200, so the shape of the
        // data alone decides the outcome; the e-mail and password play no part.
        panel.setFault(QStringLiteral("passport/auth/login"), PanelFault::withReply(PanelReply::php(200, c.body)));
        auto* state = new LoginScreenState(&m_window);
        state->setEmail(QStringLiteral("demo@tovra.test"));
        state->setPassword(QStringLiteral("demo123456"));
        test_support::waitFor(state->handleLoginFlow());
        // An empty optional on both sides means nothing was stored, so this one comparison covers
        // the accepted and the refused replies.
        EXPECT_EQ(storedToken(), c.stored);
        if (c.stored) {
            EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard);
        } else {
            EXPECT_EQ(Navigator::instance().topId(), Route::Login);
            EXPECT_EQ(lastToast(), t("auth.login_check_credentials"));
        }
        delete state;
    }
}

// Discovery runs again only when no endpoint is active; when it finds none nothing is sent.
TEST_P(LoginTest, DiscoveryBeforeSignIn) {
    // The panel runs but is not activated, unlike with online(). Its address is known only through
    // the fallback_api setting, so the sign-in has to find it first.
    PanelSimulator& panel = startPanel(GetParam());
    useSettings({{QStringLiteral("fallback_api"), panel.baseUrl()}});
    ASSERT_FALSE(request::apiActivated());
    // Signs in from a fresh login screen each time but leaves the request layer alone, so whether
    // an endpoint is active carries over from one step to the next.
    const auto signIn = [this] {
        signedOut();
        auto state = std::make_unique<LoginScreenState>(&m_window);
        state->setEmail(QStringLiteral("demo@tovra.test"));
        state->setPassword(QStringLiteral("demo123456"));
        test_support::waitFor(state->handleLoginFlow());
        // Loading may stay on once the dashboard has taken over; it must not stay on while the
        // user is still at the login screen.
        EXPECT_FALSE(state->loading() && Navigator::instance().topId() == Route::Login);
    };

    signIn();
    // The one settings request is the discovery asking the panel; the sign-in follows it in the
    // same flow.
    EXPECT_EQ(panel.requestsTo(QStringLiteral("guest/comm/config")).size(), 1u);
    EXPECT_EQ(panel.requestsTo(QStringLiteral("passport/auth/login")).size(), 1u);
    EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard);

    // Active now: straight to the sign-in.
    panel.clearRequests();
    signIn();
    EXPECT_TRUE(panel.requestsTo(QStringLiteral("guest/comm/config")).empty());
    EXPECT_EQ(panel.requestsTo(QStringLiteral("passport/auth/login")).size(), 1u);
    EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard);

    // Offline mode drops the endpoint; a discovery that finds nothing sends nothing.
    request::enterOfflineMode();
    // Nothing listens on a closed port, so discovery gets a refused connection and ends with no
    // endpoint.
    useSettings({{QStringLiteral("fallback_api"), QStringLiteral("http://127.0.0.1:%1").arg(closedPort())}});
    panel.clearRequests();
    signIn();
    // What the signed-in session still reads in the background may arrive; the sign-in itself
    // reaches no panel.
    EXPECT_TRUE(panel.requestsTo(QStringLiteral("guest/comm/config")).empty());
    EXPECT_TRUE(panel.requestsTo(QStringLiteral("passport/auth/login")).empty());
    EXPECT_EQ(lastToast(), t("app.server_unreachable"));
    EXPECT_EQ(Navigator::instance().topId(), Route::Login);

    // Found again: back online and signed in.
    useSettings({{QStringLiteral("fallback_api"), panel.baseUrl()}});
    // Offline mode is not final: a sign-in whose discovery succeeds ends it, with no separate call
    // to leave it.
    signIn();
    EXPECT_FALSE(request::isOfflineMode());
    EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard);
}

// The text shown is chosen in steps. A field error from a 422 beats its general message, so "x" is
// not shown; otherwise the panel's message is used. A message of spaces counts as none and gives
// the client's own text, as does a reply that is not JSON. A broken connection has a text of its
// own.
TEST_P(LoginTest, FailuresOfTheRequest) {
    struct Case {
        const char* name;
        PanelFault fault;
        QString toast;
    } cases[] = {
        {"panel message", PanelFault::withStatus(500, QStringLiteral("该账户已被停止使用")),
         QStringLiteral("该账户已被停止使用")},
        {"validation errors", PanelFault::withStatus(422, QStringLiteral("x"), json{{"email", {"邮箱格式不正确"}}}),
         QStringLiteral("邮箱格式不正确")},
        {"no message", PanelFault::withStatus(502, QStringLiteral("  ")), t("auth.login_check_credentials")},
        {"connection reset", PanelFault::refuse(), t("network.unreachable")},
        {"not JSON", PanelFault::nonJson(), t("auth.login_check_credentials")},
    };
    PanelSimulator& panel = online(GetParam());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.setFault(QStringLiteral("passport/auth/login"), c.fault);
        auto* state = new LoginScreenState(&m_window);
        state->setEmail(QStringLiteral("demo@tovra.test"));
        state->setPassword(QStringLiteral("demo123456"));
        test_support::waitFor(state->handleLoginFlow());
        EXPECT_EQ(lastToast(), c.toast);
        EXPECT_FALSE(state->loading());
        // online() signs nobody in, so a credential found here could only have come from the
        // failed request.
        EXPECT_FALSE(storedToken());
        EXPECT_EQ(Navigator::instance().topId(), Route::Login);
        delete state;
    }
}

// The log is what users paste to support: the address is masked, the credential never shows.
TEST_P(LoginTest, LogLinesKeepTheAccountAndCredentialOut) {
    PanelSimulator& panel = online(GetParam());
    panel.demoUser().email = QStringLiteral("demo@tovra.t1");  // the logger's own address pattern misses it
    auto* state = new LoginScreenState(&m_window);
    state->setEmail(QStringLiteral("demo@tovra.t1"));
    state->setPassword(QStringLiteral("demo123456"));
    test_support::waitFor(state->handleLoginFlow());
    ASSERT_EQ(Navigator::instance().topId(), Route::Dashboard);
    // The comparison is with a list of one, so it also proves that the attempt is logged once and
    // not repeated with the full address.
    EXPECT_EQ(logLines(QStringLiteral("[Auth] attempting login, account: ")),
              QStringList{QStringLiteral("d***@tovra.t1")});
    const QString token = *storedToken();
    // The whole log is searched, not just the sign-in lines, since the request layer and the
    // session write to the same buffer.
    for (const auto& e : LogBuffer::instance().entries()) {
        EXPECT_FALSE(e.message.contains(QStringLiteral("demo@tovra.t1"))) << e.message.toStdString();
        EXPECT_FALSE(e.message.contains(token)) << e.message.toStdString();
    }
    // The store keeps it protected, never as the text itself.
    QFile file(Preferences::filePath());
    // Read as raw bytes, past the preferences class, because getProtected() would turn the value
    // back into readable text.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(token.toUtf8()));
    delete state;
}

// A second submit while signing in sends nothing; leaving the screen mid-way still signs in
// with the credential that arrives (the session outlives the screen), and nothing shows.
TEST_P(LoginTest, BusyAndLeavingMidWay) {
    PanelSimulator& panel = online(GetParam());
    // The delay keeps the first request in flight while the test submits again and deletes the
    // screen.
    panel.setFault(QStringLiteral("passport/auth/login"), PanelFault::delay(300));
    auto* state = new LoginScreenState(&m_window);
    state->setEmail(QStringLiteral("demo@tovra.test"));
    state->setPassword(QStringLiteral("demo123456"));
    // The flow runs up to its first wait as soon as it is called, so loading() is already true
    // before the event loop turns. The returned task is kept because the flow is still to finish
    // after the screen is gone.
    auto running = state->handleLoginFlow();
    EXPECT_TRUE(state->loading());
    test_support::waitFor(state->handleLoginFlow());  // returns at once
    const int toastsBefore = toastCount();
    // From here the flow has no screen: when the reply arrives it may use the session but must not
    // touch the deleted state.
    delete state;
    test_support::waitFor(std::move(running));
    EXPECT_EQ(panel.requestsTo(QStringLiteral("passport/auth/login")).size(), 1u);
    EXPECT_TRUE(storedToken());
    EXPECT_TRUE(m_session.signedIn());
    EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{Route::Dashboard});
    EXPECT_EQ(toastCount(), toastsBefore);
}

// No panel is needed: the links only push a route over the login route, which stays below for the
// way back.
TEST_P(LoginTest, LinksPushTheOtherScreens) {
    LoginScreenState state(&m_window);
    state.openRegister();
    EXPECT_EQ(Navigator::instance().ids(), (QList<Route::Id>{Route::Login, Route::Register}));
    Navigator::instance().pop();
    state.openForgotPassword();
    EXPECT_EQ(Navigator::instance().ids(), (QList<Route::Id>{Route::Login, Route::ForgotPassword}));
    EXPECT_EQ(state.appTitle(), config::config().value(QStringLiteral("title"), QString()));
}

INSTANTIATE_TEST_SUITE_P(Flavours, LoginTest, ::testing::Values(Flavour::V2Board, Flavour::XBoard),
                         [](const auto& testCase) { return testbed::flavourName(testCase.param).toStdString(); });

TEST(AuthReply, MaskAccount) {
    const std::pair<QString, QString> cases[] = {
        {"demo@tovra.test", "d***@tovra.test"}, {"d@tovra.test", "d***@tovra.test"},
        {"@tovra.test", "***@tovra.test"},      {"no-at-sign", "n***"},
        {"a@b@c.test", "a***@c.test"},          {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(auth_reply::maskAccount(in), out) << in.toStdString();
}

// ---- register ----

class RegisterTest : public AuthScreenTest, public ::testing::WithParamInterface<Flavour> {};

// The tables below fill these by position: e-mail, code, password, confirmation, invite. All are
// strings, so a changed order would still compile and mix up the cases.
struct RegisterFields {
    QString email, code, password, confirmation, invite;
};

// Returns the state it was given, so a new one can be created and filled in a single expression.
RegisterScreenState* fill(RegisterScreenState* s, const RegisterFields& f) {
    s->setEmail(f.email);
    s->setCode(f.code);
    s->setPassword(f.password);
    s->setConfirmation(f.confirmation);
    s->setInvite(f.invite);
    return s;
}

// What the form asks for follows the panel's public settings.
TEST_P(RegisterTest, FormFollowsThePublicSettings) {
    // A missing setting has a default: no code is required, but an invite is. A text such as "1"
    // or "0" counts as missing, so "0" does not lift the invite requirement. In the domain list
    // the number 7 becomes "7" and null is dropped; a value of 0 in place of a list means no
    // domains.
    struct Case {
        const char* name;
        json guest;
        bool codeRequired;
        bool inviteForced;
        QStringList suffixes;
    } cases[] = {
        {"all off",
         json{{"is_email_verify", 0}, {"is_invite_force", 0}, {"email_whitelist_suffix", 0}},
         false,
         false,
         {}},
        {"all on",
         json{{"is_email_verify", 1},
              {"is_invite_force", 1},
              {"email_whitelist_suffix", {"tovra.test", "mail.tovra.test"}}},
         true,
         true,
         {"tovra.test", "mail.tovra.test"}},
        {"nothing said", json::object(), false, true, {}},
        {"empty list", json{{"email_whitelist_suffix", json::array()}, {"is_invite_force", 0}}, false, false, {}},
        {"texts are not numbers", json{{"is_email_verify", "1"}, {"is_invite_force", "0"}}, false, true, {}},
        {"list of other values",
         json{{"email_whitelist_suffix", {"a.test", 7, nullptr}}},
         false,
         true,
         {"a.test", "7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are emptied first. Otherwise a key from the previous case could show
        // through, and "nothing said" would not test the defaults.
        config::detail::resetRemoteConfig();
        config::updateRemoteConfig(c.guest);
        RegisterScreenState state(&m_window);
        EXPECT_EQ(state.codeRequired(), c.codeRequired);
        EXPECT_EQ(state.isInviteForced(), c.inviteForced);
        EXPECT_EQ(state.emailSuffixes(), c.suffixes);
        // The first domain is chosen from the start, so an address can be built before the picker
        // has been opened.
        EXPECT_EQ(state.selectedSuffix(), c.suffixes.isEmpty() ? QString() : c.suffixes.first());
        state.setEmail(QStringLiteral("  newbie "));
        EXPECT_EQ(state.buildEmail(),
                  c.suffixes.isEmpty() ? QStringLiteral("newbie") : QStringLiteral("newbie@") + c.suffixes.first());
    }
}

// The body over e-mail verification, invite force and the whitelist, each against a panel
// with the same switch on; every case ends signed in on the dashboard.
TEST_P(RegisterTest, RequestBodies) {
    // Optional fields are left out of the body when blank, not sent empty: in the first case the
    // invite of two spaces gives no "invite_code". E-mail, code and invite are trimmed, and the
    // password keeps its spaces.
    struct Case {
        const char* name;
        json guest;
        RegisterFields fields;
        std::optional<QString> suffix;  // chosen domain
        json body;
    } cases[] = {
        {"plain",
         json{{"is_invite_force", 0}},
         {" one@tovra.test ", "", " pass word1 ", " pass word1 ", "  "},
         std::nullopt,
         json{{"email", "one@tovra.test"}, {"password", " pass word1 "}}},
        {"invite given though optional",
         json{{"is_invite_force", 0}},
         {"two@tovra.test", "", "password2", "password2", " tovra8ab "},
         std::nullopt,
         json{{"email", "two@tovra.test"}, {"password", "password2"}, {"invite_code", "tovra8ab"}}},
        {"e-mail code and invite forced",
         json{{"is_email_verify", 1}, {"is_invite_force", 1}},
         {"three@tovra.test", " 123456 ", "password3", "password3", "tovra8ab"},
         std::nullopt,
         json{{"email", "three@tovra.test"},
              {"password", "password3"},
              {"email_code", "123456"},
              {"invite_code", "tovra8ab"}}},
        {"whitelist, first domain",
         json{{"is_invite_force", 0}, {"email_whitelist_suffix", {"tovra.test", "mail.tovra.test"}}},
         {" four ", "", "password4", "password4", ""},
         std::nullopt,
         json{{"email", "four@tovra.test"}, {"password", "password4"}}},
        {"whitelist, domain chosen",
         json{{"is_invite_force", 0}, {"email_whitelist_suffix", {"tovra.test", "mail.tovra.test"}}},
         {"five", "", "password5", "password5", ""},
         QStringLiteral("mail.tovra.test"),
         json{{"email", "five@mail.tovra.test"}, {"password", "password5"}}},
    };
    PanelSimulator& panel = startPanel(GetParam());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        request::seams::reset();
        config::detail::resetRemoteConfig();
        panel.reseed();
        panel.clearRequests();
        // The settings are written after reseed(), which puts the panel back to its starting
        // state, and before activateOn(), so that client and panel agree on the same switches.
        for (const auto& [key, value] : c.guest.items()) panel.state().guestConfig[key] = value;
        ASSERT_TRUE(activateOn(panel));
        const QString address = QString::fromStdString(c.body["email"].get<std::string>());
        panel.state().emailCodes.insert(address, QStringLiteral("123456"));
        signedOut();
        Route* route = pushScreen(Route::Register);

        auto* state = fill(new RegisterScreenState(&m_window), c.fields);
        state->setRoute(route);
        // No suffix in the table leaves the preselected first domain in use.
        if (c.suffix) state->setSelectedSuffix(*c.suffix);
        test_support::waitFor(state->handleRegisterFlow());

        const auto sent = panel.requestsTo(QStringLiteral("passport/auth/register"));
        ASSERT_EQ(sent.size(), 1u);
        // The texts are compared, so the order of the keys counts too: e-mail, password, e-mail
        // code, invite code.
        EXPECT_EQ(json_text::dump(sent[0].json()), json_text::dump(c.body));
        // Signed in once, with the session the register reply carried: no second login.
        EXPECT_TRUE(panel.requestsTo(QStringLiteral("passport/auth/login")).empty());
        EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{Route::Dashboard});
        ASSERT_TRUE(storedToken());
        // The panel holds the demo account as well, so the new account is looked up by its address
        // before its session is compared.
        const auto account = std::find_if(panel.state().users.begin(), panel.state().users.end(),
                                          [&](const auto& u) { return u.email == address; });
        ASSERT_NE(account, panel.state().users.end());
        const QString expected = testbed::isXBoard(GetParam()) ? QStringLiteral("Bearer ") + account->sessions.last()
                                                               : account->sessions.last();
        EXPECT_EQ(*storedToken(), expected);
        delete state;
    }
}

// The checks in their order; the first that fails is shown and nothing is sent.
TEST_P(RegisterTest, ValidationOrder) {
    // The order is empty fields, code, password mismatch, invite. Rows fail several checks at once
    // to prove it: "code before the mismatch" also has different passwords and no invite, yet asks
    // for the code. With a domain list the typed name is what counts, because " " would otherwise
    // pass as "@tovra.test". "password1 " with a space at the end does not match "password1".
    const json codeAndInvite{{"is_email_verify", 1}, {"is_invite_force", 1}};
    const json nothing{{"is_invite_force", 0}};
    struct Case {
        const char* name;
        json guest;
        RegisterFields fields;
        const char* toast;
    } cases[] = {
        {"e-mail blank", codeAndInvite, {"  ", "", "", "x", ""}, "auth.fill_all_fields"},
        {"user name blank before a domain",
         json{{"email_whitelist_suffix", {"tovra.test"}}},
         {" ", "1", "p", "p", "i"},
         "auth.fill_all_fields"},
        {"password empty", nothing, {"a@tovra.test", "", "", "", ""}, "auth.fill_all_fields"},
        {"code before the mismatch", codeAndInvite, {"a@tovra.test", "  ", "password1", "other", ""}, "auth.code_hint"},
        {"mismatch before the invite",
         codeAndInvite,
         {"a@tovra.test", "1", "password1", "password1 ", ""},
         "auth.password_mismatch"},
        {"invite forced",
         codeAndInvite,
         {"a@tovra.test", "1", "password1", "password1", "  "},
         "auth.invite_code_required"},
        {"invite forced when the panel says nothing",
         json::object(),
         {"a@tovra.test", "", "password1", "password1", ""},
         "auth.invite_code_required"},
    };
    PanelSimulator& panel = online(GetParam());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same settings at start-up and on the panel, which the screen reads again.
        panel.state().guestConfig = c.guest;
        // The new screen reads the settings again, and the answer may arrive while the flow runs.
        // With equal settings on both sides the form is the same before and after it.
        config::detail::resetRemoteConfig();
        config::updateRemoteConfig(c.guest);
        panel.clearRequests();
        auto* state = fill(new RegisterScreenState(&m_window), c.fields);
        test_support::waitFor(state->handleRegisterFlow());
        EXPECT_EQ(lastToast(), t(c.toast));
        EXPECT_EQ(lastToastKind(), QStringLiteral("_ToastType.error"));
        // That read may or may not have reached the panel by now, so the paths are checked and not
        // the number of requests.
        for (const auto& r : panel.requests())
            EXPECT_TRUE(r.path.endsWith(QStringLiteral("guest/comm/config"))) << r.path.toStdString();
        EXPECT_FALSE(state->loading());
        delete state;
    }
}

// Registered but not signed in (a reply without the session): the user is told so and is
// back on the login screen; a refused registration stays on its screen.
TEST_P(RegisterTest, AfterRegistering) {
    // A reply with status 200 means the account exists, even when it carries no usable credential.
    // The user then gets the success text and the login screen, and the client does not try to
    // sign in by itself.
    struct Case {
        const char* name;
        std::optional<PanelFault> registerFault;
        QString toast;
        QList<Route::Id> stack;
    } cases[] = {
        {"registered without a credential",
         PanelFault::withReply(PanelReply::php(200, json{{"data", {{"is_admin", 0}}}})),
         t("auth.register_success"),
         {Route::Login}},
        {"registered with an empty credential",
         PanelFault::withReply(PanelReply::php(200, json{{"data", {{"auth_data", ""}}}})),
         t("auth.register_success"),
         {Route::Login}},
        {"registration refused",
         PanelFault::withStatus(500, QStringLiteral("本站已关闭注册")),
         QStringLiteral("本站已关闭注册"),
         {Route::Login, Route::Register}},
        {"registration without a message",
         PanelFault::withStatus(500, QStringLiteral(" ")),
         t("auth.register_retry"),
         {Route::Login, Route::Register}},
    };
    // With the invite not forced, the blank invite below passes validation and each case gets as
    // far as the request.
    PanelSimulator& panel = online(GetParam(), json{{"is_invite_force", 0}});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.clearFaults();
        if (c.registerFault) panel.setFault(QStringLiteral("passport/auth/register"), *c.registerFault);
        panel.clearRequests();
        signedOut();
        Route* route = pushScreen(Route::Register);
        // A new address for each case keeps an account from an earlier one out of the result.
        const QString email = QStringLiteral("after%1@tovra.test").arg(++n);
        auto* state = fill(new RegisterScreenState(&m_window), {email, "", "password1", "password1", ""});
        state->setRoute(route);
        test_support::waitFor(state->handleRegisterFlow());
        ManualClock::settle();
        EXPECT_EQ(lastToast(), c.toast);
        // Only the two cases that did register show a success toast. The kind follows from the
        // expected text, so the table needs no column for it.
        EXPECT_EQ(lastToastKind(), c.toast == t("auth.register_success") ? QStringLiteral("_ToastType.success")
                                                                         : QStringLiteral("_ToastType.error"));
        // Success removes the register route and leaves the login route below it; a refusal leaves
        // both, so the user can correct the form.
        EXPECT_EQ(Navigator::instance().ids(), c.stack);
        EXPECT_FALSE(state->loading());
        EXPECT_FALSE(storedToken());
        EXPECT_FALSE(m_session.signedIn());
        EXPECT_TRUE(panel.requestsTo(QStringLiteral("passport/auth/login")).empty()) << "no second sign-in";
        delete state;
    }
}

// The panel's public settings are read again when the screen opens: an admin who switched
// on e-mail codes, an invite requirement or a domain list since the start gets the right
// form; a panel that does not answer leaves the form as the start-up settings made it.
TEST_P(RegisterTest, SettingsAreReadAgainWhenTheScreenOpens) {
    PanelSimulator& panel = online(GetParam(), json{{"is_email_verify", 0},
                                                    {"is_invite_force", 0},
                                                    {"email_whitelist_suffix", {"tovra.test", "old.tovra.test"}}});
    // Changed after activation, so the client still holds the old start-up copy and the two sides
    // differ until the screen reads the settings again.
    panel.state().guestConfig["is_email_verify"] = 1;
    panel.state().guestConfig["is_invite_force"] = 1;
    panel.state().guestConfig["email_whitelist_suffix"] = json::array({"new.tovra.test"});
    // The settings request made by the activation is dropped here, so the count of one below is
    // the screen's own read.
    panel.clearRequests();
    RegisterScreenState state(&m_window);
    int changes = 0;
    // Connected before the event loop runs. The answer cannot be handled earlier, so the signal is
    // not missed.
    QObject::connect(&state, &RegisterScreenState::settingsChanged, &m_window, [&] { ++changes; });
    // At once the form the start-up settings make; a domain chosen meanwhile...
    EXPECT_FALSE(state.codeRequired());
    // Creating the screen does not wait for the panel; the form is usable at once with what is
    // already known.
    EXPECT_FALSE(state.isInviteForced());
    state.setSelectedSuffix(QStringLiteral("old.tovra.test"));
    // ...gives way to what the panel now says.
    ASSERT_TRUE(spinUntil([&] { return changes > 0; }));
    // Three settings changed, but they are announced together with one signal, so the form is
    // redrawn once.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(state.codeRequired());
    EXPECT_TRUE(state.isInviteForced());
    EXPECT_EQ(state.emailSuffixes(), QStringList({QStringLiteral("new.tovra.test")}));
    // The chosen domain is not in the new list, so the choice falls back to the first one that is.
    EXPECT_EQ(state.selectedSuffix(), QStringLiteral("new.tovra.test"));
    EXPECT_EQ(panel.requestsTo(QStringLiteral("guest/comm/config")).size(), 1u);
    // Validation follows the new form: the code is asked for now.
    fill(&state, {"newbie", "", "password1", "password1", "tovra8ab"});
    test_support::waitFor(state.handleRegisterFlow());
    EXPECT_EQ(lastToast(), t("auth.code_hint"));

    // The forgot-password screen reads them too; a panel that does not answer changes nothing.
    panel.state().guestConfig["is_email_verify"] = 0;
    ForgotPasswordScreenState forgot(&m_window);
    // The default of -1 keeps a missing key apart from a real 0, so the wait ends only when the
    // panel's new value has arrived.
    ASSERT_TRUE(spinUntil([&] { return config::remoteConfig().value("is_email_verify", -1) == 0; }));
    // The panel is cut off before its switch goes back to 1. If that value reached the screen all
    // the same, codeRequired() would be true below.
    panel.setReachable(false);
    panel.state().guestConfig["is_email_verify"] = 1;
    RegisterScreenState offline(&m_window);
    // Waits for the failed read to be logged, so that the check after it looks at the form once
    // the attempt is over and not while it is still running. A timeout shows in the last check.
    spinUntil([&] { return !logLines(QStringLiteral("[API] public settings not read again")).isEmpty(); });
    EXPECT_FALSE(offline.codeRequired());
    EXPECT_FALSE(logLines(QStringLiteral("[API] public settings not read again")).isEmpty());
}

// The steps run one after another on the same screen, so each starts from the previous choice.
// Closing with a listed domain selects it; dismissing keeps the old one, and so does a value
// outside the list: after "elsewhere.test" the choice is still mail.tovra.test.
TEST_P(RegisterTest, DomainPicker) {
    config::updateRemoteConfig(json{{"email_whitelist_suffix", {"tovra.test", "mail.tovra.test"}}});
    RegisterScreenState state(&m_window);
    struct Step {
        std::function<void(Sheet*)> answer;
        QString selected;
    } steps[] = {
        {[](Sheet* s) { s->close(QStringLiteral("mail.tovra.test")); }, QStringLiteral("mail.tovra.test")},
        {[](Sheet* s) { s->dismiss(); }, QStringLiteral("mail.tovra.test")},
        {[](Sheet* s) { s->close(QStringLiteral("elsewhere.test")); }, QStringLiteral("mail.tovra.test")},
        {[](Sheet* s) { s->close(QStringLiteral("tovra.test")); }, QStringLiteral("tovra.test")},
    };
    for (const Step& step : steps) {
        const QString before = state.selectedSuffix();
        state.showSuffixPicker();
        Sheet* sheet = SheetPresenter::instance().topSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->kind(), Sheet::EmailSuffixPicker);
        // The cast yields null if the sheet carries another kind of state, so it is asserted
        // before its fields are read.
        auto* args = qobject_cast<EmailSuffixArgs*>(sheet->state());
        ASSERT_NE(args, nullptr);
        EXPECT_EQ(args->suffixes(), (QStringList{"tovra.test", "mail.tovra.test"}));
        // The picker opens with the present choice marked, not with the first domain.
        EXPECT_EQ(args->selected(), before);
        step.answer(sheet);
        // The picker acts on the answer after the sheet has closed, so pending work is run before
        // the choice is read and before the next sheet opens.
        ManualClock::settle();
        EXPECT_EQ(state.selectedSuffix(), step.selected);
    }
    state.setEmail(QStringLiteral("me"));
    EXPECT_EQ(state.buildEmail(), QStringLiteral("me@tovra.test"));
}

// The panel's whole settings map is logged through the redaction helper.
TEST_P(RegisterTest, SettingsLogLineIsRedacted) {
    // Three kinds of secret in one map: a long hex part inside a path, a token in a query and an
    // e-mail address within running text.
    config::updateRemoteConfig(json{{"app_url", "https://panel.tovra.test/s/0123456789abcdef0123456789abcdef"},
                                    {"tos_url", "https://panel.tovra.test/tos?token=secret-value-1"},
                                    {"app_description", "write to admin@tovra.test"}});
    // Creating the state is enough to write the line; no flow is started.
    RegisterScreenState state(&m_window);
    const QStringList lines = logLines(QStringLiteral("[Auth] register settings: "));
    ASSERT_EQ(lines.size(), 1);
    // A key name must still be readable, so leaving the settings out of the line altogether would
    // not pass.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("app_description"))) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(QStringLiteral("0123456789abcdef0123456789abcdef"))) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(QStringLiteral("secret-value-1"))) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(QStringLiteral("admin@tovra.test"))) << lines[0].toStdString();
}

// Where the session cannot be stored (no protection for it on this machine) a sign-in still
// holds for this run, and says so: a warning toast and a log line; the next start asks again.
TEST_P(RegisterTest, ASessionThatCannotBeSavedHoldsForThisRunAndIsTold) {
    // The sign-in and the registration both end in a new session, so the same failure to store it
    // must give the same result in both rounds.
    PanelSimulator& panel = online(GetParam(), json{{"is_invite_force", 0}});
    for (const char* through : {"login", "register"}) {
        SCOPED_TRACE(through);
        request::seams::reset();
        ASSERT_TRUE(activateOn(panel));
        // Set only after the panel is active, and from here on nothing can be stored. The second
        // round starts from the normal protector again, because the end of the loop puts it back.
        data_protection::setProtector(std::make_unique<RefusingProtector>());
        // Emptied for each round, so the single log line expected below belongs to this round.
        LogBuffer::instance().clear();
        const int toastsBefore = toastCount();
        signedOut();
        if (QLatin1String(through) == QLatin1String("login")) {
            LoginScreenState state(&m_window);
            state.setEmail(QString::fromLatin1(testbed::kDemoEmail));
            state.setPassword(QString::fromLatin1(testbed::kDemoPassword));
            test_support::waitFor(state.handleLoginFlow());
        } else {
            Route* route = pushScreen(Route::Register);
            RegisterScreenState* state =
                fill(new RegisterScreenState(&m_window), {"unsaved@tovra.test", "", "password1", "password1", ""});
            state->setRoute(route);
            test_support::waitFor(state->handleRegisterFlow());
            delete state;
        }
        EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{Route::Dashboard}) << "signed in all the same";
        // Exactly one toast: the warning stands alone, with no success message of the registration
        // beside it.
        ASSERT_EQ(toastCount(), toastsBefore + 1);
        EXPECT_EQ(lastToast(), t("auth.session_not_saved"));
        EXPECT_EQ(lastToastKind(), QStringLiteral("_ToastType.warning"));
        EXPECT_EQ(logLines(QStringLiteral("the session could not be saved")).size(), 1);
        // Held for this run: panel calls carry it ...
        EXPECT_TRUE(test_support::waitFor(request::getAuthToken()).has_value());
        // Tells a token held only for this run from one that is also saved; the panel calls use
        // both in the same way.
        EXPECT_TRUE(request::sessionOnlyInMemory());
        // ... and nothing of it is on disk for the next start.
        data_protection::setProtector(nullptr);
        // Read only after the normal protector is back. With the refusing one the result would be
        // empty in any case and prove nothing about what was stored.
        EXPECT_FALSE(storedToken());
    }
}

INSTANTIATE_TEST_SUITE_P(Flavours, RegisterTest, ::testing::Values(Flavour::V2Board, Flavour::XBoard),
                         [](const auto& testCase) { return testbed::flavourName(testCase.param).toStdString(); });

// ---- forgot password ----

class ForgotPasswordTest : public AuthScreenTest, public ::testing::WithParamInterface<Flavour> {};

// The local checks look for empty fields first and for a mismatch second. Only the last two rows
// reach the panel: one with a code it does not know, one that resets the password. E-mail and code
// are trimmed, while the new password keeps its outer spaces.
TEST_P(ForgotPasswordTest, ValidationAndBody) {
    struct Case {
        const char* name;
        QString email, code, password, confirmation;
        QString toast;  // empty: reset
    } cases[] = {
        {"e-mail blank", "  ", "123456", "new-password", "new-password", t("auth.fill_all_fields")},
        {"code blank", "demo@tovra.test", " ", "new-password", "new-password", t("auth.fill_all_fields")},
        {"password empty", "demo@tovra.test", "123456", "", "", t("auth.fill_all_fields")},
        {"mismatch", "demo@tovra.test", "123456", "new-password", "new-password ", t("auth.password_mismatch")},
        {"wrong code", "demo@tovra.test", "654321", "new-password", "new-password", QStringLiteral("邮箱验证码有误")},
        {"reset", " demo@tovra.test ", " 123456 ", " new password ", " new password ", ""},
    };
    PanelSimulator& panel = online(GetParam());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.clearRequests();
        // Filed again for each case, so a row does not depend on whether an earlier one used the
        // code up.
        panel.state().emailCodes.insert(QStringLiteral("demo@tovra.test"), QStringLiteral("123456"));
        signedOut();
        Route* route = pushScreen(Route::ForgotPassword);
        auto* state = new ForgotPasswordScreenState(&m_window);
        state->setRoute(route);
        state->setEmail(c.email);
        state->setCode(c.code);
        state->setPassword(c.password);
        state->setConfirmation(c.confirmation);
        test_support::waitFor(state->handleResetFlow());
        ManualClock::settle();
        const auto sent = panel.requestsTo(QStringLiteral("passport/auth/forget"));
        // Derived from the expected toast: these two texts come from the client's own checks, so
        // any other outcome, the success included, means one request was sent.
        const bool validated = c.toast != t("auth.fill_all_fields") && c.toast != t("auth.password_mismatch");
        ASSERT_EQ(sent.size(), validated ? 1u : 0u);
        if (validated) {
            EXPECT_EQ(json_text::dump(sent[0].json()), json({{"email", c.email.trimmed().toStdString()},
                                                             {"password", c.password.toStdString()},
                                                             {"email_code", c.code.trimmed().toStdString()}})
                                                           .dump());
        }
        EXPECT_FALSE(state->loading());
        if (c.toast.isEmpty()) {
            EXPECT_EQ(lastToast(), t("auth.password_reset_ok"));
            EXPECT_EQ(lastToastKind(), QStringLiteral("_ToastType.success"));
            // The reset screen closes itself and uncovers the login route it was pushed over.
            EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{Route::Login});
            // Nobody is signed in; the new password works on the login screen.
            EXPECT_FALSE(storedToken());
            // The panel must hold the text exactly as typed, spaces included, since the login
            // screen does not trim the password either.
            EXPECT_EQ(panel.demoUser().password, c.password);
        } else {
            EXPECT_EQ(lastToast(), c.toast);
            EXPECT_EQ(Navigator::instance().ids(), (QList<Route::Id>{Route::Login, Route::ForgotPassword}));
        }
        delete state;
    }
}

INSTANTIATE_TEST_SUITE_P(Flavours, ForgotPasswordTest, ::testing::Values(Flavour::V2Board, Flavour::XBoard),
                         [](const auto& testCase) { return testbed::flavourName(testCase.param).toStdString(); });

// ---- the e-mail code row, the same on both screens ----

// One screen with a code row, driven the same way.
struct CodeScreen {
    // Lets one loop drive two state classes through plain QObject pointers. An object must be
    // passed only to the functions of the row that made it, because the casts give null for the
    // other class.
    const char* name;
    std::function<QObject*(QObject* parent, const QString& typed)> make;  // the state, e-mail typed
    std::function<EmailCodeCooldown*(QObject*)> cooldown;
    // Returns the task instead of waiting for it, so a test can tap again or delete the screen
    // while the request is still running.
    std::function<QCoro::Task<void>(QObject*)> send;
};

const CodeScreen kCodeScreens[] = {
    {"register",
     [](QObject* parent, const QString& typed) {
         auto* s = new RegisterScreenState(parent);
         s->setEmail(typed);
         return static_cast<QObject*>(s);
     },
     [](QObject* s) { return qobject_cast<RegisterScreenState*>(s)->cooldown(); },
     [](QObject* s) { return qobject_cast<RegisterScreenState*>(s)->sendCodeFlow(); }},
    {"forgot password",
     [](QObject* parent, const QString& typed) {
         auto* s = new ForgotPasswordScreenState(parent);
         s->setEmail(typed);
         return static_cast<QObject*>(s);
     },
     [](QObject* s) { return qobject_cast<ForgotPasswordScreenState*>(s)->cooldown(); },
     [](QObject* s) { return qobject_cast<ForgotPasswordScreenState*>(s)->sendCodeFlow(); }},
};

class CodeCooldownTest : public AuthScreenTest, public ::testing::WithParamInterface<Flavour> {};

// 60s down to 1s on the app clock, then the button's own label; the panel's resend block
// (tied to the same clock) has passed by then, so the next code goes out.
TEST_P(CodeCooldownTest, CountsDownAndSendsAgain) {
    // Time moves only through advance(), so a full minute of countdown is tested without waiting
    // for it.
    ManualClock clock;
    PanelSimulator& panel = online(GetParam());
    // The panel measures its resend block on the same clock. On real time hardly anything would
    // have passed when the second code is asked for, and the panel would refuse it.
    panel.state().clock = [&clock] { return clock.now().toSecsSinceEpoch(); };
    for (const CodeScreen& screen : kCodeScreens) {
        SCOPED_TRACE(screen.name);
        panel.clearRequests();
        // One address per screen, so the block the panel keeps for the first screen's address does
        // not meet the second.
        const QString email = QStringLiteral("count-%1@tovra.test").arg(QString::fromLatin1(screen.name).left(3));
        QObject* state = screen.make(&m_window, QStringLiteral("  ") + email + QStringLiteral(" "));
        EmailCodeCooldown* cooldown = screen.cooldown(state);
        EXPECT_EQ(cooldown->label(), t("auth.send_code"));
        test_support::waitFor(screen.send(state));
        ASSERT_EQ(panel.requestsTo(QStringLiteral("passport/comm/sendEmailVerify")).size(), 1u);
        EXPECT_EQ(panel.requestsTo(QStringLiteral("passport/comm/sendEmailVerify"))[0].json(),
                  json({{"email", email.toStdString()}}));
        EXPECT_EQ(lastToast(), t("auth.code_sent"));
        EXPECT_EQ(lastToastKind(), QStringLiteral("_ToastType.success"));

        // The first label is taken before the clock moves and one more after each of the 60 steps,
        // which makes 61: "60s" down to "1s", then the button's own text.
        QStringList labels{cooldown->label()};
        for (int i = 0; i < 60; ++i) {
            // Checked before each step, so the last check falls on "1s": the button is still
            // blocked in the final second.
            EXPECT_FALSE(cooldown->canSend()) << i;
            clock.advance(std::chrono::seconds(1));
            labels << cooldown->label();
        }
        QStringList expected;
        for (int s = 60; s >= 1; --s) expected << QString::number(s) + QLatin1Char('s');
        expected << t("auth.send_code");
        EXPECT_EQ(labels, expected);
        EXPECT_TRUE(cooldown->canSend());
        // The countdown stops its own timer at zero and does not tick on unseen.
        EXPECT_EQ(clock.activeTimers(), 0);

        // A tap during the count does nothing; once it is over the panel mails another code.
        test_support::waitFor(screen.send(state));
        // The second send starts again from the full 60.
        EXPECT_EQ(cooldown->countdown(), 60);
        EXPECT_EQ(panel.requestsTo(QStringLiteral("passport/comm/sendEmailVerify")).size(), 2u);
        // Ten seconds later the label should read "50s". The tap that follows must neither reach
        // the panel nor set the count back to 60.
        clock.advance(std::chrono::seconds(10));
        test_support::waitFor(screen.send(state));
        EXPECT_EQ(panel.requestsTo(QStringLiteral("passport/comm/sendEmailVerify")).size(), 2u);
        EXPECT_EQ(cooldown->label(), QStringLiteral("50s"));

        // The count ends with the screen.
        delete state;
        // Deleting the screen in the middle of the count takes its timer along, so the step of 60
        // seconds below has nothing to call.
        EXPECT_EQ(clock.activeTimers(), 0);
        clock.advance(std::chrono::seconds(60));
    }
}

// A failed request starts no cooldown; an empty e-mail sends nothing; a second tap while the
// request runs is ignored, so the panel mails one code and no resend refusal follows.
TEST_P(CodeCooldownTest, FailuresAndTheSecondTap) {
    ManualClock clock;
    PanelSimulator& panel = online(GetParam());
    for (const CodeScreen& screen : kCodeScreens) {
        SCOPED_TRACE(screen.name);
        panel.clearRequests();
        panel.clearFaults();

        // Spaces alone count as no address; the screen asks for one before it contacts the panel.
        QObject* empty = screen.make(&m_window, QStringLiteral("   "));
        test_support::waitFor(screen.send(empty));
        EXPECT_EQ(lastToast(), t("auth.email_first"));
        EXPECT_TRUE(panel.requests().empty());
        delete empty;

        // The panel's own message is shown when there is one, the client's text when it is empty,
        // and the network text when no answer came.
        struct Failure {
            const char* name;
            PanelFault fault;
            QString toast;
        } failures[] = {
            {"panel message", PanelFault::withStatus(500, QStringLiteral("验证码已发送，请过一会儿再请求")),
             QStringLiteral("验证码已发送，请过一会儿再请求")},
            {"no message", PanelFault::withStatus(500, QStringLiteral("")), t("auth.send_code_failed")},
            {"unreachable", PanelFault::refuse(), t("network.unreachable")},
        };
        for (const Failure& f : failures) {
            SCOPED_TRACE(f.name);
            panel.setFault(QStringLiteral("passport/comm/sendEmailVerify"), f.fault);
            QObject* state = screen.make(&m_window, QStringLiteral("fail@tovra.test"));
            test_support::waitFor(screen.send(state));
            EmailCodeCooldown* cooldown = screen.cooldown(state);
            EXPECT_EQ(lastToast(), f.toast);
            EXPECT_EQ(lastToastKind(), QStringLiteral("_ToastType.error"));
            // The count starts only on success. After a failure the user can try again at once, so
            // there is no count, no block and no timer.
            EXPECT_EQ(cooldown->countdown(), 0);
            EXPECT_TRUE(cooldown->canSend());
            EXPECT_EQ(clock.activeTimers(), 0);
            delete state;
        }
        panel.clearFaults();

        panel.clearRequests();
        // Keeps the first request in flight long enough for the second tap to meet it.
        panel.setFault(QStringLiteral("passport/comm/sendEmailVerify"), PanelFault::delay(200));
        const QString email = QStringLiteral("twice-%1@tovra.test").arg(QString::fromLatin1(screen.name).left(3));
        QObject* state = screen.make(&m_window, email);
        EmailCodeCooldown* cooldown = screen.cooldown(state);
        auto first = screen.send(state);
        // The count is not running yet, so during the request it is sending() that blocks the
        // button. The countdown takes over once the panel has answered.
        EXPECT_TRUE(cooldown->sending());
        EXPECT_FALSE(cooldown->canSend());
        // The second tap returns while the first request is still open, so the two are waited for
        // in this order.
        test_support::waitFor(screen.send(state));
        test_support::waitFor(std::move(first));
        EXPECT_EQ(panel.requestsTo(QStringLiteral("passport/comm/sendEmailVerify")).size(), 1u);
        EXPECT_EQ(lastToast(), t("auth.code_sent"));
        EXPECT_EQ(cooldown->countdown(), 60);
        EXPECT_FALSE(cooldown->sending());

        // Leaving while the request runs: nothing shows, nothing counts.
        clock.advance(std::chrono::seconds(61));
        const int toastsBefore = toastCount();
        auto pending = screen.send(state);
        // The request's answer arrives after the screen is gone. The flow then has to end without
        // a toast and without starting a countdown on the deleted object.
        delete state;
        test_support::waitFor(std::move(pending));
        EXPECT_EQ(toastCount(), toastsBefore);
        EXPECT_EQ(clock.activeTimers(), 0);
    }
}

// The register screen mails the address it would register: user name and chosen domain.
TEST_P(CodeCooldownTest, RegisterSendsTheBuiltAddress) {
    ManualClock clock;
    PanelSimulator& panel =
        online(GetParam(), json{{"is_email_verify", 1}, {"email_whitelist_suffix", {"tovra.test", "mail.tovra.test"}}});
    RegisterScreenState state(&m_window);
    state.setEmail(QStringLiteral(" newbie "));
    // The second domain is chosen on purpose: the first is preselected, so a code sent to
    // tovra.test would show that the choice was ignored.
    state.setSelectedSuffix(QStringLiteral("mail.tovra.test"));
    test_support::waitFor(state.sendCodeFlow());
    const auto sent = panel.requestsTo(QStringLiteral("passport/comm/sendEmailVerify"));
    ASSERT_EQ(sent.size(), 1u);
    // " newbie " is trimmed and joined to the chosen domain, as buildEmail() does for the
    // registration, so the code goes to the address that will be registered.
    EXPECT_EQ(sent[0].json(), json({{"email", "newbie@mail.tovra.test"}}));
    EXPECT_EQ(state.countdown(), 60);
}

INSTANTIATE_TEST_SUITE_P(Flavours, CodeCooldownTest, ::testing::Values(Flavour::V2Board, Flavour::XBoard),
                         [](const auto& testCase) { return testbed::flavourName(testCase.param).toStdString(); });

}  // namespace
