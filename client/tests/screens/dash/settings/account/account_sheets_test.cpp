// The deposit sheet, the gift-card sheet and the invite page with its transfer and withdraw
// sheets, against the panel simulator of each flavour where they differ.
#include "models/json_text.h"
#include "models/plan.h"
#include "screens/dash/commerce_fixture.h"

#include "models/display_format.h"
#include "platform/app_logger.h"
#include "screens/dash/settings/account/redeem_sheet.h"
#include "screens/dash/settings/invite/invite_page.h"
#include "screens/dash/settings/orders/deposit_sheet.h"
#include "services/i18n.h"
#include "services/order_events.h"
#include "shell/route_args.h"
#include "support/recording_opener.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;
using testbed::PanelFault;
using testbed::PanelFlavour;
using testbed::PanelReply;
using testbed::PanelSimulator;

// Expected texts go through the same lookup as the client's, so the cases do not depend on the
// language in use.
QString tr(const char* key, const QStringList& args = {}) { return i18n::tr(QString::fromLatin1(key), args); }

// Drives the sheet and page states directly, without their views. openSheet() presents a sheet and
// ties a state to it, openInvite() pushes the route and waits for the page's first load, and the
// simulated panel supplies the replies, with faults or staged data where a case needs them.
// Results are read from the states, the toasts, the requests the panel recorded and its own orders
// and balances. Sign in first: both helpers are used with a panel already there, while the pure
// text and amount tables need none.
class AccountSheetsTest : public FlavouredCommerceFixture {
protected:
    // A sheet opened as the settings page opens it, with its view's state.
    template <typename State>
    State* openSheet(Sheet::Kind kind) {
        // Stands in for the opener: the callback only counts, so a case can tell that success was
        // reported and how often.
        SheetPresenter::instance().present(kind, new OnSuccessArgs([this] { ++successes; }));
        Sheet* sheet = SheetPresenter::instance().topSheet();
        EXPECT_TRUE(sheet && sheet->kind() == kind);
        // Built on the screen and not on the sheet; cases go on reading step(), shown() or
        // submitting() after the sheet has been dismissed.
        auto* state = new State(&m_screen);
        state->setSheet(sheet);
        return state;
    }

    // Waits only until loading is over. The page may then show content or an error, so callers
    // check body() themselves.
    InvitePageState* openInvite() {
        Navigator::instance().push(Route::Invite);
        auto* state = new InvitePageState(&m_screen);
        state->setRoute(Navigator::instance().top());
        EXPECT_TRUE(spinUntil([&] { return state->body() != InvitePageState::LoadingBody; }));
        return state;
    }

    // Runs on for the whole case; a loop that signs in again and expects 1 has to set it back to
    // 0.
    int successes = 0;
};

// ---- deposit ----

TEST_F(AccountSheetsTest, DepositAmountInputTable) {
    DepositSheetState s;
    // Columns: the typed text, what the field keeps of it, the number read from that, whether it
    // may be sent, and the text of the amount row. Only the digits 0 to 9 are kept, at most four
    // of them, so "12345" becomes "1234" and is then refused as above 1000. A dropped minus turns
    // "-5" into 5, and the full-width nine leaves nothing. The range that can be sent is 1 to
    // 1000, both included.
    const struct {
        const char* typed;
        const char* kept;
        int amount;
        bool canSubmit;
        const char* row;
    } cases[] = {
        {"", "", 0, false, "¥0"},
        {"0", "0", 0, false, "¥0"},
        {"050", "050", 50, true, "¥50"},
        {"1", "1", 1, true, "¥1"},
        {"1000", "1000", 1000, true, "¥1000"},
        {"1001", "1001", 1001, false, "¥1001"},
        {"12345", "1234", 1234, false, "¥1234"},
        {"a1b2c3!", "123", 123, true, "¥123"},
        {" 7 ", "7", 7, true, "¥7"},
        {"-5", "5", 5, true, "¥5"},
        {"¥ 2 0", "20", 20, true, "¥20"},
        {"９", "", 0, false, "¥0"},
    };
    for (const auto& c : cases) {
        s.setAmountText(QString::fromUtf8(c.typed));
        EXPECT_EQ(s.amountText(), QString::fromUtf8(c.kept)) << c.typed;
        EXPECT_EQ(s.amount(), c.amount) << c.typed;
        EXPECT_EQ(s.canSubmit(), c.canSubmit) << c.typed;
        // Built from the number and not from the text: "050" stays in the field while the row
        // reads ¥50.
        EXPECT_EQ(s.amountRowText(), QString::fromUtf8(c.row)) << c.typed;
    }
    s.setAmountText(QStringLiteral("7"));
    // A preset replaces what was typed and counts in yuan, like the field, not in fen.
    s.choosePreset(100);
    EXPECT_EQ(s.amountText(), QStringLiteral("100"));
    EXPECT_EQ(s.presets(), (QList<int>{10, 30, 50, 100, 200, 500}));
}

