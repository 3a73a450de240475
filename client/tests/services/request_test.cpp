// The panel connection against the in-process simulator: discovery, probing, the panel
// client's headers and steps, the session, offline mode and the reply readers.
#include "models/json_text.h"
#include "services/crypto_helper.h"
#include "services/i18n.h"
#include "support/panel_fixture.h"

#include <QElapsedTimer>
#include <nlohmann/json.hpp>

using testbed::PanelFault;
using testbed::PanelFlavour;
using testbed::PanelReply;
using testbed::PanelSimulator;
using json = nlohmann::ordered_json;

namespace {

// Tests start simulated panels, hand their addresses to the settings through useSettings() or
// activateOn(), run the request functions and judge them by the returned value, the requests a
// panel recorded and the lines logLines() finds. logLines() yields the text after the given
// prefix, so results compare directly with addresses or counts. Client, token and offline flag are
// shared state behind free functions, which is why tests that act out a restart call
// request::seams::reset() in the middle.
class RequestTest : public PanelFixture {};

// Folds a list into one string so that a single comparison covers content, count and order.
QString joined(const QStringList& list) { return list.join(QLatin1Char('|')); }

// Outer blanks have to go before the slashes: in the first case the two slashes are not at the end
// until the trailing spaces are cut. Input made only of slashes collapses to empty, and QString
// compares null and empty as equal, so the last check accepts either.
TEST_F(RequestTest, NormalizeUrlTrimsAndDropsEveryTrailingSlash) {
    EXPECT_EQ(request::normalizeUrl(QStringLiteral("  https://a.test/x//  ")), QStringLiteral("https://a.test/x"));
    EXPECT_EQ(request::normalizeUrl(QStringLiteral("https://a.test")), QStringLiteral("https://a.test"));
    EXPECT_EQ(request::normalizeUrl(QStringLiteral("///")), QString());
}

TEST_F(RequestTest, ApiClientBeforeAnySetUpFailsCleanly) {
    // Without an activation there is no client to return, and callers get an exception rather than
    // a null pointer. apiActivated() is the query that does not throw.
    EXPECT_THROW(request::apiClient(), std::runtime_error);
    EXPECT_FALSE(request::apiActivated());
}

// Candidates from two TXT domains and two list files are merged in start order, without
// duplicates, with the fallback last; addresses that are not http or https are dropped.
TEST_F(RequestTest, DiscoveryMergesSourcesInOrderAndProbesEachOnce) {
    // One simulator plays both resolvers and the host of the list files, while p1 to p4 are the
    // candidate panels. Keeping them apart lets each panel's request log show probes only.
    auto& dns = startPanel();
    auto& p1 = startPanel();
    auto& p2 = startPanel();
    auto& p3 = startPanel();
    auto& p4 = startPanel();
    // Used twice: to encrypt the second list file here and as the api_secret setting, without
    // which the client could not open that file.
    const QString secret = QStringLiteral("list-secret");

    // The first resolver fails; the second answers.
    dns.setFault(QStringLiteral("/dns-cn"), PanelFault::withStatus(503));
    // Replaces the resolver list for the test, in the order they are to be tried, so no lookup
    // leaves the process.
    request::seams::setDohResolvers(
        {dns.baseUrl() + QStringLiteral("/dns-cn"), dns.baseUrl() + QStringLiteral("/dns-query")});
    // Once-quoted by the resolver; the second record is quoted once more by its owner.
    dns.setTxtRecords(QStringLiteral("one.test"),
                      {p1.baseUrl() + QStringLiteral("/"), QStringLiteral("\"") + p2.baseUrl() + QStringLiteral("\"")});
    // Repeats p1, which one.test listed with a trailing slash. The two count as duplicates only if
    // addresses are normalized before they are compared.
    dns.setTxtRecords(QStringLiteral("two.test"), {p1.baseUrl()});
    // p2 appears again, now with a slash and without quotes, and p3 ends in two slashes. Comma
    // plus blank is the separator, so entries need trimming as well as splitting.
    dns.setFile(QStringLiteral("/plain.txt"),
                (p2.baseUrl() + QStringLiteral("/, ") + p3.baseUrl() + QStringLiteral("//")).toUtf8());
    // Only the first of the four entries is usable. The two strings with other schemes account for
    // the two "candidate dropped" lines expected below; the number 7 is passed over without such a
    // line.
    const QString enveloped = CryptoHelper::encrypt(
        QByteArray::fromStdString(
            json::array({p4.baseUrl().toStdString(), 7, "file:///etc/passwd", "javascript:alert(1)"}).dump()),
        secret);
    dns.setFile(QStringLiteral("/list.enc"), enveloped.toUtf8());

    // The blank entry between the commas must not turn into a lookup. Across all sources the
    // usable entries are p1/, p2, p1, p2/, p3//, p4 and p3/: seven entries that reduce to p1, p2,
    // p3, p4. The fallback repeats p3, so p3 keeps its earlier place ahead of p4.
    useSettings({{QStringLiteral("dns_api_list"), QStringLiteral(" one.test, ,two.test ")},
                 {QStringLiteral("oss_api_list"),
                  dns.baseUrl() + QStringLiteral("/plain.txt,") + dns.baseUrl() + QStringLiteral("/list.enc")},
                 {QStringLiteral("fallback_api"), p3.baseUrl() + QStringLiteral("/")},
                 {QStringLiteral("api_secret"), secret}});
    // With every panel refusing, no probe can win and end discovery early, so all four candidates
    // are sure to be probed and their order can be checked.
    for (auto* p : {&p1, &p2, &p3, &p4}) {
        p->setFault(QStringLiteral("guest/comm/config"), PanelFault::withStatus(503, QStringLiteral("down")));
    }

    EXPECT_EQ(test_support::waitFor(request::initApi()), std::nullopt);

    const QStringList probed = logLines(QStringLiteral("[API] probing: "));
    const QString path = QStringLiteral("/api/v1/guest/comm/config");
    // The order is read from the log, written as probes start. Arrival order at four separate
    // panels would say nothing reliable about it.
    EXPECT_EQ(joined(probed),
              joined({p1.baseUrl() + path, p2.baseUrl() + path, p3.baseUrl() + path, p4.baseUrl() + path}));
    // The log shows what was started, this shows what arrived: p1, p2 and p3 were listed more than
    // once and must still see a single request.
    for (auto* p : {&p1, &p2, &p3, &p4}) EXPECT_EQ(p->requestsTo(QStringLiteral("guest/comm/config")).size(), 1u);
    EXPECT_EQ(logLines(QStringLiteral("[API] candidates count: ")), QStringList{QStringLiteral("4")});
    EXPECT_EQ(logLines(QStringLiteral("[API] candidate dropped")).size(), 2);
    EXPECT_EQ(logLines(QStringLiteral("[API] all candidates unavailable")).size(), 1);

    // Each domain asked the refusing resolver, then the answering one, with the JSON interface.
    const auto asked = dns.requestsTo(QStringLiteral("/dns-query"));
    // Two domains give two lookups; the blank entry adds none. The assertion is fatal because the
    // next lines index into the list.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].query.queryItemValue(QStringLiteral("type")), QStringLiteral("TXT"));
    EXPECT_EQ(asked[0].header("accept"), QByteArray("application/dns-json"));
    // The failing resolver is asked again for the second domain, so a failure for one.test does
    // not take it out of use for two.test.
    EXPECT_EQ(dns.requestsTo(QStringLiteral("/dns-cn")).size(), 2u);
    EXPECT_TRUE(asked[0].header("user-agent").startsWith("TovraClient/v"));
}

TEST_F(RequestTest, NoCandidatesYieldsNothingWithoutProbing) {
    // With no source configured, discovery ends before the line that reports the number of
    // candidates, so the absence of that line shows how early it stopped.
    useSettings({});
    EXPECT_EQ(test_support::waitFor(request::initApi()), std::nullopt);
    EXPECT_TRUE(logLines(QStringLiteral("[API] candidates count")).isEmpty());
}

// The first probe to give a valid answer wins, whatever its place in the list; answers
// that are not a 200 with a JSON map never win.
TEST_F(RequestTest, FastestValidProbeWinsAndItsSettingsLand) {
    // The list order is slow, noContent, html, fast. The only other valid answer comes 1.5 s late
    // from the first place, and the two prompt ones ahead of fast are invalid, so neither position
    // nor mere speed can explain the result.
    auto& slow = startPanel();
    auto& noContent = startPanel();
    auto& html = startPanel();
    auto& fast = startPanel();
    auto& dns = startPanel();
    slow.setFault(QStringLiteral("guest/comm/config"), PanelFault::delay(1500));
    // The "winner" key marks whose settings were taken over, which the returned address alone
    // would not prove.
    slow.state().guestConfig = json{{"winner", "slow"}};
    noContent.setFault(QStringLiteral("guest/comm/config"), PanelFault::withStatus(204));
    html.setFault(QStringLiteral("guest/comm/config"), PanelFault::nonJson());
    fast.state().guestConfig = json{{"winner", "fast"}, {"is_email_verify", 1}};
    // Line feed, carriage return with line feed, and comma are mixed in one file, so each has to
    // work as a separator.
    dns.setFile(QStringLiteral("/list.txt"),
                (slow.baseUrl() + QStringLiteral("\n") + noContent.baseUrl() + QStringLiteral("\r\n") + html.baseUrl() +
                 QStringLiteral(",") + fast.baseUrl())
                    .toUtf8());
    useSettings({{QStringLiteral("oss_api_list"), dns.baseUrl() + QStringLiteral("/list.txt")}});

    // The address, the active client and the remote settings must all be in place once initApi()
    // completes; nothing is awaited between these checks.
    EXPECT_EQ(test_support::waitFor(request::initApi()), fast.baseUrl());
    EXPECT_TRUE(request::apiActivated());
    EXPECT_EQ(config::remoteConfig().value("winner", ""), "fast");
    EXPECT_EQ(config::remoteConfig().value("is_email_verify", 0), 1);

    // The winner's client carries the user agent and reaches the panel under the prefix.
    test_support::waitFor(request::apiClient()->get(QStringLiteral("guest/comm/config")));
    const auto calls = fast.requestsTo(QStringLiteral("guest/comm/config"));
    // The first call is the probe and the second is the request just made, so calls[1] is the one
    // sent by the installed client. No token is stored, hence the empty authorization header
    // there.
    ASSERT_EQ(calls.size(), 2u);
    // A missing cached value becomes an empty string, which fails the prefix check instead of
    // throwing.
    const QString userAgent = request::cachedUserAgent().value_or(QString());
    EXPECT_TRUE(userAgent.startsWith(QLatin1String("TovraClient/v")));
    EXPECT_EQ(calls[1].header("user-agent"), userAgent.toUtf8());
    EXPECT_TRUE(calls[1].header("authorization").isEmpty());

    // The 204 was passed over silently; the HTML answer was logged as a failed probe.
    const QStringList failed = logLines(QStringLiteral("[API] probe failed ("));
    // Filtering by address keeps the check independent of what the other panels' probes may have
    // logged.
    EXPECT_EQ(failed.filter(html.baseUrl()).size(), 1);
    EXPECT_TRUE(failed.filter(noContent.baseUrl()).isEmpty());
}

TEST_F(RequestTest, ProbeWhoseDataIsNoMapWinsWithTheWholeBody) {
    auto& panel = startPanel();
    // The added route answers in place of the simulator's own reply. Its "data" is a string, so
    // there is no map inside to take settings from and the body itself becomes the settings,
    // leaving both "marker" and "data" readable at the top level.
    panel.addRoute(QStringLiteral("GET"), QStringLiteral("guest/comm/config"), [](testbed::PanelContext&) {
        return PanelReply::json(200, json{{"data", "x"}, {"marker", 5}});
    });
    EXPECT_EQ(activateOn(panel), panel.baseUrl());
    EXPECT_EQ(config::remoteConfig().value("marker", 0), 5);
    EXPECT_EQ(config::remoteConfig().value("data", ""), "x");
}

TEST_F(RequestTest, UnreachablePanelYieldsNothingAndKeepsTheInstalledClient) {
    auto& slow = startPanel();
    // A panel that would answer only after a minute.
    slow.setFault(QStringLiteral("guest/comm/config"), PanelFault::delay(60000));
    // Puts a recognizable client in place before discovery runs. If a failed initApi() replaced or
    // removed it, isOfflineMode() would no longer hold at the end.
    request::enterOfflineMode();
    // Nothing listens on the list file's port, so fetching it fails and is logged once. Discovery
    // has to carry on from there to the fallback address.
    useSettings({{QStringLiteral("oss_api_list"), QStringLiteral("http://127.0.0.1:%1/list.txt").arg(closedPort())},
                 {QStringLiteral("fallback_api"), slow.baseUrl()}});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(test_support::waitFor(request::initApi()), std::nullopt);
    // The probe's own 5 s limit ends discovery, long before the panel would answer; the
    // bound only tells that from waiting for the panel.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_TRUE(request::isOfflineMode());
    EXPECT_EQ(logLines(QStringLiteral("[API] fetch candidate list failed")).size(), 1);
}

TEST_F(RequestTest, OfflineModeRejectsAtOnceUntilTheNextActivation) {
    auto& panel = startPanel();
    request::enterOfflineMode();
    EXPECT_TRUE(request::isOfflineMode());
    // Offline mode installs a client, since apiClient() no longer throws below, yet it does not
    // count as an activation.
    EXPECT_FALSE(request::apiActivated());
    // Caught by hand because the kind and message of the exception matter, not just its type.
    try {
        test_support::waitFor(request::apiClient()->get(QStringLiteral("user/info")));
        FAIL() << "the offline client sent a request";
    } catch (const http::HttpError& e) {
        EXPECT_EQ(e.kind(), http::FailureKind::connectionError);
        EXPECT_EQ(e.message(), QStringLiteral("offline mode"));
        // The kind is connectionError, but the user's text must name offline mode.
        // ErrorMessageTable expects a different text for a refused connection, so the kind alone
        // cannot select the message.
        EXPECT_EQ(request::extractErrorMessage(e, QStringLiteral("fallback")),
                  i18n::tr(QStringLiteral("network.offline_mode")));
    }

    // No explicit call leaves offline mode; a successful activation does it. The client is then
    // fetched again, because the one obtained earlier belongs to offline mode.
    EXPECT_EQ(activateOn(panel), panel.baseUrl());
    EXPECT_FALSE(request::isOfflineMode());
    EXPECT_EQ(logLines(QStringLiteral("[API] back online, leaving offline mode")).size(), 1);
    EXPECT_NO_THROW(test_support::waitFor(request::apiClient()->get(QStringLiteral("guest/comm/config"))));
}

// The token goes out unchanged on the next request after a sign-in, and not at all without one.
TEST_F(RequestTest, AuthorizationHeaderFollowsTheTokenWithoutANewClient) {
    auto& panel = startPanel();
    ASSERT_TRUE(activateOn(panel));
    // Held across sign-in and sign-out on purpose: the header has to be worked out for each
    // request, since one fixed when the client was built would stay empty in the second call and
    // go stale in the third.
    auto client = request::apiClient();
    test_support::waitFor(client->get(QStringLiteral("guest/comm/config")));
    test_support::waitFor(request::saveAuthToken(panel.demoUser().authToken));
    test_support::waitFor(client->get(QStringLiteral("user/info")));
    test_support::waitFor(request::clearAuthToken());
    test_support::waitFor(client->get(QStringLiteral("guest/comm/config")));

    const auto log = panel.requests();
    // Four requests: log[0] is the probe made by the activation, and log[1] to log[3] are the
    // calls before sign-in, signed in and after sign-out.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_TRUE(log[1].header("authorization").isEmpty());
    EXPECT_EQ(log[2].header("authorization"), panel.demoUser().authToken.toUtf8());
    EXPECT_TRUE(log[3].header("authorization").isEmpty());
}

TEST_F(RequestTest, StoredTokenSurvivesARestartAndStaysProtected) {
    test_support::waitFor(request::saveAuthToken(QStringLiteral("Bearer secret-token-123")));
    request::seams::reset();  // the token held in memory is gone, as after a restart
    // Drops the loaded preferences too, so that the token has to come back from the file and not
    // from an object still in memory.
    Preferences::resetForTesting();
    // Must run before the log line below, since reading the token is what registers it for masking
    // in this run.
    EXPECT_EQ(test_support::waitFor(request::getAuthToken()), QStringLiteral("Bearer secret-token-123"));
    QFile prefs(Preferences::filePath());
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    // Looks for the part after the prefix, so a file holding the bare token in clear text would
    // fail as well.
    EXPECT_FALSE(prefs.readAll().contains("secret-token-123"));
    // The token read back at start-up is masked in the log from then on.
    app_logger::appLogger().info(QStringLiteral("[T] header secret-token-123"));
    // The stored value includes the "Bearer " prefix but the logged text does not, so masking has
    // to cover the bare token by itself.
    EXPECT_EQ(logLines(QStringLiteral("[T] ")), QStringList{QStringLiteral("header ***")});

    test_support::waitFor(request::clearAuthToken());
    EXPECT_EQ(test_support::waitFor(request::getAuthToken()), std::nullopt);
    // A signed-out token is no longer a secret of this run.
    LogBuffer::instance().clear();
    // The buffer was emptied first, otherwise the masked line from before would be found under the
    // same prefix and the list would have two entries.
    app_logger::appLogger().info(QStringLiteral("[T] header secret-token-123"));
    EXPECT_EQ(logLines(QStringLiteral("[T] ")), QStringList{QStringLiteral("header secret-token-123")});
}

// In this table only 401, 403 and 204 end a session. Other failures, client errors such as 404 and
// 429 included, give unreachable, so a passing fault does not sign the user out.
TEST_F(RequestTest, LoginStatusTable) {
    // A row without a fault leaves the reply to the simulator itself, which accepts the demo
    // user's token stored below.
    struct Case {
        const char* name;
        std::optional<PanelFault> fault;
        request::LoginStatus expected;
    } cases[] = {
        {"200 signed in", std::nullopt, request::LoginStatus::loggedIn},
        {"401 signed out", PanelFault::withStatus(401, QStringLiteral("Unauthenticated")),
         request::LoginStatus::loggedOut},
        {"403 signed out", PanelFault::withStatus(403, QStringLiteral("未登录或登陆已过期")),
         request::LoginStatus::loggedOut},
        {"204 signed out", PanelFault::withStatus(204), request::LoginStatus::loggedOut},
        {"429 rate limit keeps the session", PanelFault::withStatus(429, QStringLiteral("Too Many Attempts.")),
         request::LoginStatus::unreachable},
        {"408 time-out reply keeps the session", PanelFault::withStatus(408), request::LoginStatus::unreachable},
        {"404 keeps the session", PanelFault::withStatus(404), request::LoginStatus::unreachable},
        {"422 keeps the session", PanelFault::withStatus(422, QStringLiteral("bad")),
         request::LoginStatus::unreachable},
        {"500 unreachable", PanelFault::withStatus(500, QStringLiteral("boom")), request::LoginStatus::unreachable},
        {"refused unreachable", PanelFault::refuse(), request::LoginStatus::unreachable},
        {"cut off unreachable", PanelFault::closeMidReply(), request::LoginStatus::unreachable},
        // A 200 is a verdict only when it carries the panel's account record.
        {"200 portal page",
         PanelFault::withReply(PanelReply::text(200, "<html><body>Sign in to Wi-Fi</body></html>", "text/html")),
         request::LoginStatus::unreachable},
        {"200 JSON cut short",
         PanelFault::withReply(PanelReply::text(200, R"({"data":{"email":"de)", "application/json")),
         request::LoginStatus::unreachable},
        {"200 short body", PanelFault::nonJson(), request::LoginStatus::unreachable},
        {"200 without the record", PanelFault::withReply(PanelReply::json(200, json{{"data", nullptr}})),
         request::LoginStatus::unreachable},
        {"200 record without an e-mail", PanelFault::withReply(PanelReply::json(200, json{{"data", {{"uuid", "u"}}}})),
         request::LoginStatus::unreachable},
    };
    auto& panel = startPanel();
    ASSERT_TRUE(activateOn(panel));
    // A token the panel really knows: the row expecting loggedIn depends on it, and in the other
    // rows it leaves the fault as the only reason for a different result.
    const QString token = panel.demoUser().authToken;
    test_support::waitFor(request::saveAuthToken(token));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's fault, so a row without one gets the simulator's genuine reply
        // wherever it stands in the table.
        panel.clearFaults();
        if (c.fault) panel.setFault(QStringLiteral("user/info"), *c.fault);
        EXPECT_EQ(test_support::waitFor(request::checkLoginStatus()), c.expected);
        // The status never touches the stored session.
        EXPECT_EQ(Preferences::instance().getProtected(QStringLiteral("auth_token")), token);
    }
}

TEST_F(RequestTest, LoginStatusWithoutATokenOrAClient) {
    auto& panel = startPanel();
    ASSERT_TRUE(activateOn(panel));
    // Without a token the answer is known locally, so no request may reach the panel.
    EXPECT_EQ(test_support::waitFor(request::checkLoginStatus()), request::LoginStatus::loggedOut);
    EXPECT_TRUE(panel.requestsTo(QStringLiteral("user/info")).empty());

    test_support::waitFor(request::saveAuthToken(QStringLiteral("not-a-session")));
    EXPECT_EQ(test_support::waitFor(request::checkLoginStatus()), request::LoginStatus::loggedOut);  // the panel's 403

    // Removes the client but not the token in the preferences. With no way to ask the panel the
    // result is unreachable and not loggedOut, so a check made too early does not pass for a
    // sign-out.
    request::seams::reset();
    EXPECT_EQ(test_support::waitFor(request::checkLoginStatus()), request::LoginStatus::unreachable);
    EXPECT_EQ(request::toString(request::LoginStatus::unreachable), QStringLiteral("LoginStatus.unreachable"));
}

// Whatever the panel hands out as "auth_data" (a raw JWT on V2Board, "Bearer <token>" on
// XBoard) is stored, restored and sent back byte for byte; either panel refuses the other form.
TEST_F(RequestTest, SessionIsKeptExactlyAsThePanelGaveIt) {
    // Each pass signs in, stores the token, acts out a restart, checks the session and finally
    // tries the opposite token form on the same panel.
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard, PanelFlavour::XiaoV2Board}) {
        SCOPED_TRACE(testbed::flavourName(flavour).toStdString());
        // The fixture is set up once per test, not per pass, so token, client and settings of the
        // previous flavour have to be cleared here.
        resetAll();
        auto& panel = startPanel(flavour);
        ASSERT_TRUE(activateOn(panel));
        const auto reply = test_support::waitFor(request::apiClient()->post(
            QStringLiteral("passport/auth/login"),
            json{{"email", PanelSimulator::kDemoEmail}, {"password", PanelSimulator::kDemoPassword}}));
        const auto data = request::extractData(reply);
        // Checks presence and type before at() is used, so a failed sign-in stops the test here
        // instead of throwing from the next line.
        ASSERT_TRUE(data && data->is_object());
        const QString authData = QString::fromStdString(data->at("auth_data").get<std::string>());
        EXPECT_EQ(authData.startsWith(QLatin1String("Bearer ")), flavour == PanelFlavour::XBoard);

        test_support::waitFor(request::saveAuthToken(authData));
        request::seams::reset();  // as after a restart: only the stored token is left
        Preferences::resetForTesting();
        ASSERT_TRUE(activateOn(panel));
        EXPECT_EQ(test_support::waitFor(request::getAuthToken()), authData);
        EXPECT_EQ(test_support::waitFor(request::checkLoginStatus()), request::LoginStatus::loggedIn);
        const auto sent = panel.requestsTo(QStringLiteral("user/info"));
        // Activation probes a different path, so the one request to user/info is the status check
        // made after the restart, and its header comes from the stored token.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].header("authorization"), authData.toUtf8());

        // The other form is refused: a prefixed JWT on V2Board, a bare token on XBoard.
        const QString other = flavour == PanelFlavour::XBoard ? authData.mid(7) : QStringLiteral("Bearer ") + authData;
        test_support::waitFor(request::saveAuthToken(other));
        EXPECT_EQ(test_support::waitFor(request::checkLoginStatus()), request::LoginStatus::loggedOut);
    }
}

