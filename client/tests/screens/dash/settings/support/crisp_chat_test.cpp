// The support chat: the embed page's address, the session script, where the script may run,
// which navigations stay in the web view, and the opening of the page.
#include "config.h"
#include "models/user_subscribe.h"
#include "screens/dash/settings/support/crisp_chat_page.h"
#include "shell/crisp_helper.h"
#include "shell/navigator.h"
#include "shell/web_engine.h"
#include "support/manual_clock.h"
#include "support/recording_opener.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Makes a subscription with only the e-mail set; the other fields keep their defaults.
SubscribeData subscription(const QString& email) {
    SubscribeData s;
    s.email = email;
    return s;
}

// Compares whole addresses, so the order of the parameters and each escaped character count. An
// absent subscription and an empty e-mail both leave user_email out. In the e-mail, "+" must
// become %2B, since a query reader may take a bare plus for a space, and "&" becomes %26, so the
// text "&locale=en" stays part of the value. Characters beyond ASCII are escaped byte by byte in
// UTF-8: "ü" gives %C3%BC.
TEST(CrispChatAddress, SiteIdAndEmailAreEncoded) {
    const QString base = QStringLiteral("https://go.crisp.chat/chat/embed/?website_id=");
    const struct {
        const char* name;
        QString site;
        std::optional<SubscribeData> subscribe;
        QString url;
    } rows[] = {
        {"no subscription", QStringLiteral("5c1f-9a"), std::nullopt, base + QStringLiteral("5c1f-9a&locale=zh")},
        {"plus and at", QStringLiteral("5c1f-9a"), subscription(QStringLiteral("a.b+vpn@mail.test")),
         base + QStringLiteral("5c1f-9a&locale=zh&user_email=a.b%2Bvpn%40mail.test")},
        {"empty e-mail", QStringLiteral("5c1f-9a"), subscription(QString()),
         base + QStringLiteral("5c1f-9a&locale=zh")},
        {"e-mail with query characters", QStringLiteral("x"), subscription(QStringLiteral("a&locale=en@x.test")),
         base + QStringLiteral("x&locale=zh&user_email=a%26locale%3Den%40x.test")},
        {"unreserved characters stay", QStringLiteral("x"), subscription(QStringLiteral("-_.!~*'()@x")),
         base + QStringLiteral("x&locale=zh&user_email=-_.!~*'()%40x")},
        {"non-ASCII e-mail", QStringLiteral("x"), subscription(QStringLiteral("ü@x.test")),
         base + QStringLiteral("x&locale=zh&user_email=%C3%BC%40x.test")},
        // A site id cannot add parameters of its own.
        {"site id with a query", QStringLiteral("id&locale=en#x"), std::nullopt,
         base + QStringLiteral("id%26locale%3Den%23x&locale=zh")},
    };
    for (const auto& r : rows) EXPECT_EQ(CrispHelper::pageUrl(r.site, r.subscribe), r.url) << r.name;
}

// Puts the expected pairs into the full script text, so a change to any character of the script
// shows up here. The script looks every 500 ms for a ready $crisp, pushes the data once and stops
// its timer. If the chat never appears, it gives up when n reaches 21, after about 10.5 seconds.
QString script(const QString& pairs) {
    return QStringLiteral(
               "(function(){\n  var n=0,t=setInterval(function(){\n    n++;\n"
               "    if(window.$crisp&&typeof $crisp.push==='function'){\n"
               "      $crisp.push([\"set\",\"session:data\",[[") +
           pairs +
           QStringLiteral("]]]);\n      clearInterval(t);\n    }else if(n>20){clearInterval(t)}\n  },500);\n})()");
}

TEST(CrispChatScript, PairsInOrderWithEscapedValues) {
    // Without a subscription there is no script at all, not one with an empty list.
    EXPECT_EQ(CrispChatPageState::metadataJs(std::nullopt), QString());

    SubscribeData full;
    full.email = QStringLiteral("a@b.test");
    PlanData plan;
    // A quote, a backslash and a line break in one name show that values are escaped on their way
    // into the pairs.
    plan.name = QStringLiteral("Pro \"HK\" \\ 1\nline");
    full.plan = plan;
    full.transferEnable = 100LL * 1024 * 1024 * 1024;
    // 1 MB up and 3 GB down make 3.001 GB used, shown as 3.00, and leave 96.999 of 100, shown as
    // 97.00. Both directions count.
    full.u = 1024 * 1024;
    full.d = 3LL * 1024 * 1024 * 1024;
    // Built from local time, as the script shows it, so the expected text does not depend on the
    // time zone of the machine.
    full.expiredAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)).toSecsSinceEpoch();
    full.resetDay = 12;
    EXPECT_EQ(CrispChatPageState::metadataJs(full),
              script(QStringLiteral("[\"plan\",\"Pro \\\"HK\\\" \\\\ 1\\nline\"],[\"total\",\"100.00 GB\"],"
                                    "[\"remain\",\"97.00 GB\"],[\"used\",\"3.00 GB\"],"
                                    "[\"expire\",\"2026-03-04 05:06:07\"],[\"reset\",\"12 天后\"]")));

    // Without plan, expiry or reset day: three pairs; the remaining traffic never below 0.
    SubscribeData bare;
    // 1 GB used of a total of 0 would leave minus 1 GB; the script says 0.00 B.
    bare.d = 1024LL * 1024 * 1024;
    EXPECT_EQ(CrispChatPageState::metadataJs(bare),
              script(QStringLiteral("[\"total\",\"0.00 B\"],[\"remain\",\"0.00 B\"],[\"used\",\"1.00 GB\"]")));
}

