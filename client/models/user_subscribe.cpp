/*
 * Reads the subscription from JSON and derives usage, remaining traffic and expiry from it.
 * Counters fall back to 0, whereas the plan id, expiry and reset day stay optional; the expiry
 * methods treat an absent expiry as no end date.
 */
#include "models/user_subscribe.h"

#include "models/json_readers.h"
#include <nlohmann/json.hpp>

using namespace json_readers;

SubscribeData SubscribeData::fromJson(const nlohmann::ordered_json& map) {
    SubscribeData s;
    s.planId = lenientInt(member(map, "plan_id"));
    s.token = text(member(map, "token"));
    s.expiredAt = lenientInt(member(map, "expired_at"));
    s.u = lenientInt(member(map, "u")).value_or(0);
    s.d = lenientInt(member(map, "d")).value_or(0);
    s.transferEnable = lenientInt(member(map, "transfer_enable")).value_or(0);
    s.email = text(member(map, "email"));
    s.uuid = text(member(map, "uuid"));
    if (const Json* plan = member(map, "plan"); plan && plan->is_object()) s.plan = PlanData::fromJson(*plan);
    s.subscribeUrl = text(member(map, "subscribe_url"));
    s.resetDay = lenientInt(member(map, "reset_day"));
    return s;
}

double SubscribeData::usagePercent() const {
    // Without a positive quota the result is 0, which also avoids a division by zero.
    if (transferEnable < 1) return 0.0;
    // The result is a fraction, not 0 to 100: 30 up and 20 down of 200 give 0.25. Converting
    // before adding keeps the sum from overflowing qint64.
    const double used = (static_cast<double>(u) + static_cast<double>(d)) / static_cast<double>(transferEnable);
    return used > 1.0 ? 1.0 : used;
}

bool SubscribeData::isExpired() const { return isExpiredAt(QDateTime::currentDateTime()); }

bool SubscribeData::isExpiredAt(const QDateTime& now) const {
    if (!expiredAt) return false;
    // The comparison is strict, so the exact moment of expiry does not yet count as expired.
    return now > QDateTime::fromSecsSinceEpoch(*expiredAt);
}

qint64 SubscribeData::remainingTraffic() const {
    const qint64 left = transferEnable - u - d;
    // Use beyond the quota reads as 0: 100 - 70 - 50 is -20.
    return left < 0 ? 0 : left;
}

std::optional<QString> SubscribeData::expiredAtFormatted() const {
    if (!expiredAt) return std::nullopt;
    const QDateTime t = QDateTime::fromSecsSinceEpoch(*expiredAt).toLocalTime();
    return QStringLiteral("%1-%2").arg(t.date().year()).arg(t.toString(QStringLiteral("MM-dd HH:mm:ss")));
}
