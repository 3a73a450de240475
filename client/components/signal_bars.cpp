/*
 * Draws a latency as five bars. The free functions hold the mapping from milliseconds to level,
 * colours and rectangles; the painter item keeps the inputs and combines them in paint(). A setter
 * that changes a value emits changed(), which the constructor ties to a repaint.
 */
#include "components/signal_bars.h"

#include <QPainter>

#include <cmath>

namespace signal_bars {

int level(std::optional<int> latencyMs) {
    if (!latencyMs) return 0;
    const int ms = *latencyMs;
    if (ms < 200) return 5;
    if (ms < 500) return 4;
    if (ms < 1000) return 3;
    if (ms < 1500) return 2;
    return 1;
}

QColor levelColor(int level) {
    if (level >= 4) return QColor(0x4C, 0xAF, 0x50);
    if (level >= 2) return QColor(0xFF, 0x98, 0x00);
    if (level == 1) return QColor(0xFF, 0x52, 0x52);
    return QColor(0x9E, 0x9E, 0x9E);
}

std::array<QRectF, 5> geometry() {
    static constexpr qreal heights[5] = {5, 7, 9, 11, 13};
    std::array<QRectF, 5> bars;
    // Bars are 3 wide with gaps of 1.5, so the last starts at 18 and ends at 21, the box's width;
    // the y value puts every bar's foot at 13.
    for (int i = 0; i < 5; ++i) bars[i] = QRectF(i * (3 + 1.5), kHeight - heights[i], 3, heights[i]);
    return bars;
}

// The remainder wraps a sweep of 1 back to bar 0; 0.5 gives floor(2.5), bar 2.
int sweepStep(qreal v) { return static_cast<int>(std::floor(5 * v)) % 5; }

std::array<QColor, 5> barColors(int level, bool loading, qreal sweep, const QColor& primary) {
    QColor dim(0x9E, 0x9E, 0x9E);
    dim.setAlphaF(0.25f);
    std::array<QColor, 5> colors;
    colors.fill(dim);
    if (loading) {
        const int step = sweepStep(sweep);
        colors[step] = primary;
        // The second bar wraps as well: step 4 lights bars 4 and 0.
        colors[(step + 1) % 5] = primary;
    } else {
        // The lit bars share one colour: level 3 gives three orange ones, level 0 lights none.
        for (int i = 0; i < level && i < 5; ++i) colors[i] = levelColor(level);
    }
    return colors;
}

}  // namespace signal_bars

SignalBarsPainter::SignalBarsPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitSize(signal_bars::kWidth, signal_bars::kHeight);
    setAntialiasing(true);
    connect(this, &SignalBarsPainter::changed, this, [this] { update(); });
}

void SignalBarsPainter::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const auto bars = signal_bars::geometry();
    // A negative latency becomes no reading here, since level() would rate it as the fastest.
    const auto colors =
        signal_bars::barColors(signal_bars::level(m_latency < 0 ? std::nullopt : std::optional<int>(m_latency)),
                               m_loading, m_sweep, m_primary);
    for (size_t i = 0; i < bars.size(); ++i) {
        painter->setBrush(colors[i]);
        painter->drawRoundedRect(bars[i], 1, 1);
    }
}

void SignalBarsPainter::setLatency(int v) {
    if (v == m_latency) return;
    m_latency = v;
    emit changed();
}

void SignalBarsPainter::setLoading(bool v) {
    if (v == m_loading) return;
    m_loading = v;
    emit changed();
}

void SignalBarsPainter::setSweep(qreal v) {
    if (v == m_sweep) return;
    m_sweep = v;
    emit changed();
}

void SignalBarsPainter::setPrimary(const QColor& c) {
    if (c == m_primary) return;
    m_primary = c;
    emit changed();
}
