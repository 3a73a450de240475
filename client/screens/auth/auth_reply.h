#pragma once
// What the three sign-in screens share: the credential read from a sign-in reply, and the
// account as it may appear in the log.
#include "platform/http_client.h"

#include <QString>

#include <exception>
#include <optional>

namespace auth_reply {

// The sign-in credential of a login or register reply: its data map's "auth_data", else its
// "token", exactly as the panel sent it. Nothing when the data is no map or the value is
// missing, empty or not a text.
std::optional<QString> token(const http::Response& reply);

// An account for a log line: its first character, "***" and the domain ("d***@tovra.test").
// The log is what users hand to support, so the address itself never goes there.
QString maskAccount(const QString& email);

// The text of a failure for a log line.
QString errorText(std::exception_ptr error);

}  // namespace auth_reply