// The save sends the amount in fen as the fork expects it; the payment step shows the bonus
// the panel grants; a checkout closes the sheet and reports to the opener; a payment on the
// panel credits the balance with the bonus.
TEST_F(AccountSheetsTest, DepositCreatesTheOrderAndPaysIt) {
    PanelSimulator& panel = signedIn(PanelFlavour::XiaoV2Board);
    auto* first = openSheet<DepositSheetState>(Sheet::Deposit);
    // The leading zero is deliberate: the request below must carry 5000 fen, so the text was read
    // as 50 and multiplied by 100.
    first->setAmountText(QStringLiteral("050"));
    test_support::waitFor(first->submitOrderFlow());
    // Step 0 is the amount, step 1 the payment. An ASSERT, since payment() is used from here on.
    ASSERT_EQ(first->step(), 1);
    const auto saves = panel.requestsTo(QStringLiteral("user/order/save"));
    ASSERT_EQ(saves.size(), 1u);
    // Compared as text, which also fixes the order of the members and leaves no room for
    // additional ones.
    EXPECT_EQ(json_text::dump(saves[0].json()), R"({"plan_id":0,"period":"deposit","deposit_amount":5000})");
    const std::vector<CostRow>& plain = first->payment()->costRows()->rows();
    ASSERT_EQ(plain.size(), 1u) << "no bonus below ¥100";
    EXPECT_EQ(plain[0].labelKey, QStringLiteral("deposit.amount_label"));
    EXPECT_EQ(plain[0].value, QStringLiteral("¥50"));
    // Kept before the sheet goes, to find this order on the panel again after the second top-up.
    const QString firstTrade = first->payment()->tradeNo();
    SheetPresenter::instance().dismissAll();

    // The next top-up cancels the order the dismissed sheet left pending.
    auto* s = openSheet<DepositSheetState>(Sheet::Deposit);
    s->setAmountText(QStringLiteral("100"));
    test_support::waitFor(s->submitOrderFlow());
    ASSERT_EQ(s->step(), 1);
    EXPECT_EQ(panel.state().order(firstTrade)->status, 2);
    const std::vector<CostRow>& rows = s->payment()->costRows()->rows();
    // Amount, bonus, and the sum of both: 100 + 10 = 110 yuan. The ¥50 order above had only the
    // first row.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].labelKey, QStringLiteral("deposit.bonus_amount"));
    EXPECT_EQ(rows[1].value, QStringLiteral("+ ¥10"));
    EXPECT_TRUE(rows[1].highlight);
    EXPECT_EQ(rows[2].labelKey, QStringLiteral("deposit.actual_received"));
    EXPECT_EQ(rows[2].value, QStringLiteral("¥110"));
    EXPECT_TRUE(rows[2].bold);

    const QString tradeNo = s->payment()->tradeNo();
    // Read before paying, so that the gain at the end can be told from what the account already
    // held.
    const qint64 balance = panel.demoUser().balance;
    // The flow ends once the checkout page has been opened, not when the money has arrived. That
    // is why the sheet is still shown and successes is still 0 below.
    test_support::waitFor(s->payment()->payFlow());
    ASSERT_EQ(test_support::openedUrls().size(), 1);
    EXPECT_EQ(test_support::openedUrls()[0].path(), QStringLiteral("/pay/") + tradeNo);
    // The sheet waits on its payment step until the watch finds the order paid.
    EXPECT_TRUE(s->shown());
    EXPECT_TRUE(s->payment()->watching());
    EXPECT_EQ(successes, 0);
    ASSERT_TRUE(panel.state().markOrderPaid(tradeNo));
    // The watch finds the payment on its own, with no call from here, so the limit is a generous
    // 15 seconds.
    ASSERT_TRUE(test_support::waitUntil([&] { return successes == 1; }, 15000));
    EXPECT_FALSE(s->shown());
    // 11000 fen are the 10000 paid and the 1000 bonus.
    EXPECT_EQ(panel.demoUser().balance, balance + 11000);
}

TEST_F(AccountSheetsTest, DepositRefusalsAndFailures) {
    PanelSimulator& panel = signedIn(PanelFlavour::XiaoV2Board);
    auto* s = openSheet<DepositSheetState>(Sheet::Deposit);
    // The values next to the range 1 to 1000. canSubmit() is already false for them, yet the flow
    // checks again and gives each side its own text, so calling it directly sends nothing either.
    for (const auto& [typed, key] : {std::pair{"0", "deposit.amount_min"}, std::pair{"1001", "deposit.amount_max"}}) {
        s->setAmountText(QString::fromLatin1(typed));
        test_support::waitFor(s->submitOrderFlow());
        EXPECT_EQ(toasts().back().message, tr(key)) << typed;
    }
    EXPECT_TRUE(panel.requestsTo(QStringLiteral("user/order/save")).empty()) << "nothing is sent";

    // A trade number sent as a number: the fallback text and the log line; the amount stays.
    stage(panel, QStringLiteral("user/order/save"), 2024011512011512345);
    s->setAmountText(QStringLiteral("30"));
    // The search below accepts a matching entry from anywhere in the log, so older ones must not
    // be there.
    LogBuffer::instance().clear();
    test_support::waitFor(s->submitOrderFlow());
    EXPECT_EQ(s->step(), 0);
    // Cleared after the failure as well; the last part of this case submits again on the same
    // sheet.
    EXPECT_FALSE(s->submitting());
    EXPECT_EQ(s->amountText(), QStringLiteral("30"));
    EXPECT_EQ(toasts().back().message, tr("purchase.order_failed"));
    bool logged = false;
    for (const auto& e : LogBuffer::instance().entries())
        logged = logged || e.message.contains(QStringLiteral("deposit creation failed: "));
    EXPECT_TRUE(logged);

    // No payment method: the payment step opens without a pay button to use.
    panel.clearFaults();
    stage(panel, QStringLiteral("user/order/getPaymentMethod"), json::array());
    // Sends the ¥30 still in the field. The save works again now that the faults are cleared, and
    // only the list of methods is empty.
    test_support::waitFor(s->submitOrderFlow());
    // An empty list is not treated as a failed order: the step still changes, and the missing
    // method shows in canPay() instead.
    ASSERT_EQ(s->step(), 1);
    EXPECT_FALSE(s->payment()->hasMethods());
    EXPECT_FALSE(s->payment()->canPay());
}

