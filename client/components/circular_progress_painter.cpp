/*
 * Turns a progress value into ring geometry and paints it in two passes with one pen: a full track
 * circle, then the coloured arc over it. The geometry is computed afresh for each paint from the
 * item's current size. A setter that sees a new value emits changed, which the constructor ties to
 * a repaint.
 */
#include "components/circular_progress_painter.h"

#include <QPainter>

#include <algorithm>

namespace circular_progress {

Ring ring(const QSizeF& canvas, qreal strokeWidth, qreal progress) {
    Ring r;
    r.center = QPointF(canvas.width() / 2, canvas.height() / 2);
    // Half the stroke lies outside the path, so the radius shrinks by that much to keep it within
    // the width: width 100 and stroke 8 give 46. A stroke wider than the canvas gives 0, not a
    // negative radius.
    r.radius = std::max<qreal>(0, (canvas.width() - strokeWidth) / 2);
    r.drawArc = progress > 0;
    r.sweepDegrees = std::clamp<qreal>(progress, 0, 1) * 360;
    return r;
}

}  // namespace circular_progress

CircularProgressPainter::CircularProgressPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &CircularProgressPainter::changed, this, [this] { update(); });
}

void CircularProgressPainter::paint(QPainter* painter) {
    const auto r = circular_progress::ring(QSizeF(width(), height()), m_stroke, m_progress);
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(m_track, m_stroke, Qt::SolidLine, Qt::RoundCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QRectF box(r.center.x() - r.radius, r.center.y() - r.radius, 2 * r.radius, 2 * r.radius);
    painter->drawEllipse(box);
    if (!r.drawArc) return;
    pen.setColor(m_color);
    // The painter holds its own copy of the pen, so the new colour takes effect only once it is
    // set again.
    painter->setPen(pen);
    // Qt counts angles counter-clockwise from 3 o'clock in 1/16 degree.
    painter->drawArc(box, static_cast<int>(-r.startDegrees * 16), static_cast<int>(-r.sweepDegrees * 16));
}

void CircularProgressPainter::setProgress(qreal v) {
    if (v == m_progress) return;
    m_progress = v;
    emit changed();
}
void CircularProgressPainter::setColor(const QColor& c) {
    if (c == m_color) return;
    m_color = c;
    emit changed();
}
void CircularProgressPainter::setTrackColor(const QColor& c) {
    if (c == m_track) return;
    m_track = c;
    emit changed();
}
void CircularProgressPainter::setStrokeWidth(qreal v) {
    if (v == m_stroke) return;
    m_stroke = v;
    emit changed();
}
