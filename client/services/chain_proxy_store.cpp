#include "services/chain_proxy_store.h"

#include "models/json_text.h"
#include "services/preferences.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

QList<ChainProxy> parseProxies(const QString& text) {
    QList<ChainProxy> proxies;
    const Json list = json_text::parseOrDiscarded(text.toStdString());
    if (!list.is_array()) return proxies;
    for (const Json& item : list)
        if (item.is_object()) proxies.push_back(ChainProxy::fromJson(item));
    return proxies;
}

}  // namespace

QCoro::Task<QList<ChainProxy>> ChainProxyStore::load() {
    auto& prefs = Preferences::instance();
    const auto stored = prefs.getString(kPreferenceKey);
    if (!stored || stored->isEmpty()) co_return QList<ChainProxy>{};
    if (const auto plain = prefs.getProtected(kPreferenceKey)) co_return parseProxies(*plain);
    // A list written in the clear (a Base64 text never begins with "["); the next save
    // protects it.
    if (stored->trimmed().startsWith(QLatin1Char('['))) co_return parseProxies(*stored);
    co_return QList<ChainProxy>{};
}

QCoro::Task<void> ChainProxyStore::save(QList<ChainProxy> proxies) {
    Json list = Json::array();
    for (const ChainProxy& proxy : proxies) list.push_back(proxy.toJson());
    auto& prefs = Preferences::instance();
    const auto previous = prefs.getString(kPreferenceKey);
    if (!prefs.setProtected(kPreferenceKey, QString::fromStdString(json_text::dump(list))).written()) {
        // The preferences drop a value they cannot protect rather than keep it in the clear;
        // the earlier list (already protected) is put back so that a failed save loses
        // nothing that was stored.
        if (previous) prefs.setString(kPreferenceKey, *previous);
        else prefs.remove(kPreferenceKey);
        throw std::runtime_error("chain proxies could not be stored protected");
    }
    co_return;
}

QCoro::Task<JsonList> ChainProxyStore::loadForConfig() {
    JsonList enabled;
    for (const ChainProxy& proxy : co_await load())
        if (proxy.enabled) enabled.push_back(proxy.toJson());
    co_return enabled;
}