TEST_F(AccountSheetsTest, DepositDismissedWhileTheOrderIsMade) {
    PanelSimulator& panel = signedIn(PanelFlavour::XiaoV2Board);
    auto* s = openSheet<DepositSheetState>(Sheet::Deposit);
    s->setAmountText(QStringLiteral("10"));
    // The delay sits on the detail call, which follows the save. When the sheet is dismissed the
    // order therefore exists on the panel, but the sheet has not reached its payment step.
    panel.setFault(QStringLiteral("user/order/detail"), PanelFault::delay(300));
    const size_t before = toasts().size();
    LogBuffer::instance().clear();
    // Started without waiting, since the sheet has to close while the flow is still running.
    s->submitOrder();
    ASSERT_TRUE(spinUntil([&] { return !panel.requestsTo(QStringLiteral("user/order/detail")).empty(); }));
    SheetPresenter::instance().dismissAll();
    // Twice the delay, so the late reply has arrived before the checks.
    spin(600);
    EXPECT_EQ(toasts().size(), before);
    // The reply must not move a dismissed sheet on to the payment step.
    EXPECT_EQ(s->step(), 0);
    for (const auto& e : LogBuffer::instance().entries()) EXPECT_FALSE(e.message.contains(QStringLiteral("deposit")));
    ASSERT_EQ(panel.state().orders.size(), 1u);
    EXPECT_EQ(panel.state().orders[0].status, 0) << "the saved order stays pending until the next sweep";
}

// ---- gift cards ----

TEST_F(AccountSheetsTest, GiftCardSuccessTexts) {
    // The older route's reply is given as its "data" and its whole body. Type 1 is a balance in
    // fen: 1234 reads "12.34" and 1000 reads "10". A type of 1.9 is cut to 1, and a value that is
    // no number counts as 0. Types without a text of their own, and a reply with nothing in it,
    // end in the general text.
    const struct {
        std::optional<json> data;
        json body;
        QString text;
    } xiao[] = {
        {json{{"type", 1}, {"value", 1000}}, {}, tr("redeem.success_balance", {"10"})},
        {json{{"type", 1}, {"value", 1234}}, {}, tr("redeem.success_balance", {"12.34"})},
        {json{{"type", 1.9}, {"value", "x"}}, {}, tr("redeem.success_balance", {"0"})},
        {json{{"type", 2}, {"value", 30}}, {}, tr("redeem.success_duration", {"30"})},
        {json{{"type", 3}, {"value", 50}}, {}, tr("redeem.success_traffic", {"50"})},
        {json{{"type", 4}}, {}, tr("redeem.success_reset")},
        {json{{"type", 5}, {"value", 0}}, {}, tr("redeem.success_plan", {"0"})},
        {json{{"type", 9}, {"value", 7}}, {}, tr("redeem.success_other", {"7"})},
        // The fork itself: "data" is true and the card's type and value sit beside it.
        {json(true), json{{"data", true}, {"type", 1}, {"value", 500}}, tr("redeem.success_balance", {"5"})},
        {std::nullopt, json::object(), tr("redeem.success_other", {""})},
    };
    for (const auto& c : xiao)
        EXPECT_EQ(redeem_sheet::successMessage(GiftCardGrant::fromOlderRoute(c.data, c.body)), c.text)
            << (c.data ? json_text::dump(*c.data) : "none");
    // A type sent as text is refused and not guessed. The error table further down shows how the
    // sheet reports it: with the general failure text.
    EXPECT_THROW(GiftCardGrant::fromOlderRoute(json{{"type", "1"}}, json::object()), std::exception);

    const QString sep = tr("redeem.reward_sep");
    // A plan wins over the other rewards: with plan_id 3 the balance of 1000 is not mentioned. A
    // plan_id of 0 is no plan, so the rest is listed, joined by the separator. Numbers are cut,
    // 3.7 devices to 3, and a reset_package of 1 counts like true. Zero, negative, false or text
    // values add nothing, and if no reward is left the general text is used. For traffic,
    // 524288000 bytes are 500 times 1024 squared, hence "500.00 MB".
    const struct {
        std::optional<json> data;
        QString text;
    } xboard[] = {
        {json{{"rewards", {{"plan_id", 3}, {"plan_validity_days", 30}, {"balance", 1000}}}},
         tr("redeem.success_plan", {"30"})},
        {json{{"rewards", {{"plan_id", "x"}}}}, tr("redeem.success_plan", {""})},
        {json{{"rewards", {{"plan_id", 0}, {"balance", 1050}, {"reset_package", true}}}},
         tr("redeem.success_aggregate", {tr("redeem.reward_balance", {"10.50"}) + sep + tr("redeem.reward_reset")})},
        // Traffic comes in bytes and reads in the unit that fits.
        {json{{"rewards", {{"transfer_enable", 1073741824}}}},
         tr("redeem.success_aggregate", {tr("redeem.reward_traffic", {"1.00 GB"})})},
        {json{{"rewards", {{"transfer_enable", 10737418240LL}}}},
         tr("redeem.success_aggregate", {tr("redeem.reward_traffic", {"10.00 GB"})})},
        {json{{"rewards", {{"transfer_enable", 524288000}}}},
         tr("redeem.success_aggregate", {tr("redeem.reward_traffic", {"500.00 MB"})})},
        {json{{"rewards", {{"device_limit", 3.7}, {"expire_days", 30}, {"reset_package", 1}}}},
         tr("redeem.success_aggregate", {tr("redeem.reward_device_limit", {"3"}) + sep +
                                         tr("redeem.reward_expire_days", {"30"}) + sep + tr("redeem.reward_reset")})},
        {json{{"rewards", {{"balance", 0}, {"device_limit", -1}, {"reset_package", false}, {"transfer_enable", "5"}}}},
         tr("redeem.success_other", {""})},
        {json{{"rewards", json::array()}}, tr("redeem.success_other", {""})},
        {json(true), tr("redeem.success_other", {""})},
    };
    for (const auto& c : xboard)
        EXPECT_EQ(redeem_sheet::successMessage(GiftCardGrant::fromXBoard(c.data)), c.text)
            << (c.data ? json_text::dump(*c.data) : "none");

    // Whole amounts drop the decimals, others get exactly two: 10.5 becomes "10.50".
    for (const auto& [yuan, text] :
         {std::pair{10.0, "10"}, std::pair{10.5, "10.50"}, std::pair{0.0, "0"}, std::pair{12.34, "12.34"}})
        EXPECT_EQ(redeem_sheet::fmtYuan(yuan), QString::fromLatin1(text));
}

