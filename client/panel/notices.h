#pragma once
// The panel's notices route. Takes the client that is current when it starts and throws a
// PanelError.
#include "models/notice.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace panel::notices {

// GET "user/notice/fetch": the notices the panel lists, the entries that are maps in the
// panel's order, published or not; nothing when the data is not a list.
QCoro::Task<std::optional<std::vector<NoticeRecord>>> fetch();

}  // namespace panel::notices
