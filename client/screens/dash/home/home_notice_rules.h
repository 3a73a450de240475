#pragma once
// How a notice map from the panel is read: its text members, whether it is shown, its tags
// (a list, or a text holding a JSON list), its popup key, and the list of popup keys kept.
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace home_notice_rules {

// A text unchanged, a number in decimal, null as empty.
QString textOf(const nlohmann::ordered_json& value);
// "show" is the number 1 or the boolean true.
bool isShown(const nlohmann::ordered_json& notice);
// Each item as text, trimmed; no tags for anything but a list or a text holding one.
QStringList tagsOf(const nlohmann::ordered_json& notice);
// "<id>:<updated_at>", else "<id>:<created_at>", else "<id>:".
QString popupKey(const nlohmann::ordered_json& notice);
// The seen keys with the new ones after them, the newest 30 kept.
QStringList withSeen(QStringList seen, const QStringList& added);

}  // namespace home_notice_rules
