#pragma once
// What a redeemed gift card granted, as each panel family's redeem reply tells it.
#include <QString>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>

struct GiftCardGrant {
    // XBoard's reply names its rewards; the older route's names a type and its value.
    bool xboard = false;

    // The older route: 1 balance, 2 duration, 3 traffic, 4 reset, 5 plan; nothing when absent.
    std::optional<qint64> type;
    QString valueText;
    double valueNumber = 0;  // cut to its whole part; 0 when the value is no number

    // XBoard: a plan granted, with its days as the panel writes them; else the rewards above 0.
    std::optional<QString> planDays;
    std::optional<double> balance;  // fen
    std::optional<double> deviceLimit;
    std::optional<double> expireDays;
    std::optional<double> transferEnable;  // bytes
    bool resetPackage = false;

    // The type and value are read from `data` when that is a map, else from the reply's top
    // level (where the fork puts them, beside "data": true). Throws when the type is no number.
    static GiftCardGrant fromOlderRoute(const std::optional<nlohmann::ordered_json>& data,
                                        const nlohmann::ordered_json& body);
    // The "rewards" map of the data; no rewards when it is none.
    static GiftCardGrant fromXBoard(const std::optional<nlohmann::ordered_json>& data);
};
