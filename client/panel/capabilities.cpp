/*
 * Maps the configured backend name to a family and derives the feature flags from it; a new family
 * needs its name matched and its flags set here.
 */
#include "panel/capabilities.h"

#include "config.h"

#include <QString>

namespace panel {

Capabilities capabilities() {
    const QString name = config::config().value(QStringLiteral("backend_type"), QString());
    Capabilities c;
    // The match is exact and case-sensitive: "xboard" or an empty value keeps the default V2Board,
    // with all four flags false.
    if (name == QLatin1String("XBoard")) c.family = Family::XBoard;
    else if (name == QLatin1String("XiaoV2Board")) c.family = Family::XiaoV2Board;
    c.giftCards = c.family == Family::XBoard || c.family == Family::XiaoV2Board;
    c.deposits = c.family == Family::XiaoV2Board;
    c.autoRenewal = c.family == Family::XiaoV2Board;
    c.userReplyIsZero = c.family == Family::XBoard;
    return c;
}

}  // namespace panel
