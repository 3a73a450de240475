#pragma once
// Flags in node names. Panels name nodes with flag emoji ("香港 02 🇭🇰"): a pair of regional
// indicator letters that only a colour-emoji font draws, and the Windows font engines cannot
// draw the colour-emoji fonts there are. The names are shown with each flag as a small badge
// of its two letters instead, drawn by the client, so they read the same on every machine.
#include <QObject>
#include <QQuickImageProvider>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace region_flags {

// The image provider's name: "image://regionflag/<two letters>[/dark]".
inline constexpr char kProvider[] = "regionflag";

// The name as styled text for a Text item: escaped, with every flag an inline badge image
// the height of `pixelSize` text. A name without a flag comes back escaped only.
QString styledText(const QString& name, bool dark, int pixelSize);
// The badge of two letters, `size` pixels (an empty size: 48 by 32).
QImage badge(const QString& letters, bool dark, const QSize& size);

}  // namespace region_flags

class RegionFlagProvider : public QQuickImageProvider {
public:
    RegionFlagProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

// What the views call: RegionFlags.styled(name, Theme.dark, font.pixelSize).
class RegionFlags : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString styled(const QString& name, bool dark, int pixelSize) const {
        return region_flags::styledText(name, dark, pixelSize);
    }
};
