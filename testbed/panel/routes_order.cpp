// Orders: creation, the list, detail and status, cancellation and checkout; and the payment
// gateway's side of a payment, which a test (or the run command's user) completes.
#include "panel/panel_commerce.h"
#include "panel/panel_shapes.h"
#include "panel/panel_simulator.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

// Plans state their traffic in GiB and users hold bytes. The 64-bit type keeps the product from
// overflowing an int: 100 GiB is 107374182400 bytes.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;

// The period keys in enum order, built on the first call. A key's index is its PricePeriod value,
// which periodOf depends on, so the enumerators must run from 0 without gaps up to count.
const QStringList& legacyPeriods() {
    static const QStringList keys = [] {
        QStringList out;
        for (int i = 0; i < int(PricePeriod::count); ++i) out << QString::fromLatin1(legacyPeriodKey(PricePeriod(i)));
        return out;
    }();
    return keys;
}

// Turns a request's or an order's period key back into the enum by its index in legacyPeriods; a
// key not in the list gives an empty result.
std::optional<PricePeriod> periodOf(const QString& legacyKey) {
    const qsizetype i = legacyPeriods().indexOf(legacyKey);
    return i < 0 ? std::nullopt : std::optional<PricePeriod>(PricePeriod(i));
}

// The length of a paid term in calendar months. The one-time and reset periods have none and fall
// to 0; markOrderPaid deals with both before it asks for months.
int monthsOf(PricePeriod p) {
    switch (p) {
    case PricePeriod::month: return 1;
    case PricePeriod::quarter: return 3;
    case PricePeriod::halfYear: return 6;
    case PricePeriod::year: return 12;
    case PricePeriod::twoYear: return 24;
    case PricePeriod::threeYear: return 36;
    default: return 0;
    }
}

// PHP's date('YmdHms') (the second "m" is the month again, not the minutes), six digits of
// microseconds and five random digits: 25 digits in all.
QString newTradeNo(const PanelState& state) {
    // Each round reads the clock and the random generator anew, and the number is returned only
    // once no stored order has it. That lets PanelState::order take the first match as the only
    // one.
    for (;;) {
        const QDateTime now = QDateTime::currentDateTime();
        QString no = now.toString(QStringLiteral("yyyyMMddHH")) + now.toString(QStringLiteral("MM")) +
                     now.toString(QStringLiteral("ss"));
        // Zero padding keeps the width fixed: 42 ms with a random 7 makes 42007, written as
        // "042007".
        no += QStringLiteral("%1").arg(now.time().msec() * 1000 + QRandomGenerator::global()->bounded(1000), 6, 10,
                                       QLatin1Char('0'));
        no += QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(100000), 5, 10, QLatin1Char('0'));
        bool taken = false;
        for (const PanelOrder& o : state.orders) taken = taken || o.tradeNo == no;
        if (!taken) return no;
    }
}

// The order as the list and the detail write it; V2Board hides "id" and "user_id" in the list.
json orderRow(const PanelOrder& o, bool withIds) {
    json row = json::object();
    if (withIds) row["id"] = o.id;
    row["invite_user_id"] = orNull(o.inviteUserId);
    if (withIds) row["user_id"] = o.userId;
    row["plan_id"] = o.planId;
    row["coupon_id"] = orNull(o.couponId);
    row["payment_id"] = orNull(o.paymentId);
    row["type"] = o.type;
    row["period"] = o.period.toStdString();
    row["trade_no"] = o.tradeNo.toStdString();
    row["callback_no"] = o.callbackNo ? json(o.callbackNo->toStdString()) : json(nullptr);
    row["total_amount"] = o.totalAmount;
    row["handling_amount"] = orNull(o.handlingAmount);
    row["discount_amount"] = orNull(o.discountAmount);
    row["surplus_amount"] = orNull(o.surplusAmount);
    row["refund_amount"] = orNull(o.refundAmount);
    row["balance_amount"] = orNull(o.balanceAmount);
    row["surplus_order_ids"] = nullptr;
    row["status"] = o.status;
    row["commission_status"] = o.commissionStatus;
    row["commission_balance"] = o.commissionBalance;
    row["actual_commission_balance"] = orNull(o.actualCommissionBalance);
    row["paid_at"] = orNull(o.paidAt);
    row["created_at"] = o.createdAt;
    row["updated_at"] = o.updatedAt;
    // These two keys are left out, not sent as null, when unset. Of the routes here only a top-up
    // sets them.
    if (o.bounus) row["bounus"] = *o.bounus;
    if (o.getAmount) row["get_amount"] = *o.getAmount;
    return row;
}

