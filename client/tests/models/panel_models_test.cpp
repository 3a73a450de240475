// The panel models read what each panel really sends: the subscription of user/getSubscribe
// (V2Board's plan row in fen, XBoard's plan model in yuan) and XBoard's plan resource (float
// fen) all give the same plan.
#include "models/user_subscribe.h"
#include "panel/panel_shapes.h"
#include "support/panel_fixture.h"

namespace {

using testbed::PanelFlavour;
using json = nlohmann::ordered_json;

void expectSeededPrices(const PlanData& p) {
    EXPECT_EQ(p.id, 1);
    EXPECT_EQ(p.name, QStringLiteral("Standard"));
    EXPECT_EQ(p.transferEnable, 100);
    EXPECT_EQ(p.renew, 1);
    EXPECT_EQ(p.monthPrice, 1990);
    EXPECT_EQ(p.quarterPrice, 5400);
    EXPECT_EQ(p.halfYearPrice, 10000);
    EXPECT_EQ(p.yearPrice, 19900);
    EXPECT_EQ(p.twoYearPrice, std::nullopt);
    EXPECT_EQ(p.threeYearPrice, std::nullopt);
    EXPECT_EQ(p.onetimePrice, std::nullopt);
    EXPECT_EQ(p.resetPrice, 500);
}

class PanelModels : public PanelFixture {};

TEST_F(PanelModels, SubscriptionReadsAlikeFromEveryFlavour) {
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard, PanelFlavour::XiaoV2Board}) {
        SCOPED_TRACE(testbed::flavourName(flavour).toStdString());
        resetAll();
        auto& panel = startPanel(flavour);
        ASSERT_TRUE(activateOn(panel));
        const QString token = panel.demoUser().authToken;
        test_support::waitFor(
            request::saveAuthToken(testbed::isXBoard(flavour) ? QStringLiteral("Bearer ") + token : token));
        const auto reply = test_support::waitFor(request::apiClient()->get(QStringLiteral("user/getSubscribe")));
        const auto data = request::extractData(reply);
        ASSERT_TRUE(data && data->is_object());
        const SubscribeData s = SubscribeData::fromJson(*data);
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
        expectSeededPrices(*s.plan);
    }
}

// The plan list's resource sends 19.90 yuan as 1989.9999999999998 fen: still 1990.
TEST_F(PanelModels, XBoardPlanResourceReadsToWholeFen) {
    const testbed::PanelState state = testbed::seedState(PanelFlavour::XBoard);
    expectSeededPrices(PlanData::fromJson(testbed::planResource(state.plans.front())));
}

}  // namespace
