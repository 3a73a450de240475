/*
 * Keeps the routing rules as one JSON array of objects under a single preference key. Reading goes
 * from the stored text through parseRules to a list of rules, and loadForConfig builds on load, so
 * it sees what a load gives. Saving replaces the whole array and puts the earlier value back
 * before it throws.
 */
#include "services/routing_rule_store.h"

#include "models/json_text.h"
#include "services/preferences.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

QList<RoutingRule> parseRules(const QString& text) {
    QList<RoutingRule> rules;
    const Json list = json_text::parseOrDiscarded(text.toStdString());
    if (!list.is_array()) return rules;
    // Elements that are not objects are skipped, so [{…}, 5, {…}] gives two rules.
    for (const Json& item : list)
        if (item.is_object()) rules.push_back(RoutingRule::fromJson(item));
    return rules;
}

}  // namespace

QCoro::Task<QList<RoutingRule>> RoutingRuleStore::load() {
    const auto stored = Preferences::instance().getString(kPreferenceKey);
    if (!stored || stored->isEmpty()) co_return QList<RoutingRule>{};
    co_return parseRules(*stored);
}

QCoro::Task<void> RoutingRuleStore::save(QList<RoutingRule> rules) {
    Json list = Json::array();
    for (const RoutingRule& rule : rules) list.push_back(rule.toJson());
    auto& prefs = Preferences::instance();
    // Has to be read before setString, or there would be no earlier value to restore.
    const auto previous = prefs.getString(kPreferenceKey);
    if (!prefs.setString(kPreferenceKey, QString::fromStdString(json_text::dump(list))).written()) {
        // The file still holds the earlier list; the next load must show that one, not the
        // list that never reached the disk.
        if (previous) prefs.setString(kPreferenceKey, *previous);
        else prefs.remove(kPreferenceKey);
        throw std::runtime_error("routing rules could not be written");
    }
    co_return;
}

QCoro::Task<JsonList> RoutingRuleStore::loadForConfig() {
    JsonList enabled;
    // Of three rules with the second disabled, the first and third are returned.
    for (const RoutingRule& rule : co_await load())
        if (rule.enabled) enabled.push_back(rule.toJson());
    co_return enabled;
}