// Gives JSON null when the order's plan cannot be found, which the detail route tests for. Every
// flavour other than XBoard gets the V2Board form.
json planOf(const PanelContext& ctx, const PanelOrder& o) {
    const PanelPlan* plan = ctx.state().plan(o.planId);
    if (!plan) return nullptr;
    return ctx.xboard() ? planResource(*plan) : planModel(*plan, PanelFlavour::V2Board);
}

// Answers null alike for a missing number, an unknown one and another user's order, so callers
// report someone else's order as not existing. The pointer leads to the stored order, and cancel
// and checkout change it through that.
PanelOrder* ownOrder(PanelContext& ctx, const PanelUser& user, const std::optional<QString>& tradeNo) {
    if (!tradeNo) return nullptr;
    PanelOrder* o = ctx.state().order(*tradeNo);
    return o && o->userId == user.id ? o : nullptr;
}

// The title is taken as plain text and escaped here. The body goes in as it is, so callers must
// pass finished HTML.
QString htmlPage(const QString& title, const QString& body) {
    return QStringLiteral(
               "<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
               "<body style=\"font-family:sans-serif;margin:40px\"><h2>%1</h2>%2</body></html>")
        .arg(title.toHtmlEscaped(), body);
}

// The fork's top-up: plan 0, period "deposit", the amount in fen, and the bonus its
// settings grant for that amount.
PanelReply saveDepositOrder(PanelContext& ctx, PanelUser& user) {
    PanelState& state = ctx.state();
    PanelValidator v(ctx);
    v.field(QStringLiteral("deposit_amount"))
        .required(QStringLiteral("充值金额不能为空"))
        .integer(QStringLiteral("充值金额参数有误"))
        .minValue(1, QStringLiteral("充值金额参数有误"));
    if (auto bad = v.failure()) return *bad;
    // A top-up and a plan order block each other: a user may have one order with status 0 or 1 at
    // a time.
    for (const PanelOrder& o : state.orders) {
        if (o.userId == user.id && (o.status == 0 || o.status == 1))
            return ctx.fail(QStringLiteral("您有未付款或开通中的订单，请稍后再试或将其取消"));
    }
    const qint64 amount = ctx.input(QStringLiteral("deposit_amount"))->toLongLong();
    qint64 bonus = 0;
    // The best bonus among the thresholds reached counts, not their sum, so the order of the
    // settings does not matter. With 500 from 10000 and 1500 from 20000, a top-up of 25000 earns
    // 1500 and one of 9999 earns nothing.
    for (const auto& [threshold, extra] : state.settings.depositBonus) {
        if (amount >= threshold) bonus = std::max(bonus, extra);
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    PanelOrder order;
    // Relies on the last order having the highest id, which holds as long as orders are only
    // appended.
    order.id = state.orders.empty() ? 1 : state.orders.back().id + 1;
    order.userId = user.id;
    order.planId = 0;
    order.period = QStringLiteral("deposit");
    // The total is what the user pays and getAmount is what markOrderPaid later credits: 25000
    // with a bonus of 1500 credits 26500. Nothing reaches the balance yet.
    order.totalAmount = amount;
    order.bounus = bonus;
    order.getAmount = amount + bonus;
    order.tradeNo = newTradeNo(state);
    order.createdAt = now;
    order.updatedAt = now;
    state.orders.push_back(order);
    return ctx.ok(order.tradeNo.toStdString());
}

}  // namespace

// Finds the stored order itself, not a copy, so changes through the pointer last; null if the
// number is unknown.
PanelOrder* PanelState::order(const QString& tradeNo) {
    for (auto& o : orders)
        if (o.tradeNo == tradeNo) return &o;
    return nullptr;
}

// The code must match exactly, including case. An unknown code gives null, which the save route
// passes on to couponRefusal.
PanelCoupon* PanelState::coupon(const QString& code) {
    for (auto& c : coupons)
        if (c.code == code) return &c;
    return nullptr;
}

PanelPayment* PanelState::payment(int id) {
    for (auto& p : payments)
        if (p.id == id) return &p;
    return nullptr;
}

