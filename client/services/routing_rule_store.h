#pragma once
// The routing rules' preference-backed store: the editors save through it and every core
// start reads it.
#include "models/json_list.h"
#include "models/routing_rule.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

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
