/*
 * Serves two sets of settings: the build's own, decoded once from the generated table, and the
 * panel's, merged in at run time. config() returns the built map unless overrides are set; then it
 * returns a separate map made of the built entries with the overrides laid over them. The stores
 * are function-local statics, created on first use.
 */
#include "config.h"

#include "config_table.h"

#include <QByteArray>
#include <QStringDecoder>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace config {

namespace {

const std::array<QLatin1StringView, 7> kObfuscatedKeys = {
    QLatin1StringView("dns_api_list"), QLatin1StringView("oss_api_list"), QLatin1StringView("fallback_api"),
    QLatin1StringView("crisp_id"),     QLatin1StringView("api_secret"),   QLatin1StringView("update_url"),
    QLatin1StringView("website_url")};

// Only values under these keys are decoded; under another key a leading ~ is ordinary text.
bool isObfuscatedKey(const QString& key) {
    return std::any_of(kObfuscatedKeys.begin(), kObfuscatedKeys.end(), [&](QLatin1StringView k) { return key == k; });
}

nlohmann::ordered_json& remoteStore() {
    static nlohmann::ordered_json store = nlohmann::ordered_json::object();
    return store;
}

}  // namespace

ConfigMap::ConfigMap(std::vector<std::pair<QString, QString>> entries) : m_entries(std::move(entries)) {}

// The first match wins, so a later duplicate of a key is reached only through entries().
std::optional<QString> ConfigMap::value(const QString& key) const {
    for (const auto& [k, v] : m_entries) {
        if (k == key) return v;
    }
    return std::nullopt;
}

QString ConfigMap::value(const QString& key, const QString& fallback) const { return value(key).value_or(fallback); }

namespace {
std::optional<ConfigMap>& overrideMap() {
    static std::optional<ConfigMap> map;
    return map;
}
}  // namespace

namespace detail {

QString deobfuscateWith(const QString& stored, const unsigned char table[16]) {
    if (!stored.startsWith(QLatin1Char('~'))) return stored;
    const QByteArray b64 = stored.mid(1).toLatin1();
    // Strict decoding: a value that is not clean Base64 is kept as stored.
    auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    // Latin-1 and UTF-8 bytes agree only for pure ASCII, so this turns away text with any other
    // character, including those that toLatin1() could not represent.
    if (!decoded || stored.mid(1).toLatin1() != stored.mid(1).toUtf8()) return stored;
    QByteArray bytes = decoded.decoded;
    // XOR undoes itself, and the 16-byte table repeats: byte 15 uses entry 15, byte 16 entry 0
    // again.
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ table[i % 16]);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) return stored;
    return text;
}

ConfigMap buildMap(const std::vector<std::pair<QString, QString>>& stored, const unsigned char table[16]) {
    std::vector<std::pair<QString, QString>> out;
    out.reserve(stored.size());
    for (const auto& [key, value] : stored) {
        out.emplace_back(key, isObfuscatedKey(key) ? deobfuscateWith(value, table) : value);
    }
    return ConfigMap(std::move(out));
}

void resetRemoteConfig() { remoteStore() = nlohmann::ordered_json::object(); }

void setConfigOverrides(std::vector<std::pair<QString, QString>> values) {
    if (values.empty()) {
        overrideMap().reset();
        return;
    }
    // Starting from the built map, not from config(), makes each call replace earlier overrides
    // instead of adding to them. The values are taken as plain text, without decoding.
    std::vector<std::pair<QString, QString>> entries = builtConfig().entries();
    for (auto& [key, value] : values) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
        if (it != entries.end()) it->second = value;
        else entries.emplace_back(key, value);
    }
    // This destroys the previous override map, so references that config() gave to it end here.
    overrideMap().emplace(std::move(entries));
}

}  // namespace detail

QString deobfuscate(const QString& stored) { return detail::deobfuscateWith(stored, detail::kObfuscationTable); }

const ConfigMap& config() {
    if (const auto& o = overrideMap()) return *o;
    return builtConfig();
}

const ConfigMap& builtConfig() {
    // Built on the first call and never changed afterwards, so the returned reference can be kept.
    static const ConfigMap map = [] {
        std::vector<std::pair<QString, QString>> stored;
        for (const auto& e : detail::storedEntries()) {
            stored.emplace_back(QString::fromUtf8(e.key), QString::fromUtf8(e.value));
        }
        return detail::buildMap(stored, detail::kObfuscationTable);
    }();
    return map;
}

const nlohmann::ordered_json& remoteConfig() { return remoteStore(); }

void updateRemoteConfig(const nlohmann::ordered_json& map) {
    // An empty or non-object reply leaves the earlier settings in place.
    if (!map.is_object() || map.empty()) return;
    // Merges by top-level key: a new value replaces the old one whole, nested objects included,
    // and keys absent from this map stay.
    for (const auto& [key, value] : map.items()) remoteStore()[key] = value;
}

}  // namespace config