// Each flavour's request with the trimmed code, the success text, the closed sheet and the
// opener told; the panel's known messages translated, others shown as they came.
TEST_F(AccountSheetsTest, GiftCardRedemptionOnEachFlavour) {
    // path and field differ by flavour, and balanceGain is in fen: the 1050 of the XBoard card is
    // the 10.50 in its text.
    const struct {
        PanelFlavour flavour;
        const char* path;
        const char* field;
        const char* code;
        QString text;
        qint64 balanceGain;
    } cases[] = {
        {PanelFlavour::XiaoV2Board, "user/redeemgiftcard", "giftcard", "GIFT-BALANCE",
         tr("redeem.success_balance", {"10"}), 1000},
        {PanelFlavour::XBoard, "user/gift-card/redeem", "code", "GIFTBALANCE1",
         tr("redeem.success_aggregate",
            {tr("redeem.reward_balance", {"10.50"}) + tr("redeem.reward_sep") + tr("redeem.reward_reset")}),
         1050},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testbed::flavourName(c.flavour).toStdString());
        PanelSimulator& panel = signedIn(c.flavour);
        auto* s = openSheet<RedeemSheetState>(Sheet::Redeem);
        // Blanks are trimmed before the check, so this counts as no code at all and must not reach
        // the panel.
        s->setCode(QStringLiteral("   "));
        test_support::waitFor(s->submitFlow());
        EXPECT_EQ(toasts().back().message, tr("redeem.error_empty"));
        EXPECT_TRUE(panel.requestsTo(QString::fromLatin1(c.path)).empty());

        const qint64 balance = panel.demoUser().balance;
        // The spy lives through both attempts below: one signal after the accepted card, and still
        // one after the refused one.
        QSignalSpy subscriptionChanged(&OrderEvents::instance(), &OrderEvents::subscriptionChanged);
        // Padded on both sides; the body compared below must hold the bare code.
        s->setCode(QStringLiteral("  ") + QString::fromLatin1(c.code) + QStringLiteral(" "));
        test_support::waitFor(s->submitFlow());
        // Home reads the subscription again: the card may have changed it.
        EXPECT_EQ(subscriptionChanged.size(), 1);
        const auto sent = panel.requestsTo(QString::fromLatin1(c.path));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(json_text::dump(sent[0].json()), json_text::dump(json({{c.field, c.code}})));
        EXPECT_FALSE(s->shown());
        EXPECT_EQ(successes, 1);
        EXPECT_EQ(toasts().back().message, c.text);
        EXPECT_EQ(toasts().back().kind, toastTypeName(ToastType::success));
        EXPECT_EQ(panel.demoUser().balance, balance + c.balanceGain);

        // Used again: the panel refuses; the sheet stays with the code for another try.
        auto* again = openSheet<RedeemSheetState>(Sheet::Redeem);
        again->setCode(QString::fromLatin1(c.code));
        // The same card a second time. The refusal must leave the sheet open and able to submit
        // again.
        test_support::waitFor(again->submitFlow());
        EXPECT_TRUE(again->shown());
        EXPECT_FALSE(again->submitting());
        EXPECT_EQ(toasts().back().kind, toastTypeName(ToastType::error));
        // XBoard's sentence has no translation here and is shown as it came, while the other
        // panel's message is matched to a client text.
        EXPECT_EQ(toasts().back().message, c.flavour == PanelFlavour::XBoard
                                               ? QStringLiteral("您已达到此礼品卡的使用限制")
                                               : tr("redeem.error_already_used"));
        EXPECT_EQ(subscriptionChanged.size(), 1) << "a refused card changed nothing";
        SheetPresenter::instance().dismissAll();
        successes = 0;
        // The next flavour starts a panel and a session of its own, so nothing of this one may
        // remain.
        resetAll();
    }
}

