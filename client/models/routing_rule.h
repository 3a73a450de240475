#pragma once
// The user's routing rules: records and their stored JSON form (services/routing_rule_store.h
// keeps them).
#include "models/json_list.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

struct RoutingRule {
    QString type;   // domain, domain_suffix, domain_keyword, ip_cidr, process_name, package_name
    QString value;  // one or more values separated by line feeds or commas
    QString comment;
    QString outbound = QStringLiteral("proxy");  // proxy, direct or block
    bool enabled = true;

    // Lenient: wrong types take the defaults; never fails.
    static RoutingRule fromJson(const nlohmann::ordered_json& map);
    nlohmann::ordered_json toJson() const;

    bool operator==(const RoutingRule&) const = default;
};