// The values go between double quotes in the script. Quotes, backslashes and control characters
// are escaped, and so are U+2028 and U+2029, which older JavaScript engines take for line ends
// inside a string. Other text, Chinese included, stays as it is. In the last row only the quote
// changes, and that is enough to keep the rest inside the string.
TEST(CrispChatScript, EscapesEverythingThatCouldEndTheString) {
    const struct {
        QString in, out;
    } rows[] = {
        {QStringLiteral("plain 中文"), QStringLiteral("plain 中文")},
        {QStringLiteral("a\"b"), QStringLiteral("a\\\"b")},
        {QStringLiteral("a\\b"), QStringLiteral("a\\\\b")},
        {QStringLiteral("a\nb\rc\td"), QStringLiteral("a\\nb\\rc\\td")},
        {QStringLiteral("a\u2028b\u2029c"), QStringLiteral("a\\u2028b\\u2029c")},
        {QString(QChar(0x01)) + QStringLiteral("x"), QStringLiteral("\\u0001x")},
        {QStringLiteral("\"]);alert(1);//"), QStringLiteral("\\\"]);alert(1);//")},
    };
    for (const auto& r : rows) EXPECT_EQ(CrispChatPageState::escapeJs(r.in), r.out) << r.in.toStdString();
}

// Lets the page run without a real web view: the tests report finished loads and navigations to it
// themselves and read its signals and answers. The engine flag, the configuration and the
// navigator are shared by the whole process, so TearDown puts them back for the next test.
class CrispChatPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tells the page that the web engine is up; without it the page goes straight to its error
        // view.
        web_engine::seams::setInitialized(true);
        Navigator::instance().replaceAll(Route::Dashboard);
    }
    void TearDown() override {
        web_engine::seams::setInitialized(false);
        config::detail::setConfigOverrides({});
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
    }
    // What reached the browser: the test main records it.
    QList<QUrl>& opened = test_support::openedUrls();
};

TEST_F(CrispChatPageTest, TheScriptRunsOnlyOnTheChatsOwnPages) {
    SubscribeData s = subscription(QStringLiteral("a@b.test"));
    auto* args = new CrispChatArgs(QStringLiteral("site"), s);
    CrispChatPageState page;
    // Listens before the arguments are set, so a script sent too early would be counted as well.
    QSignalSpy runs(&page, &CrispChatPageState::runScript);
    page.setArgs(args);
    // The view is not made inside setArgs(), so pending work has to run before it can be ready.
    ManualClock::settle();
    ASSERT_TRUE(page.webViewReady());
    EXPECT_TRUE(page.loading());
    EXPECT_EQ(page.url().toString(QUrl::FullyEncoded),
              QStringLiteral("https://go.crisp.chat/chat/embed/?website_id=site&locale=zh&user_email=a%40b.test"));

    // Plays the web view reporting the end of the first load, which is what makes the page send
    // its script.
    page.loadFinished(page.url(), true, QString());
    ASSERT_EQ(runs.count(), 1);
    EXPECT_EQ(runs.at(0).at(0).toString(), CrispChatPageState::metadataJs(s));
    EXPECT_FALSE(page.loading());
    // Again after each completed navigation inside the chat.
    page.loadFinished(QUrl(QStringLiteral("https://go.crisp.chat/chat/embed/other")), true, QString());
    EXPECT_EQ(runs.count(), 2);

    // Other hosts, look-alikes and other schemes never get the data.
    for (const char* other : {"https://evil.test/", "https://go.crisp.chat.evil.test/", "http://go.crisp.chat/",
                              "https://go.crisp.chat:8443/", "file:///go.crisp.chat/"}) {
        page.loadFinished(QUrl(QString::fromLatin1(other)), true, QString());
        EXPECT_EQ(runs.count(), 2) << other;
    }

    // The main frame stays on the chat; a web address elsewhere goes to the browser.
    EXPECT_TRUE(page.allowNavigation(QUrl(QStringLiteral("https://go.crisp.chat/chat/embed/x")), true));
    // False only tells the view not to follow the link. The same call also hands the address to
    // the browser, which the list at the end shows.
    EXPECT_FALSE(page.allowNavigation(QUrl(QStringLiteral("https://help.tovra.test/faq")), true));
    EXPECT_FALSE(page.allowNavigation(QUrl(QStringLiteral("file:///etc/passwd")), true));
    // Addresses that are neither http nor https are dropped: not followed, and not passed to the
    // browser either.
    EXPECT_FALSE(page.allowNavigation(QUrl(QStringLiteral("javascript:alert(1)")), true));
    // Frames inside the chat page never receive the script; they load as they are.
    EXPECT_TRUE(page.allowNavigation(QUrl(QStringLiteral("https://cdn.elsewhere.test/frame")), false));
    page.openInBrowser(QUrl(QStringLiteral("https://help.tovra.test/new-window")));
    // The request for a new window goes through the same filter, so a system address does not get
    // out this way.
    page.openInBrowser(QUrl(QStringLiteral("ms-settings:network")));
    // Compares the full list, so it proves both the two addresses that went out and that none of
    // the refused ones did.
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://help.tovra.test/faq")),
                                   QUrl(QStringLiteral("https://help.tovra.test/new-window"))}));
}

