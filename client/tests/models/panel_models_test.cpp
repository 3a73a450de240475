// The panel models read what each panel really sends: the subscription of user/getSubscribe
// (V2Board's plan row in fen, XBoard's plan model in yuan) and XBoard's plan resource (float
// fen) all give the same plan, at the price each family's order takes; the notices and the version offer read alike
// from every family, and their odd and broken members read as the client always read them.
#include "models/app_version.h"
#include "models/json_text.h"
#include "models/notice.h"
#include "models/user_subscribe.h"
#include "panel/client.h"
#include "panel/notices.h"
#include "panel/panel_shapes.h"
#include "support/panel_fixture.h"
#include <nlohmann/json.hpp>

namespace {

using testbed::PanelFlavour;
using json = nlohmann::ordered_json;

// The seeded plan, 19.90 yuan a month: 1990 fen on V2Board, which keeps fen; 1989 on XBoard,
// whose order casts the yuan × 100 it computes in floating point.
void expectSeededPrices(const PlanData& p, qint64 monthFen) {
    EXPECT_EQ(p.id, 1);
    EXPECT_EQ(p.name, QStringLiteral("Standard"));
    EXPECT_EQ(p.transferEnable, 100);
    EXPECT_EQ(p.renew, 1);
    // Only the month price depends on the family: the others are whole yuan (54, 100, 199 and 5),
    // which come to the same fen whether they are stored so or multiplied by 100.
    EXPECT_EQ(p.monthPrice, monthFen);
    EXPECT_EQ(p.quarterPrice, 5400);
    EXPECT_EQ(p.halfYearPrice, 10000);
    EXPECT_EQ(p.yearPrice, 19900);
    // Periods the plan does not sell must stay empty; a 0 here would read as a price of nothing.
    EXPECT_EQ(p.twoYearPrice, std::nullopt);
    EXPECT_EQ(p.threeYearPrice, std::nullopt);
    EXPECT_EQ(p.onetimePrice, std::nullopt);
    EXPECT_EQ(p.resetPrice, 500);
}

class PanelModels : public PanelFixture {
protected:
    // The panel of the flavour with the demo user signed in, in the form that flavour hands out.
    testbed::PanelSimulator& signedIn(PanelFlavour flavour) {
        // The tests call this once per flavour within one case, so the reset comes before the next
        // panel is started and signed in to.
        resetAll();
        auto& panel = startPanel(flavour);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return a reference. A failed activation is therefore reported while the rest still runs.
        EXPECT_TRUE(activateOn(panel));
        const QString token = panel.demoUser().authToken;
        // XBoard's token is saved with its "Bearer " prefix and the others' as it is. The wait
        // lets the save finish before the caller sends a request that needs the token.
        test_support::waitFor(
            request::saveAuthToken(testbed::isXBoard(flavour) ? QStringLiteral("Bearer ") + token : token));
        return panel;
    }
};

TEST_F(PanelModels, SubscriptionReadsAlikeFromEveryFlavour) {
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard, PanelFlavour::XiaoV2Board}) {
        SCOPED_TRACE(testbed::flavourName(flavour).toStdString());
        auto& panel = signedIn(flavour);
        const auto reply = test_support::waitFor(request::apiClient()->get(QStringLiteral("user/getSubscribe")));
        const auto data = request::extractData(reply);
        // A failure here ends the whole case, so the flavours after it are not tried; without it
        // the next line would read through an empty result.
        ASSERT_TRUE(data && data->is_object());
        const SubscribeData s = SubscribeData::fromJson(*data);
        // The expected values come from the simulator's own user, so the comparison follows
        // whatever the seed holds; only the plan, its prices and the reset day are written out
        // here.
        const auto& user = panel.demoUser();
        EXPECT_EQ(s.planId, 1);
        EXPECT_EQ(s.token, user.subscribeToken);
        EXPECT_EQ(s.expiredAt, user.expiredAt);
        EXPECT_EQ(s.u, user.u);
        EXPECT_EQ(s.d, user.d);
        EXPECT_EQ(s.transferEnable, user.transferEnable);
        EXPECT_EQ(s.uuid, user.uuid);
        EXPECT_EQ(s.resetDay, 12);
        EXPECT_TRUE(s.subscribeUrl.endsWith(user.subscribeToken));
        ASSERT_TRUE(s.plan.has_value());
        // XBoard sends yuan, and 19.9 × 100 is cut to 1989; the two V2Board flavours send 1990 fen
        // as they are.
        expectSeededPrices(*s.plan, testbed::isXBoard(flavour) ? 1989 : 1990);
    }
}

