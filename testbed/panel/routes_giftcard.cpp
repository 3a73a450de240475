// Gift cards: the XiaoV2Board fork's "user/redeemgiftcard" (parameter "giftcard", type and
// value beside "data") and XBoard's "user/gift-card/redeem" (parameter "code", the card's
// rewards in the envelope). V2Board itself has neither.
#include "panel/panel_simulator.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

// Plans and the fork's traffic cards count in GiB, while the user's transferEnable is in bytes.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;
constexpr qint64 kDay = 86400;

// The code must match exactly. The pointer leads into the state, so a use recorded through it is
// kept on the card itself.
PanelGiftCard* findCard(PanelState& state, const QString& code) {
    for (PanelGiftCard& c : state.giftCards)
        if (c.code == code) return &c;
    return nullptr;
}

void extendExpiry(PanelUser& user, qint64 days, qint64 now) {
    // Days are added to whichever is later, now or the current expiry. A 30-day card gives 35 days
    // to a user with 5 left, and 30 to one who has expired or has no expiry.
    const qint64 from = user.expiredAt && *user.expiredAt > now ? *user.expiredAt : now;
    user.expiredAt = from + days * kDay;
}

// Replaces the user's plan, group, traffic total and expiry instead of adding to them; the used
// traffic stays. An unknown plan id changes nothing.
void grantPlan(PanelState& state, PanelUser& user, int planId, qint64 days, qint64 now) {
    const PanelPlan* plan = state.plan(planId);
    if (!plan) return;
    user.planId = plan->id;
    user.groupId = plan->groupId;
    user.transferEnable = plan->transferEnable * kGiB;
    // The term runs from now and drops any time left. Zero days or fewer clear the expiry, which
    // stands for no end date.
    if (days > 0) user.expiredAt = now + days * kDay;
    else user.expiredAt.reset();
}

}  // namespace

void registerGiftCardRoutes(PanelSimulator& sim) {
    if (sim.flavour() == PanelFlavour::XiaoV2Board) {
        sim.addUserRoute(QStringLiteral("POST"), QStringLiteral("user/redeemgiftcard"),
                         [](PanelContext& ctx, PanelUser& user) {
                             PanelValidator v(ctx);
                             v.field(QStringLiteral("giftcard")).required(QStringLiteral("Giftcard cannot be empty"));
                             // Must return before the input is read again below, since the code
                             // dereferences it without a check of its own.
                             if (auto bad = v.failure()) return *bad;
                             PanelState& state = ctx.state();
                             const qint64 now = QDateTime::currentSecsSinceEpoch();
                             PanelGiftCard* card = findCard(state, *ctx.input(QStringLiteral("giftcard")));
                             // The fork answers in its English message keys.
                             if (!card) return ctx.fail(QStringLiteral("The gift card does not exist"));
                             // A missing start or end leaves that side open, and both moments
                             // themselves are still inside the period.
                             if (card->startedAt && *card->startedAt > now)
                                 return ctx.fail(QStringLiteral("The gift card is not yet valid"));
                             if (card->endedAt && *card->endedAt < now)
                                 return ctx.fail(QStringLiteral("The gift card has expired"));
                             // The list holds one entry for each redemption, so its size is the
                             // number of uses. This comes before the check on the user, so someone
                             // who already used a full card is told about the limit.
                             if (card->limitUse && card->usedBy.size() >= *card->limitUse)
                                 return ctx.fail(QStringLiteral("The gift card usage limit has been reached"));
                             if (card->usedBy.contains(user.id))
                                 return ctx.fail(QStringLiteral("The gift card has already been used by this user"));
                             // The type decides the unit of the value: an amount of balance for 1,
                             // days for 2, GiB for 3 and the plan's days for 5. Type 4 clears the
                             // used traffic and ignores the value.
                             switch (card->type) {
                             case 1: user.balance += card->value; break;
                             case 2: extendExpiry(user, card->value, now); break;
                             case 3: user.transferEnable += card->value * kGiB; break;
                             case 4:
                                 user.u = 0;
                                 user.d = 0;
                                 break;
                             case 5: grantPlan(state, user, card->planId.value_or(0), card->value, now); break;
                             default: return ctx.fail(QStringLiteral("Unknown gift card type"));
                             }
                             // Recorded after the reward, so a card refused above, an unknown type
                             // included, is not used up.
                             card->usedBy << user.id;
                             // "type" and "value" sit beside "data", not inside it.
                             return ctx.raw(json{{"data", true}, {"type", card->type}, {"value", card->value}});
                         });
    }
    if (isXBoard(sim.flavour())) {
        sim.addUserRoute(
            QStringLiteral("POST"), QStringLiteral("user/gift-card/redeem"), [](PanelContext& ctx, PanelUser& user) {
                PanelValidator v(ctx);
                // The rules after required() don't run on a missing code, which gets just the
                // first message; a code that is present must have 8 to 32 characters.
                v.field(QStringLiteral("code"))
                    .required(QStringLiteral("请输入兑换码"))
                    .minLength(8, QStringLiteral("兑换码长度不能少于8位"))
                    .maxLength(32, QStringLiteral("兑换码长度不能超过32位"));
                if (auto bad = v.failure()) return *bad;
                PanelState& state = ctx.state();
                const qint64 now = QDateTime::currentSecsSinceEpoch();
                PanelGiftCard* card = findCard(state, *ctx.input(QStringLiteral("code")));
                if (!card) return ctx.fail(QStringLiteral("兑换码不存在"));
                // A card that has not started yet gets the same message as one that has ended.
                if ((card->startedAt && *card->startedAt > now) || (card->endedAt && *card->endedAt < now))
                    return ctx.fail(QStringLiteral("兑换码不可用：已过期"));
                if (card->usedBy.contains(user.id) || (card->limitUse && card->usedBy.size() >= *card->limitUse))
                    return ctx.fail(QStringLiteral("您已达到此礼品卡的使用限制"));
                // The rewards are independent of one another: each key that is present is applied,
                // so one card can give several.
                const json& r = card->rewards;
                if (r.contains("balance")) user.balance += r["balance"].get<qint64>();
                // Added as it stands, so this reward is in bytes, unlike the fork's traffic cards.
                if (r.contains("transfer_enable")) user.transferEnable += r["transfer_enable"].get<qint64>();
                // Sets the limit to this number, where balance and traffic are added to what the
                // user has.
                if (r.contains("device_limit")) user.deviceLimit = r["device_limit"].get<int>();
                if (r.contains("expire_days")) extendExpiry(user, r["expire_days"].get<qint64>(), now);
                if (r.contains("reset_package") && r["reset_package"].get<bool>()) {
                    user.u = 0;
                    user.d = 0;
                }
                // Comes last, so a plan that is found overwrites the traffic total and expiry set
                // by the rewards above. Without "plan_validity_days" the user ends up with no
                // expiry date.
                if (r.contains("plan_id") && r["plan_id"].get<int>() != 0)
                    grantPlan(state, user, r["plan_id"].get<int>(), r.value("plan_validity_days", 0), now);
                card->usedBy << user.id;
                return ctx.ok(json{{"message", "兑换成功！"},
                                   {"rewards", r},
                                   {"invite_rewards", nullptr},
                                   {"template_name", "Tovra gift"}});
            });
    }
}

}  // namespace testbed
