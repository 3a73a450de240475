#include "components/radial_scrim.h"

#include <QPainter>
#include <QRadialGradient>

RadialScrim::RadialScrim(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &RadialScrim::colorChanged, this, [this] { update(); });
}

void RadialScrim::setColor(const QColor& c) {
    if (c == m_color) return;
    m_color = c;
    emit colorChanged();
}

void RadialScrim::paint(QPainter* painter) {
    if (width() <= 0 || height() <= 0) return;
    // A unit circle stretched to the item's oval.
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(width() / 2, height() / 2);
    painter->scale(width() / 2, height() / 2);
    QRadialGradient g(QPointF(0, 0), 1);
    QColor rim = m_color;
    rim.setAlpha(0);
    // Full strength over the core, then an eased fall to nothing, so no edge shows.
    QColor half = m_color;
    half.setAlphaF(m_color.alphaF() * 0.45f);
    g.setColorAt(0, m_color);
    g.setColorAt(radial_scrim::kCore, m_color);
    g.setColorAt((radial_scrim::kCore + 1) / 2, half);
    g.setColorAt(1, rim);
    painter->setPen(Qt::NoPen);
    painter->setBrush(g);
    painter->drawEllipse(QPointF(0, 0), 1, 1);
}
