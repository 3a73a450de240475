#pragma once
// The version information "client/app/getVersion" or a custom update address gives: what the
// Windows client reads of it.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>

struct AppVersion {
    // Empty when missing or null.
    QString windowsVersion;
    QString windowsDownloadUrl;

    // A member of another type than text is no fault of the source but of the check, which
    // reports it as such: it is thrown as its own kind, past the sources' own handling.
    struct NotText : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // Throws NotText for the first of the two members, in that order, that is there but no text.
    static AppVersion fromJson(const nlohmann::ordered_json& map);
};
