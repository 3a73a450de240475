/*
 * Paints three soft, drifting blobs over a flat colour and fades them back into that colour
 * towards the bottom. frame() turns drift, mood and colours into plain geometry, and paint() draws
 * it without keeping state. AuroraPainter holds the inputs: a setter emits a change signal, the
 * signal schedules an update, and the next paint eases the mood and builds the frame anew.
 */
#include "components/aurora_background.h"

#include "shell/theme.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace aurora {

bool isActive(bool connected, bool busy) { return connected || busy; }

qreal moodTarget(bool connected, bool busy) { return connected ? 1.0 : busy ? 0.5 : 0.0; }

// The time is in proportion to the distance, so a swing turned round midway keeps its pace: from
// 0.5 to 1 takes half of kMoodFullSwingMs.
int moodDurationMs(qreal from, qreal to) {
    return static_cast<int>(std::lround(kMoodFullSwingMs * std::min<qreal>(1, std::abs(to - from))));
}

qreal curvedMood(qreal value) {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        // The last point is (1, 1) because an easing curve has to end there; the symmetrical
        // handles keep 0.5 at 0.5.
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp<qreal>(value, 0, 1));
}

Frame frame(qreal drift, qreal mood, bool dark, const QColor& background, const QColor& primary, bool connected,
            const QSizeF& size) {
    using app_theme::lerp;
    const QColor green(0x0E, 0xB5, 0x7A);
    const QColor base = lerp(primary, green, connected ? 0.5 : 0.0);
    const QColor tone = lerp(dark ? QColor(0x26, 0x33, 0x4F) : QColor(0x9F, 0xB0, 0xCE), base, mood);
    // One unit of drift is a full turn of a, but the terms scaled by 0.7, 0.8, 0.9 and 1.1 are
    // then mid-turn; the blobs are all back in place together only after 10 units.
    const qreal a = 2 * std::numbers::pi * drift;
    const qreal w = size.width(), h = size.height();
    const qreal k = dark ? 0.55 : 0.18;
    auto blob = [&](qreal x, qreal y, qreal r, QColor color, qreal s) {
        // Mood takes the opacity from half to full: in the dark, the first blob goes from 0.275 at
        // mood 0 to 0.55 at mood 1.
        color.setAlphaF(static_cast<float>(std::clamp<qreal>(s * k * (0.5 + 0.5 * mood), 0, 1)));
        // The radius follows the width alone, so a blob stays round whatever the item's shape.
        return Blob{QPointF(x * w, y * h), r * w, color};
    };
    Frame f;
    f.background = background;
    f.blobs = {
        blob(0.28 + 0.10 * std::sin(a), 0.16 + 0.05 * std::cos(0.8 * a), 0.78, tone, 1.0),
        blob(0.80 + 0.08 * std::cos(0.9 * a), 0.30 + 0.06 * std::sin(1.1 * a), 0.64,
             lerp(tone, dark ? QColor(Qt::white) : primary, 0.16), 0.82),
        blob(0.52 + 0.12 * std::sin(0.7 * a + 1.4), 0.06 + 0.04 * std::cos(a), 0.58,
             lerp(tone, green, connected ? 0.45 : 0.0), 0.82),
    };
    f.additive = dark;
    f.fadeTop = 0.4 * h;
    f.fadeBottom = h;
    return f;
}

void paint(QPainter& painter, const Frame& f, const QSizeF& size, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (radius > 0) {
        QPainterPath panel;
        panel.addRoundedRect(QRectF(QPointF(), size), radius, radius);
        painter.setClipPath(panel);
    }
    painter.fillRect(QRectF(QPointF(), size), f.background);
    painter.setPen(Qt::NoPen);
    painter.setCompositionMode(f.additive ? QPainter::CompositionMode_Plus : QPainter::CompositionMode_SourceOver);
    for (const Blob& b : f.blobs) {
        QRadialGradient g(b.center, b.radius);
        QColor rim = b.color;
        rim.setAlpha(0);
        g.setColorAt(0, b.color);
        g.setColorAt(1, rim);
        painter.setBrush(g);
        painter.drawEllipse(b.center, b.radius, b.radius);
    }
    // Back to normal blending: under Plus the fade would add light instead of covering the blobs.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // At a height of 500 the fade starts at 200, is 86% opaque at 416 and ends as the plain
    // background at 500.
    QLinearGradient fade(QPointF(0, f.fadeTop), QPointF(0, f.fadeBottom));
    QColor c = f.background;
    c.setAlphaF(0);
    fade.setColorAt(0, c);
    c.setAlphaF(0.86f);
    fade.setColorAt(0.72, c);
    c.setAlphaF(1);
    fade.setColorAt(1, c);
    painter.fillRect(QRectF(0, f.fadeTop, size.width(), f.fadeBottom - f.fadeTop), fade);
    painter.restore();
}

}  // namespace aurora

AuroraPainter::AuroraPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &AuroraPainter::frameChanged, this, [this] { update(); });
    connect(this, &AuroraPainter::stateChanged, this, [this] { update(); });
}

void AuroraPainter::paint(QPainter* painter) {
    const QSizeF size(width(), height());
    if (size.isEmpty()) return;
    aurora::paint(
        *painter,
        aurora::frame(m_drift, aurora::curvedMood(m_mood), m_dark, m_background, m_primary, m_connected, size), size,
        m_radius);
}

void AuroraPainter::setRadius(qreal r) {
    if (r == m_radius) return;
    m_radius = r;
    emit frameChanged();
}

void AuroraPainter::setConnected(bool v) {
    if (v == m_connected) return;
    m_connected = v;
    emit stateChanged();
}
// frame() takes no busy flag, so the repaint this causes looks the same until the mood moves.
void AuroraPainter::setBusy(bool v) {
    if (v == m_busy) return;
    m_busy = v;
    emit stateChanged();
}
void AuroraPainter::setDrift(qreal v) {
    if (v == m_drift) return;
    m_drift = v;
    emit frameChanged();
}
void AuroraPainter::setMood(qreal v) {
    if (v == m_mood) return;
    m_mood = v;
    emit frameChanged();
}
void AuroraPainter::setDark(bool v) {
    if (v == m_dark) return;
    m_dark = v;
    emit frameChanged();
}
void AuroraPainter::setBackground(const QColor& c) {
    if (c == m_background) return;
    m_background = c;
    emit frameChanged();
}
void AuroraPainter::setPrimary(const QColor& c) {
    if (c == m_primary) return;
    m_primary = c;
    emit frameChanged();
}
