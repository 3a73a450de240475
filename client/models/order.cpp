/*
 * Builds an OrderRecord from one JSON order. Status and creation time fall back to 0, while
 * amounts and the payment id stay optional, so one that gave no value remains distinct from 0. The
 * period is read before the plan because it names the plan member that holds the price.
 */
#include "models/order.h"

#include "models/json_readers.h"
#include <nlohmann/json.hpp>

using namespace json_readers;

namespace {

// For status, the fallback 0 also means pending, so an order with an unreadable status answers
// true to pending().
qint64 whole(const nlohmann::ordered_json& map, const char* key) { return amount(member(map, key)).value_or(0); }

}  // namespace

OrderRecord OrderRecord::fromJson(const nlohmann::ordered_json& map) {
    OrderRecord o;
    o.tradeNo = text(member(map, "trade_no"));
    o.status = whole(map, "status");
    o.period = text(member(map, "period"));
    o.createdAt = whole(map, "created_at");
    o.totalAmount = amount(member(map, "total_amount"));
    o.discountAmount = amount(member(map, "discount_amount"));
    o.balanceAmount = amount(member(map, "balance_amount"));
    o.surplusAmount = amount(member(map, "surplus_amount"));
    o.refundAmount = amount(member(map, "refund_amount"));
    o.handlingAmount = amount(member(map, "handling_amount"));
    o.bounus = amount(member(map, "bounus"));
    o.getAmount = amount(member(map, "get_amount"));
    o.paymentId = amount(member(map, "payment_id"));
    const nlohmann::ordered_json* plan = member(map, "plan");
    if (plan && plan->is_object()) {
        Plan p;
        p.name = text(member(*plan, "name"));
        p.transferEnable = whole(*plan, "transfer_enable");
        const std::string periodKey = o.period.toStdString();
        // The period doubles as a key: "month_price" looks up the plan's own "month_price". An
        // empty period skips the lookup, and a price sent as text leaves periodPrice unset.
        const nlohmann::ordered_json* price = periodKey.empty() ? nullptr : member(*plan, periodKey.c_str());
        if (price && price->is_number()) p.periodPrice = amount(price);
        o.plan = std::move(p);
    }
    return o;
}