TEST_F(AccountSheetsTest, GiftCardErrorMapping) {
    PanelSimulator& panel = signedIn(PanelFlavour::XiaoV2Board);
    const QString path = QStringLiteral("user/redeemgiftcard");
    // Known messages are matched whole and by letter case: "Gift card has expired" is translated,
    // the same words with a small g are shown unchanged. A validation error with status 422 goes
    // through the same matching. Without a message, or with a reply the client can't read, the
    // general failure text appears.
    const struct {
        const char* name;
        PanelFault fault;
        QString text;
    } cases[] = {
        {"exact", PanelFault::withStatus(500, "Gift card has expired"), tr("redeem.error_expired")},
        {"long form", PanelFault::withStatus(500, "The gift card does not exist"), tr("redeem.error_not_exist")},
        {"other letter case", PanelFault::withStatus(500, "gift card has expired"),
         QStringLiteral("gift card has expired")},
        {"another text", PanelFault::withStatus(500, "Not suitable gift card type"),
         QStringLiteral("Not suitable gift card type")},
        {"validation",
         PanelFault::withStatus(422, "Giftcard cannot be empty", json{{"giftcard", {"Giftcard cannot be empty"}}}),
         tr("redeem.error_empty")},
        {"no message", PanelFault::withReply(PanelReply::php(500, json::object())), tr("redeem.error_failed")},
        {"a type that is no number", PanelFault::withReply(PanelReply::php(200, json{{"data", {{"type", "1"}}}})),
         tr("redeem.error_failed")},
    };
    for (const auto& c : cases) {
        panel.setFault(path, c.fault);
        // A new sheet per row, because a failure keeps the old one open with its code.
        auto* s = openSheet<RedeemSheetState>(Sheet::Redeem);
        s->setCode(QStringLiteral("ANY-CODE"));
        test_support::waitFor(s->submitFlow());
        EXPECT_EQ(toasts().back().message, c.text) << c.name;
        EXPECT_TRUE(s->shown()) << c.name;
        SheetPresenter::instance().dismissAll();
    }
    // Also covers the last row, where the panel answered 200: an unreadable grant must not be
    // reported as a success.
    EXPECT_EQ(successes, 0);
}

// The session the panel ended: the sign-out that follows tells it, the sheet adds no toast.
TEST_F(AccountSheetsTest, GiftCardSessionEndedShowsNoToast) {
    for (const PanelFlavour flavour : {PanelFlavour::XiaoV2Board, PanelFlavour::XBoard}) {
        SCOPED_TRACE(testbed::flavourName(flavour).toStdString());
        PanelSimulator& panel = signedIn(flavour);
        // Ended on the panel only. The client still holds its token and learns of it from the
        // reply to the redemption.
        panel.demoUser().endSessions();
        auto* s = openSheet<RedeemSheetState>(Sheet::Redeem);
        s->setCode(QStringLiteral("GIFT-BALANCE"));
        const size_t before = toasts().size();
        test_support::waitFor(s->submitFlow());
        EXPECT_EQ(toasts().size(), before);
        // Quiet does not mean stuck: the flow still has to end and release the button.
        EXPECT_FALSE(s->submitting());
        EXPECT_EQ(successes, 0);
        SheetPresenter::instance().dismissAll();
        resetAll();
    }
}

// Closed while the panel works: nothing is shown or told to the opener, but a card the panel
// took still renews the subscription.
TEST_F(AccountSheetsTest, GiftCardSheetClosedMidRequestShowsNothing) {
    // One round with a card the panel takes and one with a code it refuses, both closed before the
    // answer.
    for (const bool fails : {false, true}) {
        QSignalSpy subscriptionChanged(&OrderEvents::instance(), &OrderEvents::subscriptionChanged);
        PanelSimulator& panel = signedIn(PanelFlavour::XiaoV2Board);
        const QString path = QStringLiteral("user/redeemgiftcard");
        panel.setFault(path, PanelFault::delay(300));
        auto* s = openSheet<RedeemSheetState>(Sheet::Redeem);
        s->setCode(fails ? QStringLiteral("NO-SUCH-CARD") : QStringLiteral("GIFT-BALANCE"));
        const size_t before = toasts().size();
        // submit() returns at once, so the sheet can be dismissed while the 300 ms delay is still
        // running.
        s->submit();
        SheetPresenter::instance().dismissAll();
        spin(600);
        EXPECT_EQ(toasts().size(), before) << fails;
        EXPECT_EQ(successes, 0) << fails;
        // The refused round expects no signal at all; the accepted one gets extra time, since the
        // signal does not depend on the closed sheet.
        if (fails) EXPECT_EQ(subscriptionChanged.size(), 0);
        else EXPECT_TRUE(test_support::waitUntil([&] { return subscriptionChanged.size() == 1; }));
        resetAll();
    }
}

// ---- invites ----

