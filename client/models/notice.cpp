#include "models/notice.h"

#include "models/json_text.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// A text unchanged, a number in decimal, null as empty; anything else in its JSON form.
QString textOf(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return QString();
    return QString::fromStdString(json_text::dump(value));
}

QString memberText(const Json& notice, const char* key) {
    const auto it = notice.find(key);
    return it == notice.end() ? QString() : textOf(*it);
}

bool isShown(const Json& notice) {
    const auto it = notice.find("show");
    if (it == notice.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    // A number equal to 1 (1 or 1.0); a text "1" is not a number.
    return it->is_number() && it->get<double>() == 1.0;
}

QStringList tagsOf(const Json& notice) {
    const auto it = notice.find("tags");
    if (it == notice.end()) return {};
    Json list;
    if (it->is_array()) {
        list = *it;
    } else if (it->is_string() && !it->get_ref<const std::string&>().empty()) {
        // Some panels keep the list as the JSON text the admin page saved.
        list = json_text::parseOrDiscarded(it->get_ref<const std::string&>());
    }
    QStringList tags;
    if (!list.is_array()) return tags;
    for (const Json& item : list) tags << textOf(item).trimmed();
    return tags;
}

QString popupKeyOf(const Json& notice) {
    const auto present = [&](const char* key) {
        const auto it = notice.find(key);
        return it != notice.end() && !it->is_null();
    };
    // An edited notice is a new version: its popup shows again.
    const QString version = present("updated_at")   ? memberText(notice, "updated_at")
                            : present("created_at") ? memberText(notice, "created_at")
                                                    : QString();
    return memberText(notice, "id") + QLatin1Char(':') + version;
}

}  // namespace

NoticeRecord NoticeRecord::fromJson(const Json& map) {
    NoticeRecord n;
    if (!map.is_object()) return n;
    n.title = memberText(map, "title").trimmed();
    n.content = memberText(map, "content").trimmed();
    n.shown = isShown(map);
    n.tags = tagsOf(map);
    n.popupKey = popupKeyOf(map);
    return n;
}
