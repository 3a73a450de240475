#include "models/plan.h"

#include "models/json_readers.h"

#include <nlohmann/json.hpp>
#include <cmath>

using namespace json_readers;

namespace {

// A flat price in fen, as the panel charges it. XBoard's plan list computes it as the
// admin's yuan × 100 in floating point, so 19.90 yuan arrives as 1989.9999999999998; the
// order it makes for that plan casts the same product to an integer, 1989. A real number is
// therefore cut toward zero, never rounded: the sheet shows what the order will cost.
std::optional<qint64> fenPrice(const Json* value) {
    if (value && value->is_number_float()) return amount(value);
    return lenientInt(value);
}

// A yuan price of XBoard's "prices" map in fen, as its order takes it: yuan × 100 in floating
// point, cut toward zero (19.90 yuan is 1989 fen there too).
std::optional<qint64> yuanPrice(const Json* value) {
    const std::optional<double> yuan = number(value);
    if (!yuan) return std::nullopt;
    const double fen = std::trunc(*yuan * 100.0);
    if (!std::isfinite(fen) || std::fabs(fen) > 9.2e18) return std::nullopt;
    return static_cast<qint64>(fen);
}

std::optional<qint64> price(const Json& map, const char* flatKey, const char* pricesKey) {
    if (auto fen = fenPrice(member(map, flatKey))) return fen;
    const Json* prices = member(map, "prices");
    if (!prices || !prices->is_object()) return std::nullopt;
    return yuanPrice(member(*prices, pricesKey));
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
