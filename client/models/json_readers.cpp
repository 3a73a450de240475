/*
 * Reads loosely typed JSON values without throwing on an unexpected type. member folds a missing
 * key, a null and a map that is no object into one null pointer, which the converters accept, so
 * calls can be nested without a test between them. The pointer refers into the given JSON, which
 * has to outlive it.
 */
#include "models/json_readers.h"

#include "models/json_text.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace json_readers {
namespace {

std::optional<qint64> parseDecimalInt(const QString& raw) {
    const QString t = raw.trimmed();
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    // Allows only digits after an optional sign, so "1.5" and "1e3" are refused.
    if (!re.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // The pattern does not limit the length; ok catches numbers beyond 64 bits.
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<qint64> truncated(double d) {
    // NaN has to be caught here, because the range comparisons below are false for it.
    if (!std::isfinite(d)) return std::nullopt;
    const double t = std::trunc(d);
    // The limits lie just inside the qint64 range, about 9.22e18, since casting a double outside
    // it is undefined.
    if (t < -9.2e18 || t > 9.2e18) return std::nullopt;
    return static_cast<qint64>(t);
}

std::optional<qint64> integerOf(const Json& v) {
    // The library stores parsed non-negative integers as unsigned; one above the signed maximum
    // would otherwise turn negative.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return static_cast<qint64>(u);
    }
    return v.get<std::int64_t>();
}

}  // namespace

const Json* member(const Json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

QString text(const Json* value) {
    if (!value) return QString();
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(json_text::dump(*value));
}

std::optional<qint64> lenientInt(const Json* value) {
    if (!value) return std::nullopt;
    // Booleans are the only difference from amount, which gives nothing for them.
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    return amount(value);
}

// A fraction is cut in a JSON number but refused in a text: 1250.9 gives 1250, " 1250 " gives 1250
// and "12.5" gives nothing.
std::optional<qint64> amount(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_integer()) return integerOf(*value);
    if (value->is_number_float()) return truncated(value->get<double>());
    if (value->is_string()) return parseDecimalInt(QString::fromStdString(value->get<std::string>()));
    return std::nullopt;
}

std::optional<double> number(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(value->get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

}  // namespace json_readers
