#pragma once
// The panel's notices route. Takes the client that is current when it starts and throws what
// the request throws.
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace panel::notices {

// GET "user/notice/fetch": the notices as the panel sends them.
QCoro::Task<std::optional<nlohmann::ordered_json>> fetch();

}  // namespace panel::notices