// Settles a pending order and grants what it bought. Both ways of paying end here: a checkout with
// nothing due and the gateway's confirmation. The result says whether the order went from pending
// to paid, not whether a plan was opened.
bool PanelState::markOrderPaid(const QString& tradeNo) {
    PanelOrder* o = order(tradeNo);
    // Only status 0 may go on. A second confirmation of the same order returns false, so traffic,
    // time and money are granted once.
    if (!o || o->status != 0) return false;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    o->status = 3;
    o->paidAt = now;
    o->updatedAt = now;
    if (!o->callbackNo) o->callbackNo = QStringLiteral("SIM") + tradeNo;
    PanelUser* user = userById(o->userId);
    // Top-ups are settled before the plan lookup because they have no plan or term to open. The
    // credit includes the bonus and falls back to the total if getAmount is unset.
    if (user && o->period == QLatin1String("deposit")) {
        user->balance += o->getAmount.value_or(o->totalAmount);
        return true;
    }
    const PanelPlan* p = plan(o->planId);
    const auto period = periodOf(o->period);
    // The order stays paid even if its user, plan or period can no longer be resolved; there is
    // just nothing to open.
    if (!user || !p || !period) return true;
    // Comes before the reset branch returns, so a refund is credited whatever the period is.
    if (o->refundAmount) user->balance += *o->refundAmount;
    // A reset pack clears the used traffic and leaves plan, quota and expiry alone.
    if (*period == PricePeriod::reset) {
        user->u = 0;
        user->d = 0;
        return true;
    }
    // Must be worked out before planId is overwritten below, since the expiry calculation still
    // needs to know whether this is a renewal.
    const bool samePlan = user->planId == p->id;
    if (!samePlan) {
        // A new plan starts with unused traffic.
        user->u = 0;
        user->d = 0;
    }
    // The plan's limits are copied to the user at payment, so a renewal also takes over whatever
    // the plan offers at that moment.
    user->planId = p->id;
    user->groupId = p->groupId;
    user->transferEnable = p->transferEnable * kGiB;
    user->speedLimit = p->speedLimit;
    user->deviceLimit = p->deviceLimit;
    // A one-time purchase has no end date, which an empty expiredAt stands for.
    if (*period == PricePeriod::onetime) {
        user->expiredAt.reset();
    } else {
        // A renewal adds to what is left; anything else counts from now.
        const qint64 from = samePlan && user->expiredAt && *user->expiredAt > now ? *user->expiredAt : now;
        // Paying a month on 1 March with the same plan running to 10 March gives 10 April; if it
        // had run out, or the plan is another, it gives 1 April. addMonths moves to the last valid
        // day where needed, so 31 January plus one month is the end of February.
        user->expiredAt = QDateTime::fromSecsSinceEpoch(from).addMonths(monthsOf(*period)).toSecsSinceEpoch();
    }
    return true;
}

