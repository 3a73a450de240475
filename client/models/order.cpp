#include "models/order.h"

#include "models/json_readers.h"

using namespace json_readers;

OrderDetail OrderDetail::fromJson(const nlohmann::ordered_json& map) {
    OrderDetail o;
    o.totalAmount = amount(member(map, "total_amount"));
    o.balanceAmount = amount(member(map, "balance_amount"));
    o.surplusAmount = amount(member(map, "surplus_amount"));
    o.refundAmount = amount(member(map, "refund_amount"));
    o.bounus = amount(member(map, "bounus"));
    o.getAmount = amount(member(map, "get_amount"));
    return o;
}

namespace order_fields {

qint64 whole(const nlohmann::ordered_json& record, const char* key) { return amount(member(record, key)).value_or(0); }

QString text(const nlohmann::ordered_json& record, const char* key) { return json_readers::text(member(record, key)); }

}  // namespace order_fields
