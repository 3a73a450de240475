#pragma once
// The two panel calls the account pages make over and over: a GET or a POST whose reply's
// "data" is all they read, and the list of records such a "data" holds. Both calls take the
// client that is current when they start and throw a PanelError.
#include <QString>
#include <QUrlQuery>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace panel_reads {

// The reply's "data"; nothing when the body is not a map or has none.
QCoro::Task<std::optional<nlohmann::ordered_json>> getData(QString path, QUrlQuery query = {});
QCoro::Task<std::optional<nlohmann::ordered_json>> postData(QString path, nlohmann::ordered_json body);

// The maps of a data list, each read as a record; none when the data is not a list.
template <typename Record>
std::vector<Record> recordsOf(const std::optional<nlohmann::ordered_json>& data) {
    std::vector<Record> out;
    if (!data || !data->is_array()) return out;
    for (const nlohmann::ordered_json& entry : *data) {
        if (entry.is_object()) out.push_back(Record::fromJson(entry));
    }
    return out;
}

}  // namespace panel_reads
