/*
 * Declares a Qt Quick item that draws a progress ring, and the plain geometry it draws from. The
 * ring function needs no item or painter, so the numbers can be worked out apart from the drawing.
 * The item holds the progress, two colours and stroke width, and its properties share one change
 * signal.
 */
#pragma once
// The ring that shows the used share of the traffic quota.
#include <QColor>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace circular_progress {

struct Ring {
    QPointF center;
    qreal radius = 0;
    qreal startDegrees = -90;  // 12 o'clock
    // Kept positive here and negated when drawn, since Qt's positive angles run the other way. A
    // progress of 0.25 gives 90, which is passed to Qt as -1440 sixteenths.
    qreal sweepDegrees = 0;    // clockwise
    bool drawArc = false;      // nothing but the track at 0
};

Ring ring(const QSizeF& canvas, qreal strokeWidth, qreal progress);

}  // namespace circular_progress

class CircularProgressPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY changed)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY changed)

public:
    explicit CircularProgressPainter(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    qreal progress() const { return m_progress; }
    void setProgress(qreal v);
    QColor color() const { return m_color; }
    void setColor(const QColor& c);
    QColor trackColor() const { return m_track; }
    void setTrackColor(const QColor& c);
    qreal strokeWidth() const { return m_stroke; }
    void setStrokeWidth(qreal v);

signals:
    void changed();

private:
    // Stored as given, even outside 0..1; only the computed sweep is clamped.
    qreal m_progress = 0;
    QColor m_color;
    QColor m_track;
    qreal m_stroke = 8;
};
