#pragma once
// The panel connection: endpoint discovery, the one panel client, the session token,
// offline mode and the readers every screen uses on panel replies.
#include "config.h"
#include "platform/http_client.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QObject;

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
// Reads the panel's public settings again ("guest/comm/config") into config::remoteConfig,
// for screens whose form follows them; false, with the settings as they were, when the
// panel did not answer with them.
QCoro::Task<bool> refreshPanelSettings();
QCoro::Task<QString> buildUserAgent();
QString normalizeUrl(const QString& url);

// ---- session ----

QCoro::Task<std::optional<QString>> getAuthToken();
// Holds the token, then stores it protected; false when it could not be stored (the session
// then holds for this run only, and says so in the log).
QCoro::Task<bool> saveAuthToken(const QString& token);
// A session is held that could not be stored: the screen that signed in tells the user.
bool sessionOnlyInMemory();
QCoro::Task<void> clearAuthToken();
QCoro::Task<LoginStatus> checkLoginStatus();
QCoro::Task<void> logout();
void enterOfflineMode();

// ---- the session ending under the client ----

// The panel answers every user call with 403 and these words once the session is gone
// (expired, signed out elsewhere, password changed); both families send them untranslated.
inline constexpr const char* kSessionEndedMessage = "未登录或登陆已过期";

// What the client does when the panel has ended the session: sign out and show the login
// screen. `owner` installs it while it lives (the home screen, which has the flow); without
// one such replies reach their callers as any failure does.
using SessionEndHandler = std::function<QCoro::Task<void>()>;
void setSessionEndHandler(QObject* owner, SessionEndHandler handler);
// Runs the handler once for everything that finds the session ended while it runs: a second
// caller waits for the first one's end instead of starting its own. A panel call that gets
// that reply for the session the client holds is held here too, so it fails only once the
// screens that made it are gone, and ends there quietly.
QCoro::Task<void> endSession();
// Whether a reply is the panel saying the session is over.
bool endsSession(const http::Response& reply);

// ---- reply readers ----

// The "data" member of a reply body that is a map.
std::optional<nlohmann::ordered_json> extractData(const http::Response& reply);
std::optional<nlohmann::ordered_json> extractData(const nlohmann::ordered_json& body);
// The panel's own words for a failure in a reply body: the texts of its "errors" map, else
// its "message"; nothing when it gave none.
std::optional<QString> messageFromBody(const nlohmann::ordered_json& body);
// The text to show for a failed panel call; `fallback` names the caller's own action. A
// panel error shows its reason when it has one, else what its HTTP failure shows.
QString extractErrorMessage(const std::exception& error, const QString& fallback);
QString extractErrorMessage(std::exception_ptr error, const QString& fallback);

namespace detail {
// The configuration map panel traffic reads: the built-in one unless replaced.
const config::ConfigMap& settings();
}  // namespace detail

}  // namespace request
