/*
 * Reads the account from JSON, keeping absent or null members apart from real values and throwing
 * on a wrong type.
 */
#include "models/user_info.h"

#include <nlohmann/json.hpp>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

// Null counts as absent, but a number sent as text throws, with the key named in the message.
std::optional<qint64> wholeNumber(const Json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    // Cuts toward zero: 12.9 gives 12 and -12.9 gives -12.
    if (it->is_number_float()) return static_cast<qint64>(std::trunc(it->get<double>()));
    throw std::runtime_error(std::string("\"") + key + "\" is not a number");
}

}  // namespace

UserInfo UserInfo::fromJson(const Json& map) {
    UserInfo u;
    const auto email = map.find("email");
    if (email != map.end() && !email->is_null()) {
        if (!email->is_string()) throw std::runtime_error("\"email\" is not text");
        u.email = QString::fromStdString(email->get<std::string>());
    }
    u.balance = wholeNumber(map, "balance");
    u.autoRenewal = wholeNumber(map, "auto_renewal");
    return u;
}