TEST_F(AccountSheetsTest, InviteStatAndCodeTables) {
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    const QString path = QStringLiteral("user/invite/fetch");
    // "stat" is a list read by position: people invited, total commission, commission being
    // confirmed, rate, balance. Amounts are in fen, so 1250 reads ¥12.50, and missing entries
    // count as 0. The text "1250" is taken as a number but "12.50" is not and gives ¥0.00.
    // Fractions are cut towards zero: 1250.9 becomes 1250 and -99.9 becomes -99, shown as ¥-0.99.
    // The count and the rate are shown as sent when they are texts.
    const struct {
        const char* name;
        json data;
        const char* invited;
        const char* total;
        const char* confirming;
        const char* rate;
        const char* balance;
    } cases[] = {
        {"no stat", json{{"codes", json::array()}}, "0", "¥0.00", "¥0.00", "0%", "¥0.00"},
        {"not a map", json::array(), "0", "¥0.00", "¥0.00", "0%", "¥0.00"},
        {"three entries", json{{"stat", {4, 1250, 500.0}}}, "4", "¥12.50", "¥5.00", "0%", "¥0.00"},
        {"texts", json{{"stat", {"4", "1250", "12.50", 10.5, 1250.9}}}, "4", "¥12.50", "¥0.00", "10.5%", "¥12.50"},
        {"mistyped", json{{"stat", {true, nullptr, json::object(), "x", -99.9}}}, "true", "¥0.00", "¥0.00", "x%",
         "¥-0.99"},
    };
    // Opened by the first row, once its reply is staged, because opening already loads. Later rows
    // load again on the same page, which also shows that a row's values replace the last ones.
    InvitePageState* page = nullptr;
    for (const auto& c : cases) {
        stage(panel, path, c.data);
        if (!page) page = openInvite();
        else test_support::waitFor(page->loadFlow());
        // Even a reply that is no map counts as content with zeros, not as an error.
        ASSERT_EQ(page->body(), InvitePageState::ContentBody) << c.name;
        EXPECT_EQ(page->invitedText(), QString::fromUtf8(c.invited)) << c.name;
        EXPECT_EQ(page->totalCommissionText(), QString::fromUtf8(c.total)) << c.name;
        EXPECT_EQ(page->confirmingText(), QString::fromUtf8(c.confirming)) << c.name;
        EXPECT_EQ(page->rateText(), QString::fromUtf8(c.rate)) << c.name;
        EXPECT_EQ(page->balanceText(), QString::fromUtf8(c.balance)) << c.name;
    }

    // An entry is either a map with a "code" or the code itself, and a number is turned into text.
    // Null, an empty code, the text "null" and a map without a code are left out, and a reply that
    // is no list gives no codes.
    const struct {
        json codes;
        QStringList shown;
    } codes[] = {
        {json::array({json{{"code", "AB12"}}, "CD34", json{{"code", nullptr}}, nullptr}), {"AB12", "CD34"}},
        {json::array({json{{"code", ""}}}), {}},
        {json::array({"null", 77, json{{"pv", 1}}}), {"77"}},
        {json::object(), {}},
    };
    for (const auto& c : codes) EXPECT_EQ(InviteOverview::codeEntries(c.codes), c.shown) << json_text::dump(c.codes);
}

TEST_F(AccountSheetsTest, InviteLoadsThreeRepliesAndGeneratesCodes) {
    PanelSimulator& panel = signedIn(PanelFlavour::XBoard);
    InvitePageState* page = openInvite();
    ASSERT_EQ(page->body(), InvitePageState::ContentBody);
    EXPECT_EQ(page->codes(), QStringList{QStringLiteral("tovra8ab")});
    EXPECT_EQ(page->balanceText(), QStringLiteral("¥45.60"));
    EXPECT_EQ(page->rateText(), QStringLiteral("10%"));
    const auto details = panel.requestsTo(QStringLiteral("user/invite/details"));
    // One request for one load, with page 1 and 50 records asked for.
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].query.toString(), QStringLiteral("current=1&page_size=50"));
    // Held by reference across the reloads below, so the page must refill this list and not
    // replace it.
    const CommissionRecordList& records = *page->records();
    ASSERT_EQ(records.rowCount(), 2);
    EXPECT_EQ(records.data(records.index(0), CommissionRecordList::AmountRole).toString(), QStringLiteral("+¥25.70"))
        << "newest first";

    // A new code, then the list read again.
    test_support::waitFor(page->generateFlow());
    // The page started with one code, and the flow returns only after the list has been read
    // again.
    EXPECT_EQ(page->codes().size(), 2);
    EXPECT_EQ(toasts().back().message, tr("invite.code_generated"));
    EXPECT_FALSE(page->generating());
    // Two codes exist by now, so a limit of 2 makes the panel refuse the next one.
    panel.state().settings.inviteGenLimit = 2;
    test_support::waitFor(page->generateFlow());
    EXPECT_EQ(toasts().back().message, QStringLiteral("已达到创建数量上限"));
    EXPECT_EQ(page->codes().size(), 2);
    // Cleared after a refusal too, so the button can be used again.
    EXPECT_FALSE(page->generating());

    // Copy puts the bare code on the clipboard.
    page->copyCode(page->codes().first());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), page->codes().first());
    EXPECT_EQ(toasts().back().message, tr("invite.link_copied"));

    // Records: missing members count as 0; any one failed request fails the load.
    stage(panel, QStringLiteral("user/invite/details"), json::array({json{{"get_amount", 99.9}}, 5}));
    test_support::waitFor(page->loadFlow());
    // Of the two entries staged, the bare 5 is skipped.
    ASSERT_EQ(records.rowCount(), 1);
    EXPECT_EQ(records.data(records.index(0), CommissionRecordList::TimeRole).toString(), display_format::panelTime(0));
    // 99.9 fen are cut to 99, not rounded up to ¥1.00.
    EXPECT_EQ(records.data(records.index(0), CommissionRecordList::AmountRole).toString(), QStringLiteral("+¥0.99"));
    // Only one of the page's requests fails while the others still answer, and its message becomes
    // the page's error.
    panel.setFault(QStringLiteral("user/comm/config"), PanelFault::withStatus(400, "佣金配置错误"));
    test_support::waitFor(page->loadFlow());
    EXPECT_EQ(page->body(), InvitePageState::ErrorBody);
    EXPECT_EQ(page->error(), QStringLiteral("佣金配置错误"));
}

