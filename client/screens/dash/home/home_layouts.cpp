/*
 * Turns the page's size into a card scale and an arrangement, keeping no state.
 */
#include "screens/dash/home/home_layouts.h"

#include <algorithm>

namespace home_layouts {

// A shortest side of 440 gives 1.1.
qreal scaleFor(qreal width, qreal height) { return std::clamp(std::min(width, height) / 400.0, 1.0, 1.15); }

Kind kindFor(qreal width, qreal height) {
    if (width <= height) return Kind::portrait;
    return std::min(width, height) >= 600 ? Kind::landscapeTablet : Kind::landscapePhone;
}

}  // namespace home_layouts
