/*
 * Reads the chat site's identifier from the configuration, where a missing and an empty entry both
 * mean none.
 */
#include "services/crisp_helper.h"

#include "config.h"

std::optional<QString> CrispHelper::websiteId() {
    auto id = config::config().value(QStringLiteral("crisp_id"));
    if (!id || id->isEmpty()) return std::nullopt;
    return id;
}

QCoro::Task<void> CrispHelper::reset() {
    (void)websiteId();
    co_return;
}
