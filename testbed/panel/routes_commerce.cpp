// What the panel sells: its plans, coupon checks and the payment methods.
#include "panel/panel_commerce.h"
#include "panel/panel_shapes.h"
#include "panel/panel_simulator.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

// Users who hold the plan and may use it now: what a capacity limit counts.
int activeUsers(const PanelState& state, int planId, qint64 now) {
    // Counted afresh from the users on each call, so a user who is no longer available frees the
    // seat with no counter to update.
    int n = 0;
    for (const PanelUser& u : state.users)
        if (u.planId == planId && u.available(now)) ++n;
    return n;
}

bool hasSeats(const PanelState& state, const PanelPlan& plan, qint64 now) {
    // No limit means there are seats without end. With a limit of 5, the fifth active user fills
    // the plan and a limit of 0 leaves no seat at all.
    return !plan.capacityLimit || activeUsers(state, plan.id, now) < *plan.capacityLimit;
}

// V2Board's list row: the plan row, with the remaining seats in place of the limit once the
// plan has an active user.
json v2boardListRow(const PanelState& state, const PanelPlan& plan, qint64 now) {
    json row = planModel(plan, PanelFlavour::V2Board);
    if (plan.capacityLimit) {
        const int active = activeUsers(state, plan.id, now);
        // With a limit of 10 and 3 active users the row says 7. The plan itself keeps its limit,
        // since just the copy in the row is changed.
        if (active > 0) row["capacity_limit"] = *plan.capacityLimit - active;
    }
    return row;
}

}  // namespace

// Gives the message for the first check that fails, so the order of the checks decides what the
// user reads; no value means the coupon can be used. A null coupon is refused first, which lets
// callers dereference it after a pass. Nothing is changed here: no use is counted or taken off.
std::optional<QString> couponRefusal(const PanelContext& ctx, const PanelUser& user, const PanelCoupon* coupon,
                                     std::optional<int> planId, const std::optional<QString>& period) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (!coupon || !coupon->show) return ctx.tr("Invalid coupon");
    // Read as the uses still left, so 0 refuses; without a value there is no such limit.
    if (coupon->limitUse && *coupon->limitUse <= 0) return QStringLiteral("优惠券已无可用次数");
    // Both ends of the period belong to it: a coupon still works in the very second it ends.
    if (now < coupon->startedAt) return QStringLiteral("优惠券还未到可用时间");
    if (now > coupon->endedAt) return QStringLiteral("优惠券已过期");
    // Skipped when the caller names no plan, as is the period check below without a period. The
    // allowed ids are kept as texts, so the number is converted before the search.
    if (coupon->limitPlanIds && planId && !coupon->limitPlanIds->contains(QString::number(*planId)))
        return QStringLiteral("该订阅无法使用此优惠码");
    if (coupon->limitPeriod && period && !coupon->limitPeriod->contains(*period))
        return QStringLiteral("此优惠券无法用于该付款周期");
    // Uses are counted from the user's orders, not stored. With a limit of 1, a single order that
    // isn't cancelled is enough to refuse the next use.
    if (coupon->limitUseWithUser) {
        int used = 0;
        for (const PanelOrder& o : ctx.state().orders) {
            // Cancelled orders do not count as a use.
            if (o.userId == user.id && o.couponId == coupon->id && o.status != 2) ++used;
        }
        if (used >= *coupon->limitUseWithUser)
            return QStringLiteral("该优惠券每人只能用 %1 次").arg(*coupon->limitUseWithUser);
    }
    return std::nullopt;
}

json couponRow(const PanelCoupon& c, bool xboard) {
    json ids = textListOrNull(c.limitPlanIds);
    // V2Board keeps the plan ids as numbers in its JSON column; XBoard as texts.
    if (!xboard && ids.is_array()) {
        json numbers = json::array();
        // Needs ids that are decimal texts, "12" becoming 12; std::stoi throws on a text that
        // doesn't start with a number.
        for (const auto& id : ids) numbers.push_back(std::stoi(id.get<std::string>()));
        ids = numbers;
    }
    // The "show" flag differs by family as well: a boolean for XBoard, 1 or 0 for V2Board.
    return json{{"id", c.id},
                {"code", c.code.toStdString()},
                {"name", c.name.toStdString()},
                {"type", c.type},
                {"value", c.value},
                {"show", xboard ? json(c.show) : json(c.show ? 1 : 0)},
                {"limit_use", orNull(c.limitUse)},
                {"limit_use_with_user", orNull(c.limitUseWithUser)},
                {"limit_plan_ids", ids},
                {"limit_period", textListOrNull(c.limitPeriod)},
                {"started_at", c.startedAt},
                {"ended_at", c.endedAt},
                {"created_at", c.createdAt},
                {"updated_at", c.updatedAt}};
}

