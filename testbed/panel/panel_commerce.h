#pragma once
// Rules that the commerce paths share: a coupon's checks (also run when an order uses one)
// and a coupon's row as the flavour writes it.
#include "panel/panel_simulator.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace testbed {

// The panel's refusal of a coupon for this user, plan and period; nothing when it may be used.
std::optional<QString> couponRefusal(const PanelContext& ctx, const PanelUser& user, const PanelCoupon* coupon,
                                     std::optional<int> planId, const std::optional<QString>& period);
nlohmann::ordered_json couponRow(const PanelCoupon& coupon, bool xboard);

}  // namespace testbed