// Each block uses a page of its own, because what a failed load means depends on whether that page
// has loaded before.
TEST_F(CrispChatPageTest, WithoutASubscriptionNothingRunsAndFailuresShow) {
    {
        CrispChatPageState page;
        QSignalSpy runs(&page, &CrispChatPageState::runScript);
        // The arguments get the page as their parent and are deleted together with it.
        page.setArgs(new CrispChatArgs(QStringLiteral("site"), std::nullopt, &page));
        page.loadFinished(page.url(), true, QString());
        EXPECT_EQ(runs.count(), 0);
        EXPECT_FALSE(page.url().toString().contains(QStringLiteral("user_email")));
        // A later failed navigation keeps the page.
        page.loadFinished(page.url(), false, QStringLiteral("net::ERR_ABORTED"));
        // The chat was already on screen, so a navigation that fails later does not replace it
        // with the error view.
        EXPECT_FALSE(page.hasError());
    }
    {
        CrispChatPageState page;
        page.setArgs(new CrispChatArgs(QStringLiteral("site"), std::nullopt, &page));
        page.loadFinished(page.url(), false, QStringLiteral("net::ERR_NAME_NOT_RESOLVED"));
        // The same kind of failure on the very first load leaves nothing to show, so here the
        // error view appears with the view's own text.
        EXPECT_TRUE(page.hasError());
        EXPECT_EQ(page.error(), QStringLiteral("net::ERR_NAME_NOT_RESOLVED"));
        EXPECT_FALSE(page.loading());
    }
    {
        // No web view can be made: the error view with the reason.
        web_engine::seams::setInitialized(false);
        CrispChatPageState page;
        page.setArgs(new CrispChatArgs(QStringLiteral("site"), std::nullopt, &page));
        ManualClock::settle();
        EXPECT_FALSE(page.webViewReady());
        EXPECT_TRUE(page.hasError());
        // Only asks for some reason to be there; its wording is not fixed by this test.
        EXPECT_FALSE(page.error().isEmpty());
        // Loading has to end here too, although no load was ever started, or the page would wait
        // without end.
        EXPECT_FALSE(page.loading());
    }
}

// The page needs both a site id and a context object. The calls leave out the id, then both, then
// the context, and only the last call has everything.
TEST_F(CrispChatPageTest, OpenPushesThePageOnlyWithASiteId) {
    QObject context;
    config::detail::setConfigOverrides({{QStringLiteral("crisp_id"), QString()}});
    // Runs the coroutine to its end, so the check after it sees the final route and not one still
    // on its way.
    QCoro::waitFor(CrispHelper::open(&context));
    EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard);
    QCoro::waitFor(CrispHelper::open(nullptr, subscription(QStringLiteral("a@b.test"))));
    EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard);

    config::detail::setConfigOverrides({{QStringLiteral("crisp_id"), QStringLiteral("site-9")}});
    // The site id is set now, so the null context alone keeps the page closed.
    QCoro::waitFor(CrispHelper::open(nullptr));
    EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard);
    // The subscription is passed in by the caller and must reach the page's arguments unchanged,
    // together with the configured id.
    QCoro::waitFor(CrispHelper::open(&context, subscription(QStringLiteral("a@b.test"))));
    ASSERT_EQ(Navigator::instance().topId(), Route::CrispChat);
    auto* args = qobject_cast<CrispChatArgs*>(Navigator::instance().top()->args());
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args->websiteId(), QStringLiteral("site-9"));
    ASSERT_TRUE(args->subscribe());
    EXPECT_EQ(args->subscribe()->email, QStringLiteral("a@b.test"));
}

}  // namespace
