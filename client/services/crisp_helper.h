#pragma once
// The support chat's configuration: whether the build names a chat site, and the session
// reset that the expired sign-in awaits.
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class CrispHelper {
public:
    // "crisp_id" of the configuration map when it is a non-empty text; read afresh each time.
    static std::optional<QString> websiteId();
    static bool isEnabled() { return websiteId().has_value(); }
    // The client keeps no chat session of its own, so there is nothing to clear.
    static QCoro::Task<void> reset();
};
