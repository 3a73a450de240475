#include "models/plan.h"

#include "models/json_readers.h"

using namespace json_readers;

namespace {

std::optional<qint64> price(const Json& map, const char* flatKey, const char* pricesKey) {
    if (auto fen = lenientInt(member(map, flatKey))) return fen;
    const Json* prices = member(map, "prices");
    if (!prices || !prices->is_object()) return std::nullopt;
    return yuanToFen(member(*prices, pricesKey));
}

}  // namespace

PlanData PlanData::fromJson(const nlohmann::ordered_json& map) {
    PlanData p;
    p.id = lenientInt(member(map, "id")).value_or(0);
    p.name = text(member(map, "name"));
    p.content = text(member(map, "content"));
    p.transferEnable = lenientInt(member(map, "transfer_enable")).value_or(0);
    p.renew = lenientInt(member(map, "renew")).value_or(0);
    p.monthPrice = price(map, "month_price", "monthly");
    p.quarterPrice = price(map, "quarter_price", "quarterly");
    p.halfYearPrice = price(map, "half_year_price", "half_yearly");
    p.yearPrice = price(map, "year_price", "yearly");
    p.twoYearPrice = price(map, "two_year_price", "two_yearly");
    p.threeYearPrice = price(map, "three_year_price", "three_yearly");
    p.onetimePrice = price(map, "onetime_price", "onetime");
    p.resetPrice = price(map, "reset_price", "reset_traffic");
    return p;
}
