#pragma once
// A plan of the panel (plan list, and inside the subscription). Prices in fen.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

struct PlanData {
    qint64 id = 0;
    QString name;
    QString content;
    qint64 transferEnable = 0;
    qint64 renew = 0;
    std::optional<qint64> monthPrice;
    std::optional<qint64> quarterPrice;
    std::optional<qint64> halfYearPrice;
    std::optional<qint64> yearPrice;
    std::optional<qint64> twoYearPrice;
    std::optional<qint64> threeYearPrice;
    std::optional<qint64> onetimePrice;
    std::optional<qint64> resetPrice;

    // Flat price keys carry fen; the "prices" map, used when a flat key gives nothing,
    // carries yuan. Either is read as the whole fen the panel's order takes for it.
    static PlanData fromJson(const nlohmann::ordered_json& map);
};