// The plan list's resource sends 19.90 yuan as 1989.9999999999998 fen: the 1989 its order
// costs.
TEST_F(PanelModels, XBoardPlanResourceReadsToWholeFen) {
    // Takes the resource straight from the seeded state, with no panel started and no request, so
    // only the reading of the float fen is under test.
    const testbed::PanelState state = testbed::seedState(PanelFlavour::XBoard);
    expectSeededPrices(PlanData::fromJson(testbed::planResource(state.plans.front())), 1989);
}

// V2Board sends "show" as 0/1 and XBoard as a boolean with its "sort" column besides; the
// published notices read the same from both.
TEST_F(PanelModels, NoticesReadAlikeFromEveryFlavour) {
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard, PanelFlavour::XiaoV2Board}) {
        SCOPED_TRACE(testbed::flavourName(flavour).toStdString());
        signedIn(flavour);
        const auto notices = test_support::waitFor(panel::notices::fetch());
        ASSERT_TRUE(notices.has_value());
        // The size is asserted first because the two records are then taken by index.
        ASSERT_EQ(notices->size(), 2u);
        // V2Board's newest first and XBoard's lowest "sort" first both put the offer first.
        const NoticeRecord& offer = (*notices)[0];
        const NoticeRecord& maintenance = (*notices)[1];
        EXPECT_EQ(offer.title, QStringLiteral("Spring offer: 20% off yearly plans"));
        EXPECT_TRUE(offer.shown);
        EXPECT_EQ(offer.tags, QStringList{QStringLiteral("offer")});
        // The key is the notice's id and its time, so a notice with a later update time gets a
        // different key though its id stays the same.
        EXPECT_EQ(offer.popupKey, QStringLiteral("2:1700200500"));
        EXPECT_TRUE(offer.content.startsWith(QStringLiteral("<p>Until")));
        // The escape takes exactly four hex digits, so it ends after 2013, a dash, and the 04 that
        // follows is part of the time.
        EXPECT_EQ(maintenance.title, QStringLiteral("Scheduled maintenance on Sunday 02:00\u201304:00"));
        EXPECT_TRUE(maintenance.shown);
        EXPECT_EQ(maintenance.tags, QStringList());
        EXPECT_EQ(maintenance.popupKey, QStringLiteral("1:1700100000"));
    }
}

TEST(NoticeRecordReads, ShowTagsKeysAndTexts) {
    // Shown means equal to 1 or to true, not merely set: 1.0 passes, while 2 and the texts "1" and
    // "true" do not. A missing or null member hides the notice.
    const struct {
        json show;
        bool shown;
    } shows[] = {{1, true},      {true, true},    {1.0, true},     {"1", false}, {0, false},
                 {false, false}, {"true", false}, {json(), false}, {2, false}};
    for (const auto& c : shows)
        EXPECT_EQ(NoticeRecord::fromJson(json{{"show", c.show}}).shown, c.shown) << json_text::dump(c.show);
    EXPECT_FALSE(NoticeRecord::fromJson(json{{"title", "no show key"}}).shown);

    // Tags come as a list or as text that itself holds a JSON list. A json built from a C string
    // is a text value and is not parsed, so the "JSON text" rows do reach the second way: "[\"
    // 弹窗\", 7]" is parsed, its items trimmed and the 7 written as text. Other shapes give no tags,
    // so text with commas is not split.
    const struct {
        const char* name;
        json tags;
        QStringList expected;
    } tags[] = {
        {"a list", json::array({"弹窗", "公告"}), {"弹窗", "公告"}},
        {"items trimmed", json::array({" 弹窗 ", "\t公告"}), {"弹窗", "公告"}},
        {"JSON text", "[\"弹窗\"]", {"弹窗"}},
        {"JSON text, items trimmed", "[\" 弹窗\", 7]", {"弹窗", "7"}},
        {"numbers as text", json::array({1, 2.5}), {"1", "2.5"}},
        {"comma-separated text", "弹窗,公告", {}},
        {"empty text", "", {}},
        {"JSON that is not a list", "{\"弹窗\":1}", {}},
        {"a number", 5, {}},
        {"null", json(), {}},
    };
    for (const auto& c : tags) EXPECT_EQ(NoticeRecord::fromJson(json{{"tags", c.tags}}).tags, c.expected) << c.name;
    EXPECT_EQ(NoticeRecord::fromJson(json::object()).tags, QStringList());

    // The key is the id, a colon and the time, taken from updated_at and from created_at when that
    // is missing or null. The colon stays when a side is absent, so "12:" and ":1700" can't be
    // mistaken for each other. Text values go in unchanged, with no parsing of the date.
    const struct {
        const char* name;
        json notice;
        QString key;
    } keys[] = {
        {"updated_at", {{"id", 12}, {"updated_at", 1700}, {"created_at", 1600}}, "12:1700"},
        {"created_at without updated_at", {{"id", 12}, {"created_at", 1600}}, "12:1600"},
        {"created_at for a null updated_at", {{"id", 12}, {"updated_at", nullptr}, {"created_at", 1600}}, "12:1600"},
        {"neither", {{"id", 12}}, "12:"},
        {"no id", {{"updated_at", 1700}}, ":1700"},
        {"text values", {{"id", "n-3"}, {"updated_at", "2026-01-05"}}, "n-3:2026-01-05"},
    };
    for (const auto& c : keys) EXPECT_EQ(NoticeRecord::fromJson(c.notice).popupKey, c.key) << c.name;

    // Title and content follow the same rules, so each row is put in both members. Spaces and line
    // breaks are trimmed at the ends, and null reads as empty text, not as the word.
    const struct {
        const char* name;
        json value;
        QString text;
    } texts[] = {
        {"text, trimmed", " Maintenance \n", "Maintenance"},
        {"a number in decimal", 42, "42"},
        {"null", json(), ""},
        {"a list in its JSON form", json::array({1}), "[1]"},
    };
    for (const auto& c : texts) {
        const NoticeRecord n = NoticeRecord::fromJson(json{{"title", c.value}, {"content", c.value}});
        EXPECT_EQ(n.title, c.text) << c.name;
        EXPECT_EQ(n.content, c.text) << c.name;
    }
    EXPECT_EQ(NoticeRecord::fromJson(json{{"id", 1}}).title, QString()) << "missing";
}

