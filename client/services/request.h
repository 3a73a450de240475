#pragma once
// The panel connection: endpoint discovery, the one panel client, the session token,
// offline mode and the readers every screen uses on panel replies.
#include "config.h"
#include "platform/http_client.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace request {

enum class LoginStatus { loggedIn, loggedOut, unreachable };
// "LoginStatus.loggedIn" and so on.
QString toString(LoginStatus status);

// ---- client and discovery ----

// The current panel client; take it afresh for every call, since activation and offline
// mode replace it. Throws std::runtime_error before the first activation or offline entry.
std::shared_ptr<http::Client> apiClient();
bool apiActivated();
bool isOfflineMode();
std::optional<QString> cachedUserAgent();

// Finds the panel and activates it; the activated base, or nothing when no candidate answered.
QCoro::Task<std::optional<QString>> initApi();
QCoro::Task<QString> buildUserAgent();
QString normalizeUrl(const QString& url);

// ---- session ----

QCoro::Task<std::optional<QString>> getAuthToken();
QCoro::Task<void> saveAuthToken(const QString& token);
QCoro::Task<void> clearAuthToken();
QCoro::Task<LoginStatus> checkLoginStatus();
QCoro::Task<void> logout();
void enterOfflineMode();

// ---- reply readers ----

// The "data" member of a reply body that is a map.
std::optional<nlohmann::ordered_json> extractData(const http::Response& reply);
std::optional<nlohmann::ordered_json> extractData(const nlohmann::ordered_json& body);
// The text to show for a failed panel call; `fallback` names the caller's own action.
QString extractErrorMessage(const std::exception& error, const QString& fallback);
QString extractErrorMessage(std::exception_ptr error, const QString& fallback);

namespace detail {
// The configuration map panel traffic reads: the built-in one unless replaced.
const config::ConfigMap& settings();
}  // namespace detail

}  // namespace request
