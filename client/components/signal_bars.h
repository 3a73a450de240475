#pragma once
// Five bars that turn a node's latency into a signal-strength reading, with a running
// sweep while a measurement is in progress.
#include <QColor>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

namespace signal_bars {

inline constexpr qreal kWidth = 21;
inline constexpr qreal kHeight = 13;

// 0 for no reading, else 5 (fast) down to 1 (1.5 s or slower).
int level(std::optional<int> latencyMs);
// The colour of the lit bars for a level: green, orange, red accent or grey.
QColor levelColor(int level);
// The five bars, left to right, bottom-aligned in the 21 x 13 box.
std::array<QRectF, 5> geometry();
// While loading: the first of the two lit bars at sweep value v (0..1).
int sweepStep(qreal v);
// The colour of each bar: lit bars in the level colour (or primary while loading), the
// others grey at 25 %.
std::array<QColor, 5> barColors(int level, bool loading, qreal sweep, const QColor& primary);

}  // namespace signal_bars

class SignalBarsPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Milliseconds; below 0 means not measured or unreachable.
    Q_PROPERTY(int latency READ latency WRITE setLatency NOTIFY changed)
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY changed)
    // The sweep controller's value (0..1), driven by the view's animation.
    Q_PROPERTY(qreal sweep READ sweep WRITE setSweep NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary WRITE setPrimary NOTIFY changed)

public:
    explicit SignalBarsPainter(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    int latency() const { return m_latency; }
    void setLatency(int v);
    bool loading() const { return m_loading; }
    void setLoading(bool v);
    qreal sweep() const { return m_sweep; }
    void setSweep(qreal v);
    QColor primary() const { return m_primary; }
    void setPrimary(const QColor& c);

signals:
    void changed();

private:
    int m_latency = -1;
    bool m_loading = false;
    qreal m_sweep = 0;
    QColor m_primary;
};
