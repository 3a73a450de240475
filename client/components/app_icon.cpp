#include "components/app_icon.h"

#include "components/image_assets.h"

#include <QFile>
#include <QPainter>
#include <QQuickWindow>
#if !defined(TOVRA_RASTER_IMAGES)
#include <QSvgRenderer>
#endif

AppIcon::AppIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitSize(m_size, m_size);
    setAntialiasing(true);
    connect(this, &AppIcon::changed, this, [this] { update(); });
}

QString AppIcon::pathOf(const QString& name) {
    return QStringLiteral(":/qt/qml/Tovra/components/icons/%1" TOVRA_IMAGE_SUFFIX).arg(name);
}

void AppIcon::paint(QPainter* painter) {
    if (m_name.isEmpty()) return;
#if defined(TOVRA_RASTER_IMAGES)
    const QImage picture(pathOf(m_name));
    if (picture.isNull()) return;
#else
    QSvgRenderer svg(pathOf(m_name));
    if (!svg.isValid()) return;
#endif
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (QSizeF(width(), height()) * dpr).toSize();
    if (pixels.isEmpty()) return;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
#if defined(TOVRA_RASTER_IMAGES)
        // Scaled down from the larger rendering with area averaging, which keeps thin strokes.
        p.drawImage(QPointF(), picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
#else
        svg.render(&p, QRectF(QPointF(), QSizeF(pixels)));
#endif
        // Keep the shape, take the colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), m_color);
    }
    image.setDevicePixelRatio(dpr);
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}

void AppIcon::setName(const QString& name) {
    if (name == m_name) return;
    m_name = name;
    emit changed();
}

void AppIcon::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    emit changed();
}

void AppIcon::setSize(qreal size) {
    if (size == m_size) return;
    m_size = size;
    setImplicitSize(size, size);
    emit changed();
}
