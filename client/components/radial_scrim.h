#pragma once
// A soft oval of one colour that fades out toward its rim: laid behind a text that sits on a
// busy backdrop (the home screen's status word over the glow), it brings the backdrop under
// the text toward the page colour without a hard edge.
#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace radial_scrim {

// The inner share of the oval (in each axis) that is covered at full strength; the fade to
// nothing runs from there to the rim.
inline constexpr qreal kCore = 0.5;

}  // namespace radial_scrim

class RadialScrim : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit RadialScrim(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QColor color() const { return m_color; }
    void setColor(const QColor& c);

signals:
    void colorChanged();

private:
    QColor m_color;
};
