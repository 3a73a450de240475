#include "models/plan.h"

#include "models/json_readers.h"

#include <nlohmann/json.hpp>
#include <cmath>

using namespace json_readers;

namespace {

// A flat price in fen. XBoard's plan list computes it as yuan × 100 in floating point, so
// 19.90 yuan arrives as 1989.9999999999998: a real number is rounded to the nearest fen,
// never truncated.
std::optional<qint64> fenPrice(const Json* value) {
    if (value && value->is_number_float()) {
        const double d = value->get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
        return static_cast<qint64>(std::llround(d));
    }
    return lenientInt(value);
}

std::optional<qint64> price(const Json& map, const char* flatKey, const char* pricesKey) {
    if (auto fen = fenPrice(member(map, flatKey))) return fen;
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