TEST_F(AccountSheetsTest, TransferAmountTable) {
    // The input is in whole yuan, the balance and the result in fen; no value means refused. With
    // a balance of 1000, "10" is just allowed (1000) and "11" is not (1100). For the overflow
    // rows: 92233720368547758 times 100 still fits into 64 bits, one more does not.
    // 184467440737095517 times 100 would wrap around to 84, a small amount that a balance of 1000
    // would let through, so the limit has to be checked before multiplying.
    const struct {
        const char* input;
        qint64 balance;
        std::optional<qint64> fen;
    } cases[] = {
        {"", 1000, std::nullopt},
        {"0", 1000, std::nullopt},
        {"-5", 1000, std::nullopt},
        {"10.5", 1000, std::nullopt},
        {"abc", 1000, std::nullopt},
        {" 7 ", 1000, 700},
        {"10", 1000, 1000},
        {"11", 1000, std::nullopt},
        {"1", 99, std::nullopt},
        {"1", 0, std::nullopt},
        {"1", -500, std::nullopt},
        // Huge numbers are refused, not overflowed into a small or negative amount.
        {"92233720368547758", 1000, std::nullopt},
        {"92233720368547759", std::numeric_limits<qint64>::max(), std::nullopt},
        {"99999999999999999999", 1000, std::nullopt},
        {"184467440737095517", 1000, std::nullopt},
        {"92233720368547758", 9223372036854775800, 9223372036854775800},
    };
    for (const auto& c : cases)
        EXPECT_EQ(invite_page::transferFen(QString::fromLatin1(c.input), c.balance), c.fen)
            << c.input << " / " << c.balance;
}

TEST_F(AccountSheetsTest, TransferSheetMovesTheCommission) {
    PanelSimulator& panel = signedIn(PanelFlavour::V2Board);
    InvitePageState* page = openInvite();
    page->showTransferSheet();
    Sheet* sheet = SheetPresenter::instance().topSheet();
    ASSERT_TRUE(sheet && sheet->kind() == Sheet::Transfer);
    auto* form = qobject_cast<TransferSheetState*>(sheet->state());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->balanceText(), QStringLiteral("¥45.60"));
    // 4600 fen against a commission of 4560: refused before anything is sent.
    form->setAmountText(QStringLiteral("46"));
    test_support::waitFor(form->submitFlow());
    EXPECT_EQ(toasts().back().message, tr("invite.transfer_amount"));
    EXPECT_TRUE(panel.requestsTo(QStringLiteral("user/transfer")).empty());

    // Fails once only, so the second submit below reaches the panel's own handling without
    // clearing the fault.
    panel.setFault(QStringLiteral("user/transfer"), PanelFault::withStatus(500, "划转失败").times(1));
    // The blanks are part of the case: the body sent must hold 4500.
    form->setAmountText(QStringLiteral(" 45 "));
    test_support::waitFor(form->submitFlow());
    EXPECT_EQ(toasts().back().message, QStringLiteral("划转失败"));
    EXPECT_TRUE(sheet->isOpen());
    EXPECT_FALSE(form->submitting());

    const qint64 balance = panel.demoUser().balance;
    // Nothing is typed again, so this passes only if the failed try left the amount in the form.
    test_support::waitFor(form->submitFlow());
    // The failed try was recorded as well, so the last request is the one to look at.
    EXPECT_EQ(json_text::dump(panel.requestsTo(QStringLiteral("user/transfer")).back().json()),
              R"({"transfer_amount":4500})");
    EXPECT_FALSE(sheet->isOpen());
    EXPECT_EQ(toasts().back().message, tr("invite.transfer_success"));
    // The invite page loads again by itself after the transfer. Both conditions are needed to see
    // the new content: 4560 less 4500 leaves 60 fen.
    ASSERT_TRUE(spinUntil([&] {
        return page->body() == InvitePageState::ContentBody && page->balanceText() == QStringLiteral("¥0.60");
    }));
    EXPECT_EQ(panel.demoUser().balance, balance + 4500);
}

