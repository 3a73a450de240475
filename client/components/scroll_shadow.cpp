/*
 * Derives the two edge fades from scroll position and extent, and signals only when one of them
 * flips.
 */
#include "components/scroll_shadow.h"

namespace scroll_shadow {

// With extent 100, offset 99.5 shows only the top fade; extent 0 at offset 0 shows none.
Fades fades(qreal offset, qreal maxExtent) { return Fades{offset > 1, offset < maxExtent - 1}; }

}  // namespace scroll_shadow

void ScrollShadowState::setOffset(qreal v) {
    m_offset = v;
    update();
}

void ScrollShadowState::setMaxExtent(qreal v) {
    m_max = v;
    update();
}

void ScrollShadowState::update() {
    const auto next = scroll_shadow::fades(m_offset, m_max);
    if (next == m_fades) return;
    m_fades = next;
    emit changed();
}
