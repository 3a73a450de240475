#pragma once
// One day of the user's traffic as "user/stat/getTrafficLog" gives it.
#include <QString>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

struct TrafficLogRow {
    qint64 recordAt = 0;  // Unix seconds
    // The server rate as the panel writes it ("1.00", 0.5); "1" when it sends none. The
    // amounts are never multiplied by it.
    QString rate;
    qint64 upload = 0;  // bytes
    qint64 download = 0;

    static TrafficLogRow fromJson(const nlohmann::ordered_json& map);
};
