#pragma once
// The build's white-label settings and the panel's public settings.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace config {

// Read-only map of the build's settings, in their stored order.
class ConfigMap {
public:
    explicit ConfigMap(std::vector<std::pair<QString, QString>> entries);

    // Nothing when the build holds no such key; readers then apply their own default.
    std::optional<QString> value(const QString& key) const;
    QString value(const QString& key, const QString& fallback) const;
    bool contains(const QString& key) const { return value(key).has_value(); }
    // A flag is on only for the exact text "true".
    bool flag(const QString& key) const { return value(key) == QStringLiteral("true"); }
    const std::vector<std::pair<QString, QString>>& entries() const { return m_entries; }

private:
    std::vector<std::pair<QString, QString>> m_entries;
};

// Built on the first read from the generated table.
const ConfigMap& config();
// The generated table alone, whatever overrides are in place.
const ConfigMap& builtConfig();

// The panel's public settings of the latest winning probe; grows for the whole run.
const nlohmann::ordered_json& remoteConfig();
void updateRemoteConfig(const nlohmann::ordered_json& map);

// Reverses the build's obfuscation; any value it cannot reverse comes back unchanged.
QString deobfuscate(const QString& stored);

namespace detail {
// Exposed for tests: the same routine under an explicit table.
QString deobfuscateWith(const QString& stored, const unsigned char table[16]);
// Exposed for tests: the map as it is built from a list of stored entries.
ConfigMap buildMap(const std::vector<std::pair<QString, QString>>& stored, const unsigned char table[16]);
void resetRemoteConfig();
// Values laid over the generated table for every reader of config(); screenshots and
// tests use it to show a build with other settings. An empty list removes the overrides.
void setConfigOverrides(std::vector<std::pair<QString, QString>> values);
}  // namespace detail

}  // namespace config
