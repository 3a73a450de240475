#include "components/app_icon.h"

#include "components/image_assets.h"

#include <QFile>
#include <QHash>
#include <QMutex>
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

namespace {

// The renderings made, by name, pixel size and colour: a page shown again (each show makes
// the scene graph anew) and the many rows with the same icon draw a finished picture
// instead of reading and drawing the file again. They are small (an icon's pixels) and few
// (the icons the pages use, in the theme's colours); the count is bounded all the same.
constexpr qsizetype kMaxRenderings = 512;

QImage render(const QString& name, QSize pixels, const QColor& color) {
#if defined(TOVRA_RASTER_IMAGES)
    const QImage picture(AppIcon::pathOf(name));
    if (picture.isNull()) return {};
#else
    QSvgRenderer svg(AppIcon::pathOf(name));
    if (!svg.isValid()) return {};
#endif
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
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
    p.fillRect(image.rect(), color);
    p.end();
    // A painted image keeps the paint engine it was drawn with (its rasterizer and the
    // buffers its last paths used, several times the pixels of an icon) for as long as it
    // lives; the cache keeps only the pixels.
    return image.copy();
}

}  // namespace

QImage AppIcon::rendering(const QString& name, QSize pixels, const QColor& color) {
    if (name.isEmpty() || pixels.isEmpty()) return {};
    // Painted on the render thread of whichever window shows the icon.
    static QMutex mutex;
    static QHash<QString, QImage> made;
    const QString key =
        QStringLiteral("%1/%2x%3/%4").arg(name).arg(pixels.width()).arg(pixels.height()).arg(color.rgba());
    {
        const QMutexLocker lock(&mutex);
        const auto found = made.constFind(key);
        if (found != made.constEnd()) return *found;
    }
    QImage image = render(name, pixels, color);
    const QMutexLocker lock(&mutex);
    if (made.size() >= kMaxRenderings) made.clear();
    made.insert(key, image);
    return image;
}

void AppIcon::paint(QPainter* painter) {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage image = rendering(m_name, (QSizeF(width(), height()) * dpr).toSize(), m_color);
    if (image.isNull()) return;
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
