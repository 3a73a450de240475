#pragma once
// A payment method and its handling fee.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

struct PaymentData {
    qint64 id = 0;
    QString name;
    std::optional<double> handlingFeeFixed;    // fen
    std::optional<double> handlingFeePercent;  // percent

    // Throws std::runtime_error when "id" is not an integer or "icon" not a text.
    static PaymentData fromJson(const nlohmann::ordered_json& map);

    // The fee alone, in fen, halves away from zero; callers add it to the amount.
    qint64 totalFee(qint64 amountFen) const;
};
