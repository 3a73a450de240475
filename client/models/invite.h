#pragma once
// What inviting has earned, as the panel's invite routes give it: the codes and figures
// ("user/invite/fetch"), the commission records ("user/invite/details") and the withdrawal
// settings ("user/comm/config"). Amounts in fen.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>

struct InviteOverview {
    QStringList codes;
    // The figures of "stat": invited users, total commission, commission being confirmed,
    // the commission rate and the commission balance.
    QString invited = QStringLiteral("0");  // as the panel writes it
    qint64 totalCommission = 0;
    qint64 confirming = 0;
    QString rate = QStringLiteral("0");  // percent, as the panel writes it
    qint64 balance = 0;

    // Anything that is not a map reads as no codes and no figures.
    static InviteOverview fromJson(const nlohmann::ordered_json& data);
    // The codes to list: a map stands for its "code", anything else for itself; empty texts
    // and "null" are left out.
    static QStringList codeEntries(const nlohmann::ordered_json& codes);
};

struct CommissionRecord {
    qint64 createdAt = 0;  // Unix seconds
    qint64 getAmount = 0;

    static CommissionRecord fromJson(const nlohmann::ordered_json& map);
};

struct CommissionConfig {
    // Closed only when "withdraw_close" is the number 1 (the text "1" is not).
    bool withdrawClosed = false;
    // "withdraw_methods" as texts in order; nothing when it is not a list.
    std::optional<QStringList> withdrawMethods;

    // Anything that is not a map reads as open with no methods.
    static CommissionConfig fromJson(const nlohmann::ordered_json& data);
};
