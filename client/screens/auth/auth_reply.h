#pragma once
// What the three sign-in screens share: the account as it may appear in the log, and a
// failure's text for it.
#include "platform/http_client.h"

#include <QString>

#include <exception>
#include <optional>

namespace auth_reply {

// An account for a log line: its first character, "***" and the domain ("d***@tovra.test").
// The log is what users hand to support, so the address itself never goes there.
QString maskAccount(const QString& email);

// The text of a failure for a log line.
QString errorText(std::exception_ptr error);

}  // namespace auth_reply
