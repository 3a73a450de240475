#pragma once
// Which arrangement the home screen uses for its size, and the scale its cards take.
#include <QtGlobal>

namespace home_layouts {

enum class Kind { portrait, landscapeTablet, landscapePhone };

// The shortest side over 400, kept within 1.0 .. 1.15.
qreal scaleFor(qreal width, qreal height);
// Landscape when wider than high; a landscape screen whose shortest side is 600 or more is a
// tablet.
Kind kindFor(qreal width, qreal height);

}  // namespace home_layouts
