#pragma once
// The user's subscription as "user/getSubscribe" (and the offline cache) gives it.
#include "models/plan.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

struct SubscribeData {
    std::optional<qint64> planId;
    QString token;
    std::optional<qint64> expiredAt;  // Unix seconds; nothing means no expiry
    qint64 u = 0;
    qint64 d = 0;
    qint64 transferEnable = 0;
    QString email;
    QString uuid;
    std::optional<PlanData> plan;
    QString subscribeUrl;
    std::optional<qint64> resetDay;

    static SubscribeData fromJson(const nlohmann::ordered_json& map);

    // Used share of the quota, 0 to 1; 0 without a quota.
    double usagePercent() const;
    // Whether now is past the expiry (an expiry of 0 is expired).
    bool isExpired() const;
    bool isExpiredAt(const QDateTime& now) const;
    qint64 remainingTraffic() const;
    // Local time as 2026-01-05 09:07:03 (year not padded).
    std::optional<QString> expiredAtFormatted() const;
};