// The rows rank the sources of a message: field texts from "errors" first, then "message", then
// the caller's fallback. In the 422 row the blank entry vanishes, " too short " is trimmed and the
// plain string under "code" counts like a list of one, which gives three lines. Their order can be
// relied on because json is the ordered variant, which keeps keys as inserted.
TEST_F(RequestTest, ErrorMessageTable) {
    auto& panel = startPanel();
    ASSERT_TRUE(activateOn(panel));
    const QString fallback = QStringLiteral("could not load");
    // Unlike in LoginStatusTable the fault is not optional: every row has to make the request
    // fail.
    struct Case {
        const char* name;
        PanelFault fault;
        QString expected;
    } cases[] = {
        {"panel message", PanelFault::withStatus(500, QStringLiteral("订单不存在")), QStringLiteral("订单不存在")},
        {"errors map in order, lists flattened, blanks dropped",
         PanelFault::withStatus(422, QStringLiteral("invalid"),
                                json{{"email", json::array({"邮箱格式不正确", "  "})},
                                     {"password", json::array({" too short "})},
                                     {"code", "必填"}}),
         QStringLiteral("邮箱格式不正确\ntoo short\n必填")},
        {"errors without text falls back to message",
         PanelFault::withStatus(422, QStringLiteral("the message"), json{{"a", json::array({1, nullptr})}}),
         QStringLiteral("the message")},
        {"XBoard validation summary: the field texts",
         PanelFault::withReply(PanelReply::php(
             422, json{{"message", "邮箱格式不正确 (and 1 more error)"},
                       {"errors", {{"email", {"邮箱格式不正确"}}, {"password", {"密码必须大于 8 个字符"}}}}})),
         QStringLiteral("邮箱格式不正确\n密码必须大于 8 个字符")},
        {"XBoard fail envelope",
         PanelFault::withReply(PanelReply::php(
             400, json{{"status", "fail"}, {"message", "邮箱或密码错误"}, {"data", nullptr}, {"error", nullptr}})),
         QStringLiteral("邮箱或密码错误")},
        {"XBoard code table message: its text",
         PanelFault::withReply(PanelReply::php(401, json{{"message", {401001, "授权失败，请先登录"}}})),
         QStringLiteral("授权失败，请先登录")},
        {"code table message without text gives the fallback",
         PanelFault::withReply(PanelReply::php(401, json{{"message", {401001, "  "}}})), fallback},
        {"blank message gives the fallback", PanelFault::withStatus(500, QStringLiteral("   ")), fallback},
        {"status without body gives the fallback", PanelFault::withStatus(502), fallback},
        {"refused is unreachable", PanelFault::refuse(), i18n::tr(QStringLiteral("network.unreachable"))},
        {"cut off is unreachable", PanelFault::closeMidReply(), i18n::tr(QStringLiteral("network.unreachable"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row sets a fault for the same path, so the new one takes effect without clearing in
        // between.
        panel.setFault(QStringLiteral("user/info"), c.fault);
        try {
            test_support::waitFor(request::apiClient()->get(QStringLiteral("user/info")));
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            // Here e is known only as std::exception, so the function itself has to find out
            // whether an HTTP failure is behind it.
            EXPECT_EQ(request::extractErrorMessage(e, fallback), c.expected);
            // The second overload takes an exception pointer and must agree with the first.
            // std::current_exception() yields the failure only while this handler is active.
            EXPECT_EQ(request::extractErrorMessage(std::current_exception(), fallback), c.expected);
        }
    }

    // The text of an unrelated exception is not meant for users, so "x" is ignored in favour of
    // the fallback.
    EXPECT_EQ(request::extractErrorMessage(std::runtime_error("x"), fallback), fallback);

    // A time limit: a client of the same kind with a short receive limit.
    http::ClientOptions o;
    // Supplies the prefix by hand because this client is not created by an activation; with it the
    // relative path matches the one the fault is set for.
    o.baseUrl = panel.baseUrl() + QStringLiteral("/api/v1/");
    o.connectTimeoutMs = 300;
    o.receiveTimeoutMs = 300;
    http::Client shortLimit(o);
    // The reply is due after 2000 ms while the receive limit is 300 ms, so the limit strikes first
    // by a wide margin.
    panel.setFault(QStringLiteral("user/info"), PanelFault::delay(2000));
    try {
        test_support::waitFor(shortLimit.get(QStringLiteral("user/info")));
        ADD_FAILURE() << "no time-out";
    } catch (const http::HttpError& e) {
        EXPECT_TRUE(e.isTimeout());
        EXPECT_EQ(request::extractErrorMessage(e, fallback), i18n::tr(QStringLiteral("network.timeout")));
    }
}

TEST_F(RequestTest, ExtractData) {
    // Only an object with a "data" key yields a value. The third case is a JSON string whose text
    // looks like an object, and it is not parsed a second time.
    EXPECT_EQ(request::extractData(json{{"data", json{{"a", 1}}}}), json({{"a", 1}}));
    EXPECT_EQ(request::extractData(json{{"message", "x"}}), std::nullopt);
    EXPECT_EQ(request::extractData(json("{\"data\":1}")), std::nullopt);
    EXPECT_EQ(request::extractData(json::array({1})), std::nullopt);
}

// The token must never follow a redirect to another host.
TEST_F(RequestTest, RedirectToAnotherOriginIsNotFollowed) {
    auto& panel = startPanel();
    auto& elsewhere = startPanel();
    ASSERT_TRUE(activateOn(panel));
    // Points at a path the second panel serves, so a followed redirect would show up in its
    // request log.
    const QByteArray target = (elsewhere.baseUrl() + QStringLiteral("/api/v1/user/info")).toUtf8();
    panel.addRoute(QStringLiteral("GET"), QStringLiteral("user/info"), [target](testbed::PanelContext&) {
        PanelReply r = PanelReply::text(302, QByteArray());
        r.headers.append({"Location", target});
        return r;
    });
    // Stored before the call so that a token is actually at stake when the redirect arrives.
    test_support::waitFor(request::saveAuthToken(QStringLiteral("tok")));
    // The 302 reaches the caller as a failure instead of being resolved silently.
    EXPECT_THROW(test_support::waitFor(request::apiClient()->get(QStringLiteral("user/info"))), http::HttpError);
    // Checks the whole log, not one path: this panel was never activated, so even a single request
    // could only come from the redirect.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(RequestTest, BodyEncryptionWrapsBodiesAndOpensReplies) {
    auto& panel = startPanel();
    const QString secret = QStringLiteral("body-secret");
    // Works as the panel's side of the exchange: it decrypts the body, wraps the content in "data"
    // and encrypts the reply with the same secret. An unencrypted request would not survive the
    // decryption, so the echoed value proves both directions.
    panel.addRoute(QStringLiteral("POST"), QStringLiteral("echo"), [secret](testbed::PanelContext& ctx) {
        const QByteArray plain = CryptoHelper::decrypt(QString::fromUtf8(ctx.request().body), secret);
        const QString reply = CryptoHelper::encrypt(
            QByteArray::fromStdString(json_text::dump(json{{"data", json_text::parse(plain.toStdString())}})), secret);
        return PanelReply::text(200, reply.toUtf8());
    });
    // Both settings are needed, since the flag has no effect without a secret, as the next test
    // shows.
    ASSERT_TRUE(activateOn(
        panel, {{QStringLiteral("api_encrypt"), QStringLiteral("true")}, {QStringLiteral("api_secret"), secret}}));
    const auto reply = test_support::waitFor(request::apiClient()->post(QStringLiteral("echo"), json{{"k", "v"}}));
    // The sent {"k":"v"} comes back as {"data":{"k":"v"}} after decryption, so extractData()
    // returns exactly what was posted.
    EXPECT_EQ(request::extractData(reply), json({{"k", "v"}}));
    const auto sent = panel.requestsTo(QStringLiteral("echo"));
    ASSERT_EQ(sent.size(), 1u);
    // The body is encrypted text and no longer JSON, so the content type has to change with it.
    EXPECT_TRUE(sent[0].header("content-type").startsWith("text/plain"));
    // Searches for the quoted key, which would be visible if the JSON had gone out unencrypted.
    EXPECT_FALSE(sent[0].body.contains("\"k\""));
    // Plain replies still read as JSON.
    EXPECT_TRUE(request::apiClient() &&
                test_support::waitFor(request::apiClient()->get(QStringLiteral("guest/comm/config"))).body.is_object());
}

TEST_F(RequestTest, EncryptionFlagWithoutSecretSendsPlainJson) {
    auto& panel = startPanel();
    // Passes the flag alone. Activation still has to succeed, and requests fall back to plain JSON
    // instead of failing for want of a key.
    ASSERT_TRUE(activateOn(panel, {{QStringLiteral("api_encrypt"), QStringLiteral("true")}}));
    test_support::waitFor(request::apiClient()->post(
        QStringLiteral("passport/auth/login"),
        json{{"email", PanelSimulator::kDemoEmail}, {"password", PanelSimulator::kDemoPassword}}));
    const auto sent = panel.requestsTo(QStringLiteral("passport/auth/login"));
    ASSERT_EQ(sent.size(), 1u);
    // Reading the recorded body as JSON and finding the e-mail shows that it was sent unencrypted.
    EXPECT_EQ(sent[0].json().value("email", ""), PanelSimulator::kDemoEmail);
}

}  // namespace
