#pragma once
// Lenient readers of panel map values: panels send numbers as integers, reals or texts
// depending on flavour and version. Absent means a missing key or a JSON null.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace json_readers {

using Json = nlohmann::ordered_json;

// The member, or nullptr when it is missing, null, or the map is not a map.
const Json* member(const Json& map, const char* key);

// Text form: empty when absent; numbers in their shortest form (2.0 stays "2.0").
QString text(const Json* value);
// Integer, real truncated toward zero, decimal text with optional sign and surrounding
// white space, boolean as 1/0; nothing otherwise.
std::optional<qint64> lenientInt(const Json* value);
// As lenientInt, without booleans.
std::optional<qint64> amount(const Json* value);
// Integer, real, or a numeric text; nothing otherwise.
std::optional<double> number(const Json* value);
}  // namespace json_readers
