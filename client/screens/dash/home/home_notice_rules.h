#pragma once
// The list of popup keys the home screen keeps, so that a notice's popup shows once per
// version.
#include <QStringList>

namespace home_notice_rules {

// The seen keys with the new ones after them, the newest 30 kept.
QStringList withSeen(QStringList seen, const QStringList& added);

}  // namespace home_notice_rules
