#pragma once
// A single-colour icon drawn from the module's SVG files (components/icons/<name>.svg; PNG
// renderings of them where Qt Svg is not built), tinted with one colour.
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AppIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY changed)

public:
    explicit AppIcon(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QString name() const { return m_name; }
    void setName(const QString& name);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal size() const { return m_size; }
    void setSize(qreal size);

    // The resource of an icon name.
    static QString pathOf(const QString& name);
    // The icon of this name drawn at this size in pixels and tinted; null when there is no
    // such icon. Made once and shared by every later call with the same name, size and colour.
    static QImage rendering(const QString& name, QSize pixels, const QColor& color);

signals:
    void changed();

private:
    QString m_name;
    QColor m_color = Qt::black;
    qreal m_size = 24;
};
