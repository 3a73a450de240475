/*
 * Reads the Windows members of a version map through one helper, so both follow the same rule for
 * absent and malformed values.
 */
#include "models/app_version.h"

#include <nlohmann/json.hpp>
#include <string>

namespace {

QString textMember(const nlohmann::ordered_json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return {};
    // The key goes into the message because callers log only what().
    if (!it->is_string()) throw AppVersion::NotText(std::string(key) + " is not text");
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

AppVersion AppVersion::fromJson(const nlohmann::ordered_json& map) {
    AppVersion v;
    v.windowsVersion = textMember(map, "windows_version");
    v.windowsDownloadUrl = textMember(map, "windows_download_url");
    return v;
}