void registerCommerceRoutes(PanelSimulator& sim) {
    sim.addUserRoute(QStringLiteral("GET"), QStringLiteral("user/plan/fetch"), [](PanelContext& ctx, PanelUser& user) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const PanelState& state = ctx.state();
        // With an id the reply is that one plan, not a list. An id that is no number reads as 0
        // and is looked up as such.
        if (const auto id = ctx.input(QStringLiteral("id"))) {
            const PanelPlan* plan = state.plan(id->toInt());
            // XBoard wants the plan both shown and on sale. V2Board also gives a hidden plan to
            // the user who holds it, as long as it can be renewed.
            const bool visible = plan && (ctx.xboard() ? plan->show && plan->sell
                                                       : plan->show || (plan->renew && user.planId == plan->id));
            if (!visible) return ctx.fail(ctx.tr("Subscription plan does not exist"));
            // A single V2Board plan carries its full capacity limit; the remaining seats are
            // worked out for the list alone.
            return ctx.ok(ctx.xboard() ? planResource(*plan) : planModel(*plan, PanelFlavour::V2Board));
        }
        std::vector<const PanelPlan*> shown;
        for (const PanelPlan& p : state.plans) {
            if (!p.show) continue;
            // XBoard drops plans that are full or not on sale, while V2Board keeps them in the
            // list and shows the seats left.
            if (ctx.xboard() && (!p.sell || !hasSeats(state, p, now))) continue;
            shown.push_back(&p);
        }
        // Stable, so plans with the same sort value keep the order of the state; a missing value
        // counts as 0.
        std::stable_sort(shown.begin(), shown.end(), [](const PanelPlan* a, const PanelPlan* b) {
            return a->sort.value_or(0) < b->sort.value_or(0);
        });
        json list = json::array();
        for (const PanelPlan* p : shown)
            list.push_back(ctx.xboard() ? planResource(*p) : v2boardListRow(state, *p, now));
        return ctx.ok(list);
    });

    sim.addUserRoute(QStringLiteral("POST"), QStringLiteral("user/coupon/check"),
                     [](PanelContext& ctx, PanelUser& user) {
                         const auto code = ctx.input(QStringLiteral("code"));
                         if (!code) return ctx.fail(QStringLiteral("优惠券不能为空"), 422);
                         const auto planId = ctx.input(QStringLiteral("plan_id"));
                         // V2Board does not look at the period here; XBoard does when one is sent.
                         const auto period = ctx.xboard() ? ctx.input(QStringLiteral("period")) : std::nullopt;
                         PanelCoupon* coupon = ctx.state().coupon(*code);
                         // Left unset when no plan is sent, which makes couponRefusal skip the
                         // plan check rather than test plan 0.
                         const std::optional<int> plan = planId ? std::optional<int>(planId->toInt()) : std::nullopt;
                         if (const auto refusal = couponRefusal(ctx, user, coupon, plan, period))
                             return ctx.fail(*refusal);
                         // The coupon can't be null here, because couponRefusal turns a null one
                         // away.
                         return ctx.ok(couponRow(*coupon, ctx.xboard()));
                     });

    sim.addUserRoute(
        QStringLiteral("GET"), QStringLiteral("user/order/getPaymentMethod"), [](PanelContext& ctx, PanelUser&) {
            std::vector<const PanelPayment*> enabled;
            // Pointers into the state, valid because nothing in this handler changes the list of
            // payments.
            for (const PanelPayment& p : ctx.state().payments)
                if (p.enable) enabled.push_back(&p);
            std::stable_sort(enabled.begin(), enabled.end(),
                             [](const PanelPayment* a, const PanelPayment* b) { return a->sort < b->sort; });
            json list = json::array();
            for (const PanelPayment* p : enabled) {
                // The percentage is sent as a text. An icon or percentage that is not set stays in
                // the row as null.
                list.push_back(
                    json{{"id", p->id},
                         {"name", p->name.toStdString()},
                         {"payment", p->payment.toStdString()},
                         {"icon", p->icon ? json(p->icon->toStdString()) : json(nullptr)},
                         {"handling_fee_fixed", orNull(p->handlingFeeFixed)},
                         {"handling_fee_percent",
                          p->handlingFeePercent ? json(p->handlingFeePercent->toStdString()) : json(nullptr)}});
            }
            return ctx.ok(list);
        });
}

}  // namespace testbed
