#pragma once
// The two panel calls the commerce pages make over and over: a GET or a POST whose reply's
// "data" is all they read. Both take the client that is current when they start.
#include <QString>
#include <QUrlQuery>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>

namespace panel_reads {

// The reply's "data"; nothing when the body is not a map or has none. Throws what the
// request throws.
QCoro::Task<std::optional<nlohmann::ordered_json>> getData(QString path, QUrlQuery query = {});
QCoro::Task<std::optional<nlohmann::ordered_json>> postData(QString path, nlohmann::ordered_json body);

}  // namespace panel_reads
