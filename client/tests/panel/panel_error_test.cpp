// The panel's failures as the panel layer throws them: each family's refusals, the session's
// end, no answer and an answer of another shape, each as its kind, and the text a screen
// shows for it.
#include "services/panel_error.h"
#include "panel/commerce.h"
#include "panel/giftcard.h"
#include "services/i18n.h"
#include "support/panel_fixture.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace {

using testbed::PanelFault;
using testbed::PanelFlavour;
using testbed::PanelReply;
using json = nlohmann::ordered_json;
using Kind = PanelError::Kind;

class PanelErrorTest : public PanelFixture {
protected:
    // The failure of a call, as the screen that made it catches it.
    template <typename T>
    static std::optional<PanelError> failureOf(QCoro::Task<T> task) {
        try {
            test_support::waitFor(std::move(task));
        } catch (const PanelError& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a panel error: " << e.what();
        }
        return std::nullopt;
    }
};

TEST_F(PanelErrorTest, EachFailureOfBothFamiliesHasItsKind) {
    const QString fallback = QStringLiteral("the caller's own words");
    const QString couponPath = QStringLiteral("user/coupon/check");
    const QString plansPath = QStringLiteral("user/plan/fetch");
    const struct {
        const char* name;
        std::function<void(testbed::PanelSimulator&)> stage;
        std::function<QCoro::Task<void>()> call;
        Kind kind;
        QString message;  // the panel's words the error carries
        QString shown;    // what a screen shows for it
    } cases[] = {
        {"a business refusal", [](testbed::PanelSimulator&) {},
         [] {
             return [](QString code) -> QCoro::Task<void> {
                 co_await panel::commerce::checkCoupon(code, 1);
             }(QStringLiteral("NO-SUCH-CODE"));
         },
         Kind::Refused, QStringLiteral("优惠券无效"), QStringLiteral("优惠券无效")},
        {"a validation refusal",
         [&](testbed::PanelSimulator& p) {
             p.setFault(couponPath, PanelFault::withStatus(422, QStringLiteral("The given data was invalid."),
                                                           json{{"code", {"优惠券不能为空", "  "}}}));
         },
         [] {
             return
                 [](QString code) -> QCoro::Task<void> { co_await panel::commerce::checkCoupon(code, 1); }(QString());
         },
         Kind::Refused, QStringLiteral("优惠券不能为空"), QStringLiteral("优惠券不能为空")},
        {"the session the panel ended",
         [](testbed::PanelSimulator&) {
             test_support::waitFor(request::saveAuthToken(QStringLiteral("Bearer not-a-session")));
         },
         [] { return []() -> QCoro::Task<void> { co_await panel::commerce::plans(); }(); }, Kind::SessionEnded,
         QString::fromUtf8(request::kSessionEndedMessage), QString::fromUtf8(request::kSessionEndedMessage)},
        {"a panel that does not answer", [](testbed::PanelSimulator& p) { p.setReachable(false); },
         [] { return []() -> QCoro::Task<void> { co_await panel::commerce::plans(); }(); }, Kind::Unreachable,
         QString(), i18n::tr(QStringLiteral("network.unreachable"))},
        {"offline mode", [](testbed::PanelSimulator&) { request::enterOfflineMode(); },
         [] { return []() -> QCoro::Task<void> { co_await panel::commerce::plans(); }(); }, Kind::Unreachable,
         QString(), i18n::tr(QStringLiteral("network.offline_mode"))},
        {"no panel found yet", [](testbed::PanelSimulator&) { request::seams::reset(); },
         [] { return []() -> QCoro::Task<void> { co_await panel::commerce::plans(); }(); }, Kind::Unreachable,
         QString(), fallback},
        {"a gateway's error page",
         [&](testbed::PanelSimulator& p) {
             p.setFault(plansPath,
                        PanelFault::withReply(PanelReply::text(502, "<html>Bad Gateway</html>", "text/html")));
         },
         [] { return []() -> QCoro::Task<void> { co_await panel::commerce::plans(); }(); }, Kind::BadReply, QString(),
         fallback},
        {"an error without a reason",
         [&](testbed::PanelSimulator& p) {
             p.setFault(plansPath, PanelFault::withReply(PanelReply::php(404, json{{"message", ""}})));
         },
         [] { return []() -> QCoro::Task<void> { co_await panel::commerce::plans(); }(); }, Kind::BadReply, QString(),
         fallback},
        {"a success of another shape",
         [&](testbed::PanelSimulator& p) {
             p.setFault(plansPath, PanelFault::withReply(PanelReply::php(200, json{{"data", {{"id", 1}}}})));
         },
         [] { return []() -> QCoro::Task<void> { co_await panel::commerce::plans(); }(); }, Kind::BadReply, QString(),
         fallback},
    };
    for (const PanelFlavour flavour : {PanelFlavour::V2Board, PanelFlavour::XBoard}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testbed::flavourName(flavour).toStdString() + ": " + c.name);
            resetAll();
            testbed::PanelSimulator& panel = signedInPanel(flavour);
            c.stage(panel);
            const std::optional<PanelError> failure = failureOf(c.call());
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(int(failure->kind()), int(c.kind));
            EXPECT_EQ(failure->message(), c.message);
            EXPECT_EQ(request::extractErrorMessage(*failure, fallback), c.shown);
            panel.setReachable(true);
            panel.clearFaults();
        }
    }
}

// The older gift-card route refuses in English message keys of its own, which the panel layer
// reads as the reasons they stand for; the screen then shows them without reading them.
TEST_F(PanelErrorTest, TheOlderGiftCardRouteRefusesInTheUsersWords) {
    config::detail::setConfigOverrides({{QStringLiteral("backend_type"), QStringLiteral("XiaoV2Board")}});
    signedInPanel(PanelFlavour::XiaoV2Board);
    const std::optional<PanelError> unknown = failureOf(panel::giftcard::redeem(QStringLiteral("NO-SUCH-CARD")));
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(int(unknown->kind()), int(Kind::Refused));
    EXPECT_EQ(unknown->message(), i18n::tr(QStringLiteral("redeem.error_not_exist")));
    ASSERT_TRUE(unknown->cause().has_value());
    EXPECT_EQ(unknown->cause()->response()->status, 500);
    config::detail::setConfigOverrides({});
}

}  // namespace