// An order starts at status 0 in save. Cancel takes it to 2, payment through markOrderPaid takes
// it to 3, and neither step can be undone here. Checkout only picks the payment method and answers
// with the gateway's page, unless nothing is due.
void registerOrderRoutes(PanelSimulator& sim) {
    sim.addUserRoute(QStringLiteral("POST"), QStringLiteral("user/order/save"), [](PanelContext& ctx, PanelUser& user) {
        PanelState& state = ctx.state();
        // Must come before the validation below, whose plan_id rule would refuse a top-up sent
        // without a plan.
        if (ctx.flavour() == PanelFlavour::XiaoV2Board &&
            ctx.input(QStringLiteral("period")) == QStringLiteral("deposit"))
            return saveDepositOrder(ctx, user);
        PanelValidator v(ctx);
        // On XBoard an unknown plan already fails validation; on the other panels it gets as far
        // as the lookup below and its own message.
        auto& planField = v.field(QStringLiteral("plan_id")).required(QStringLiteral("套餐 ID 不能为空"));
        if (ctx.xboard())
            planField.rule([&state](const QString& id) { return state.plan(id.toInt()) != nullptr; },
                           QStringLiteral("validation.exists"));
        v.field(QStringLiteral("period"))
            .required(QStringLiteral("套餐周期不能为空"))
            .oneOf(legacyPeriods(), QStringLiteral("套餐周期参数有误"));
        if (auto bad = v.failure()) return *bad;

        // Paid and cancelled orders (3 and 2) do not stand in the way of a new one.
        for (const PanelOrder& o : state.orders) {
            if (o.userId == user.id && (o.status == 0 || o.status == 1))
                return ctx.fail(QStringLiteral("您有未付款或开通中的订单，请稍后再试或将其取消"));
        }
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QString periodKey = *ctx.input(QStringLiteral("period"));
        // May be dereferenced unchecked because oneOf above accepts only keys from legacyPeriods,
        // the list periodOf searches.
        const PricePeriod period = *periodOf(periodKey);
        const PanelPlan* plan = state.plan(ctx.input(QStringLiteral("plan_id"))->toInt());
        if (!plan) return ctx.fail(ctx.tr("Subscription plan does not exist"));
        // A hidden plan can still be ordered by the user who holds it, provided it allows renewal.
        // This also applies to reset packs, as the exception for them comes only in the next
        // check.
        if (!plan->show && (!plan->renew || user.planId != plan->id))
            return ctx.fail(QStringLiteral("该订阅已售罄，请更换其它订阅"));
        if (!plan->renew && user.planId == plan->id && period != PricePeriod::reset)
            return ctx.fail(QStringLiteral("该订阅无法续费，请更换其它订阅"));
        // A period without a price is not for sale. A price of 0 is still a price and passes.
        const auto price = plan->price(period);
        if (!price) return ctx.fail(QStringLiteral("该订阅周期无法进行购买，请选择其它周期"));
        // A reset pack is sold only for the plan the user holds, and only while
        // user.available(now) is true.
        if (period == PricePeriod::reset && (user.planId != plan->id || !user.available(now)))
            return ctx.fail(QStringLiteral("订阅已过期或无有效订阅，无法购买重置包"));

        // Built as a local object and stored at the end. The coupon's count and the user's balance
        // are touched only after the last check that can refuse, so a refused order leaves no
        // trace.
        PanelOrder order;
        order.id = state.orders.empty() ? 1 : state.orders.back().id + 1;
        order.userId = user.id;
        order.planId = plan->id;
        order.period = periodKey;
        // V2Board keeps integer fen. XBoard keeps the admin's yuan and casts yuan × 100 to an
        // integer: 19.90 yuan is an order of 1989 fen.
        order.totalAmount = ctx.xboard() ? qint64((double(*price) / 100.0) * 100.0) : *price;
        // 4 is a reset pack, 2 the plan already held, 3 a change from another plan, 1 a first
        // plan. The reset test must come first, since a reset pack is for the held plan and would
        // otherwise count as 2.
        order.type = period == PricePeriod::reset ? 4 : user.planId == plan->id ? 2 : user.planId ? 3 : 1;
        if (const auto code = ctx.input(QStringLiteral("coupon_code"))) {
            // The pointer may be null here. The lines after the check dereference it, so they
            // depend on couponRefusal refusing a null coupon.
            PanelCoupon* coupon = state.coupon(*code);
            if (const auto refusal = couponRefusal(ctx, user, coupon, plan->id, periodKey)) return ctx.fail(*refusal);
            // Both families: the fixed value, or the total × (value / 100) in floating point, at
            // most the total. The discount and what is left are reals until the database
            // stores each in its integer column, rounded on its own, halves away from zero.
            const double base = double(order.totalAmount);
            const double off =
                std::min(coupon->type == 1 ? double(coupon->value) : base * (double(coupon->value) / 100.0), base);
            // Both halves round up on their own: 50 percent of 1985 is 992.5, stored as a discount
            // of 993 and a total of 993. With 10 percent of 1990 they are 199 and 1791.
            order.discountAmount = qint64(std::llround(off));
            order.totalAmount = qint64(std::llround(base - off));
            order.couponId = coupon->id;
            // An empty limitUse means no limit. A use is counted when the order is created, not
            // when it is paid.
            if (coupon->limitUse) --*coupon->limitUse;
        }
        // The balance pays what it can at once; the total may become 0.
        if (user.balance > 0 && order.totalAmount > 0) {
            // A balance of 500 against a total of 1990 leaves a balance of 0, balanceAmount 500
            // and 1490 to pay. balanceAmount is what a cancellation gives back.
            const qint64 used = std::min(user.balance, order.totalAmount);
            user.balance -= used;
            order.balanceAmount = used;
            order.totalAmount -= used;
        }
        order.tradeNo = newTradeNo(state);
        order.createdAt = now;
        order.updatedAt = now;
        // The order is stored as pending even if its total is now 0; checkout is what opens it.
        state.orders.push_back(order);
        return ctx.ok(order.tradeNo.toStdString());
    });

    sim.addUserRoute(QStringLiteral("GET"), QStringLiteral("user/order/fetch"), [](PanelContext& ctx, PanelUser& user) {
        const auto status = ctx.input(QStringLiteral("status"));
        if (ctx.xboard()) {
            PanelValidator v(ctx);
            v.field(QStringLiteral("status"))
                .integer()
                .oneOf({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
            if (auto bad = v.failure()) return *bad;
        }
        std::vector<const PanelOrder*> mine;
        for (const PanelOrder& o : ctx.state().orders) {
            if (o.userId != user.id) continue;
            // Compared as text, so "1" matches status 1 but "01" matches nothing. Only XBoard
            // rejects values outside 0 to 3 beforehand.
            if (status && QString::number(o.status) != *status) continue;
            mine.push_back(&o);
        }
        // Newest first.
        std::stable_sort(mine.begin(), mine.end(), [](const PanelOrder* a, const PanelOrder* b) {
            return a->createdAt != b->createdAt ? a->createdAt > b->createdAt : a->id > b->id;
        });
        json list = json::array();
        for (const PanelOrder* o : mine) {
            json row = orderRow(*o, ctx.xboard());
            // An order whose plan is gone is still listed, with a null plan, while the detail
            // route refuses it unless it is a top-up.
            row["plan"] = planOf(ctx, *o);
            list.push_back(row);
        }
        return ctx.ok(list);
    });

    sim.addUserRoute(QStringLiteral("GET"), QStringLiteral("user/order/detail"),
                     [](PanelContext& ctx, PanelUser& user) {
                         // XBoard reports a missing trade number as a validation failure. On the
                         // other panels ownOrder returns null for it and the order counts as not
                         // existing.
                         if (ctx.xboard()) {
                             PanelValidator v(ctx);
                             v.field(QStringLiteral("trade_no")).required();
                             if (auto bad = v.failure()) return *bad;
                         }
                         const PanelOrder* o = ownOrder(ctx, user, ctx.input(QStringLiteral("trade_no")));
                         if (!o) return ctx.fail(ctx.tr("Order does not exist or has been paid"));
                         const json plan = planOf(ctx, *o);
                         // A deposit order has no plan to show.
                         if (plan.is_null() && o->period != QLatin1String("deposit"))
                             return ctx.fail(ctx.tr("Subscription plan does not exist"));
                         json row = orderRow(*o, true);
                         row["plan"] = plan;
                         if (ctx.xboard()) {
                             // Stays null until a checkout has chosen a payment method, and also
                             // when that method is no longer in the state.
                             const PanelPayment* p = o->paymentId ? ctx.state().payment(*o->paymentId) : nullptr;
                             row["payment"] = p ? json{{"id", p->id},
                                                       {"name", p->name.toStdString()},
                                                       {"payment", p->payment.toStdString()},
                                                       {"icon", p->icon ? json(p->icon->toStdString()) : json(nullptr)}}
                                                : json(nullptr);
                         }
                         row["try_out_plan_id"] = 0;
                         return ctx.ok(row);
                     });

    // Answers with the bare status number, so a client can ask again until 0 turns into 3 or 2.
    sim.addUserRoute(QStringLiteral("GET"), QStringLiteral("user/order/check"), [](PanelContext& ctx, PanelUser& user) {
        const PanelOrder* o = ownOrder(ctx, user, ctx.input(QStringLiteral("trade_no")));
        if (!o) return ctx.fail(ctx.tr("Order does not exist"));
        return ctx.ok(o->status);
    });

    sim.addUserRoute(QStringLiteral("POST"), QStringLiteral("user/order/cancel"),
                     [](PanelContext& ctx, PanelUser& user) {
                         const auto tradeNo = ctx.input(QStringLiteral("trade_no"));
                         if (!tradeNo) return ctx.fail(ctx.tr("Invalid parameter"), 422);
                         PanelOrder* o = ownOrder(ctx, user, tradeNo);
                         if (!o) return ctx.fail(ctx.tr("Order does not exist"));
                         // Together with the change to 2 below, this makes sure the balance part
                         // is returned only once and a paid order cannot be cancelled.
                         if (o->status != 0) return ctx.fail(QStringLiteral("只可以取消待支付订单"));
                         o->status = 2;
                         o->updatedAt = QDateTime::currentSecsSinceEpoch();
                         // What the balance paid goes back to it.
                         if (o->balanceAmount) user.balance += *o->balanceAmount;
                         return ctx.ok(true);
                     });

    sim.addUserRoute(
        QStringLiteral("POST"), QStringLiteral("user/order/checkout"), [](PanelContext& ctx, PanelUser& user) {
            PanelOrder* o = ownOrder(ctx, user, ctx.input(QStringLiteral("trade_no")));
            if (!o || o->status != 0) return ctx.fail(ctx.tr("Order does not exist or has been paid"));
            // The method is checked before the amount, so even an order with nothing to pay needs
            // an existing, enabled method.
            const auto method = ctx.input(QStringLiteral("method"));
            const PanelPayment* payment = method ? ctx.state().payment(method->toInt()) : nullptr;
            if (!payment || !payment->enable) return ctx.fail(QStringLiteral("支付方式不可用"));
            if (o->totalAmount <= 0) {
                // Nothing to pay: the order is paid and opened at once.
                ctx.state().markOrderPaid(o->tradeNo);
                return ctx.raw(json{{"type", -1}, {"data", true}});
            }
            o->paymentId = payment->id;
            if (payment->handlingFeeFixed || payment->handlingFeePercent) {
                const double percent = payment->handlingFeePercent ? payment->handlingFeePercent->toDouble() : 0.0;
                // A total of 1990 with 2.5 percent and a fixed 100 gives 49.75 + 100, rounded to
                // 150. The fee is kept apart from totalAmount, and the payment page adds the two.
                o->handlingAmount = qint64(std::llround(double(o->totalAmount) * percent / 100.0 +
                                                        double(payment->handlingFeeFixed.value_or(0))));
            }
            const QString page = ctx.siteUrl() + QStringLiteral("/pay/") + o->tradeNo;
            // Type 0 or 1 depends only on the method's qrCode setting; the data is the same page
            // address either way.
            return ctx.raw(json{{"type", payment->qrCode ? 0 : 1}, {"data", page.toStdString()}});
        });

    // The gateway: its payment page, and the confirmation that pays the order (what the
    // gateway's notification to the panel does).
    sim.addRoute(QStringLiteral("GET"), QStringLiteral("/pay/{trade_no}"), [](PanelContext& ctx) {
        const QString tradeNo = ctx.request().routeParams.value(QStringLiteral("trade_no"));
        const PanelOrder* o = ctx.state().order(tradeNo);
        if (!o)
            return PanelReply::text(404, htmlPage(QStringLiteral("Unknown order"), QString()).toUtf8(),
                                    "text/html; charset=utf-8");
        // Here 1990 plus a fee of 150 shows 2140 fen. Whatever the balance paid has already been
        // taken off totalAmount.
        const qint64 due = o->totalAmount + o->handlingAmount.value_or(0);
        const QString body =
            o->status == 0
                ? QStringLiteral("<p>Order %1: %2 fen due.</p><p><a href=\"/pay/%1/complete\">Pay now</a></p>")
                      .arg(tradeNo)
                      .arg(due)
                : QStringLiteral("<p>Order %1 is no longer pending (status %2).</p>").arg(tradeNo).arg(o->status);
        return PanelReply::text(200, htmlPage(QStringLiteral("Test payment"), body).toUtf8(),
                                "text/html; charset=utf-8");
    });
    // A GET, so the plain link on the payment page can trigger it. The order is found by its trade
    // number alone, as this route has no user.
    sim.addRoute(QStringLiteral("GET"), QStringLiteral("/pay/{trade_no}/complete"), [](PanelContext& ctx) {
        const QString tradeNo = ctx.request().routeParams.value(QStringLiteral("trade_no"));
        // False covers both an unknown number and an order that is not pending, so opening the
        // link a second time answers 409 and grants nothing more.
        const bool paid = ctx.state().markOrderPaid(tradeNo);
        return PanelReply::text(paid ? 200 : 409,
                                htmlPage(paid ? QStringLiteral("Paid") : QStringLiteral("Not paid"),
                                         paid ? QStringLiteral("<p>You can return to the app.</p>")
                                              : QStringLiteral("<p>The order is not pending.</p>"))
                                    .toUtf8(),
                                "text/html; charset=utf-8");
    });
}

}  // namespace testbed