TEST_F(AccountSheetsTest, WithdrawSwitchMethodsAndValidation) {
    PanelSimulator& panel = signedIn(PanelFlavour::XBoard);
    const QString configPath = QStringLiteral("user/comm/config");
    // Only the number 1 closes withdrawal; the text "1" does not. Apart from the switch, the
    // methods must be a list with at least one entry, or the sheet does not open.
    const struct {
        const char* name;
        json config;
        bool opens;
    } switches[] = {
        {"closed as the number 1", json{{"withdraw_close", 1}, {"withdraw_methods", {"USDT"}}}, false},
        {"the text 1 leaves it open", json{{"withdraw_close", "1"}, {"withdraw_methods", {"USDT"}}}, true},
        {"no methods", json{{"withdraw_close", 0}, {"withdraw_methods", json::array()}}, false},
        {"methods not a list", json{{"withdraw_methods", "USDT"}}, false},
        {"not a map", json::array(), false},
    };
    // Opened with the panel's own settings; each row then stages its config and loads again, since
    // the page uses what it last loaded.
    InvitePageState* page = openInvite();
    for (const auto& c : switches) {
        stage(panel, configPath, c.config);
        test_support::waitFor(page->loadFlow());
        // Counted per row, because the refused rows all show the same text and an old toast could
        // pass for a new one.
        const size_t before = toasts().size();
        page->showWithdrawSheet();
        Sheet* sheet = SheetPresenter::instance().topSheet();
        EXPECT_EQ(sheet != nullptr && sheet->kind() == Sheet::Withdraw, c.opens) << c.name;
        if (!c.opens) {
            ASSERT_EQ(toasts().size(), before + 1) << c.name;
            EXPECT_EQ(toasts().back().message, tr("invite.withdraw")) << c.name;
            EXPECT_EQ(toasts().back().kind, toastTypeName(ToastType::info)) << c.name;
        }
        // A sheet left open by one row would be found on top in the next and look as if it had
        // opened there.
        SheetPresenter::instance().dismissAll();
    }
    // The transfer still opens while withdrawal is closed.
    stage(panel, configPath, json{{"withdraw_close", 1}});
    test_support::waitFor(page->loadFlow());
    // The staged config has no methods either, so this also shows that a transfer does not look at
    // them.
    page->showTransferSheet();
    ASSERT_TRUE(SheetPresenter::instance().topSheet());
    EXPECT_EQ(SheetPresenter::instance().topSheet()->kind(), Sheet::Transfer);
    SheetPresenter::instance().dismissAll();

    // The panel's own settings; the withdrawal needs at least ¥100 of commission there.
    panel.clearFaults();
    panel.demoUser().commissionBalance = 20000;
    // The page still holds the old balance, and the sheet takes its own from there, so the load
    // has to come before it opens.
    test_support::waitFor(page->loadFlow());
    page->showWithdrawSheet();
    Sheet* sheet = SheetPresenter::instance().topSheet();
    ASSERT_TRUE(sheet && sheet->kind() == Sheet::Withdraw);
    auto* form = qobject_cast<WithdrawSheetState*>(sheet->state());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->methods(),
              (QStringList{QStringLiteral("支付宝"), QStringLiteral("USDT"), QStringLiteral("Paypal")}));
    EXPECT_EQ(form->balanceText(), QStringLiteral("¥200.00"));
    const QString path = QStringLiteral("user/ticket/withdraw");
    form->setAccount(QStringLiteral("me@pay.test"));
    // The account is filled in here, so the refusal can only come from the method: none is chosen
    // when the sheet opens.
    test_support::waitFor(form->submitFlow());
    EXPECT_EQ(toasts().back().message, tr("invite.withdraw_amount")) << "no method chosen";
    // Counts from 0 in the order of methods(), so 1 is USDT.
    form->selectMethod(1);
    form->setAccount(QStringLiteral("   "));
    test_support::waitFor(form->submitFlow());
    EXPECT_EQ(toasts().back().message, tr("invite.withdraw_amount")) << "no account";
    // Covers both refused tries: neither was sent.
    EXPECT_TRUE(panel.requestsTo(path).empty());

    // The outer blanks are trimmed; the body below holds the bare account.
    form->setAccount(QStringLiteral("  me@pay.test "));
    test_support::waitFor(form->submitFlow());
    ASSERT_EQ(panel.requestsTo(path).size(), 1u);
    EXPECT_EQ(json_text::dump(panel.requestsTo(path)[0].json()),
              R"({"withdraw_account":"me@pay.test","withdraw_method":"USDT"})");
    EXPECT_FALSE(sheet->isOpen());
    EXPECT_EQ(toasts().back().message, tr("invite.withdraw_success"));
    // The panel files the withdrawal as a ticket, and that open ticket is what blocks the second
    // request.
    ASSERT_EQ(panel.state().tickets.size(), 1u);
    EXPECT_EQ(panel.state().tickets[0].level, 2);

    // XBoard refuses a second request while that ticket is open: the panel's text, sheet kept.
    page->showWithdrawSheet();
    // The first sheet has closed, so this is a new state in which the method and the account must
    // be set again.
    auto* second = qobject_cast<WithdrawSheetState*>(SheetPresenter::instance().topSheet()->state());
    second->selectMethod(0);
    second->setAccount(QStringLiteral("me@pay.test"));
    test_support::waitFor(second->submitFlow());
    EXPECT_EQ(toasts().back().message, QStringLiteral("存在未关闭的工单"));
    EXPECT_TRUE(SheetPresenter::instance().topSheet()->isOpen());
    EXPECT_FALSE(second->submitting());
}

}  // namespace
