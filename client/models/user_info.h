#pragma once
// The account as "user/info" gives it: what the settings page shows of it.
#include <QString>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>

struct UserInfo {
    std::optional<QString> email;
    std::optional<qint64> balance;      // fen
    std::optional<qint64> autoRenewal;  // 1 on

    // Absent or null members stay absent; numbers are cut to their whole part. Throws when a
    // member is there with another type (an e-mail that is no text, a balance that is no number).
    static UserInfo fromJson(const nlohmann::ordered_json& map);
};
