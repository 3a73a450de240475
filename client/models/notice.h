#pragma once
// A notice as "user/notice/fetch" lists it: what the home screen shows of it, whether it is
// published, its tags and the key its popup is remembered by.
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

struct NoticeRecord {
    // Text members in their text form (a number in decimal, null as empty), trimmed.
    QString title;
    QString content;
    // "show" is the number 1 or the boolean true; a text "1" is not.
    bool shown = false;
    // Each item as text, trimmed; none for anything but a list or a text holding one.
    QStringList tags;
    // "<id>:<updated_at>", else "<id>:<created_at>", else "<id>:".
    QString popupKey;

    static NoticeRecord fromJson(const nlohmann::ordered_json& map);
    bool operator==(const NoticeRecord&) const = default;
};