// The version offer of each family's "client/app/getVersion" (V2Board's plain data, XBoard's
// envelope) reads the same.
TEST_F(PanelModels, VersionOfferReadsAlikeFromEveryFlavour) {
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard, PanelFlavour::XiaoV2Board}) {
        SCOPED_TRACE(testbed::flavourName(flavour).toStdString());
        auto& panel = signedIn(flavour);
        // Set after signedIn, which starts a new panel for each flavour; an offer set earlier
        // would not be on the panel that is asked. The null macOS version must not spoil the
        // Windows one.
        panel.state().appVersion = json{{"windows_version", "9.1.0+7"},
                                        {"windows_download_url", "https://download.tovra.test/setup.exe"},
                                        {"macos_version", nullptr}};
        const auto offer = test_support::waitFor(panel::client::appVersion(panel.demoUser().subscribeToken));
        ASSERT_TRUE(offer.has_value());
        EXPECT_EQ(offer->windowsVersion, QStringLiteral("9.1.0+7"));
        EXPECT_EQ(offer->windowsDownloadUrl, QStringLiteral("https://download.tovra.test/setup.exe"));
    }
}

TEST(AppVersionReads, MembersAndTheirFaults) {
    // Null and missing members read as empty text, but any other type that is not text throws with
    // the member's name. Members of other platforms are not checked, so a macos_version of 5
    // passes. In the last row both members are wrong and the address stands first in the JSON, yet
    // the version is the one named: the order of reading decides, not the order in the document.
    const struct {
        const char* name;
        json info;
        QString version;
        QString url;
        const char* fault;  // the message thrown, or none
    } cases[] = {
        {"both",
         {{"windows_version", "1.2.3"}, {"windows_download_url", "https://d.test/a.exe"}},
         "1.2.3",
         "https://d.test/a.exe",
         nullptr},
        {"null and missing read empty", {{"windows_version", nullptr}}, "", "", nullptr},
        {"other platforms ignored", {{"macos_version", 5}, {"windows_version", "2.0"}}, "2.0", "", nullptr},
        {"a version that is a number", {{"windows_version", 2}}, "", "", "windows_version is not text"},
        {"an address that is a map",
         {{"windows_version", "2.0"}, {"windows_download_url", json::object()}},
         "",
         "",
         "windows_download_url is not text"},
        {"the version is read first",
         {{"windows_download_url", 1}, {"windows_version", true}},
         "",
         "",
         "windows_version is not text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault) {
            try {
                AppVersion::fromJson(c.info);
                // Reached only if fromJson returns; without it a fault that went unnoticed would
                // pass the row. Only NotText is caught, so an exception of an unrelated type fails
                // the test.
                ADD_FAILURE() << "no fault thrown";
            } catch (const AppVersion::NotText& e) {
                EXPECT_STREQ(e.what(), c.fault);
            }
            // Rows with a fault have no record to compare; reading them again below would throw
            // outside the try.
            continue;
        }
        const AppVersion v = AppVersion::fromJson(c.info);
        EXPECT_EQ(v.windowsVersion, c.version);
        EXPECT_EQ(v.windowsDownloadUrl, c.url);
    }
}

}  // namespace
