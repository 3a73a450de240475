#pragma once
// The user's routing rules: records, their stored JSON form and the preference-backed store
// the editors save through and every core start reads.
#include "models/json_list.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

struct RoutingRule {
    QString type;     // domain, domain_suffix, domain_keyword, ip_cidr, process_name, package_name
    QString value;    // one or more values separated by line feeds or commas
    QString comment;
    QString outbound = QStringLiteral("proxy");  // proxy, direct or block
    bool enabled = true;

    // Lenient: wrong types take the defaults; never fails.
    static RoutingRule fromJson(const nlohmann::ordered_json& map);
    nlohmann::ordered_json toJson() const;

    bool operator==(const RoutingRule&) const = default;
};

class RoutingRuleStore {
public:
    static inline const QString kPreferenceKey = QStringLiteral("custom_routing_rules");

    // Never fails: anything unreadable loads as an empty list.
    static QCoro::Task<QList<RoutingRule>> load();
    // Replaces the stored list; throws when it cannot be written, and the earlier list then
    // stays what a load gives.
    static QCoro::Task<void> save(QList<RoutingRule> rules);
    // The enabled rules, in order, in stored form (what the configuration builder reads).
    static QCoro::Task<JsonList> loadForConfig();
};
