/*
 * Splits a name into plain text and pairs of regional indicators, and writes each pair as an
 * inline image tag whose address carries its two letters and the theme. When a text item loads
 * that address, the provider reads the letters and theme back out of it and has the badge painted
 * at the requested size. No state is shared: the address is all that links the two halves.
 */
#include "shell/region_flags.h"

#include "shell/theme.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace region_flags {

namespace {

constexpr char32_t kFirst = 0x1F1E6;  // REGIONAL INDICATOR SYMBOL LETTER A
constexpr char32_t kLast = 0x1F1FF;   // ... LETTER Z

bool isIndicator(char32_t c) { return c >= kFirst && c <= kLast; }

// Walks the name's code points, handing each flag's letters or each other run of text on.
template <typename Text, typename Flag>
void walk(const QString& name, Text onText, Flag onFlag) {
    // Indicators lie above 0xFFFF and take two QChars each, so the walk runs on UTF-32, where one
    // element is one code point.
    const std::u32string points = name.toStdU32String();
    std::u32string run;
    for (size_t i = 0; i < points.size(); ++i) {
        // Pairs are taken from the left: of three indicators in a row the first two make a flag
        // and the third stays text, as does a lone one.
        if (isIndicator(points[i]) && i + 1 < points.size() && isIndicator(points[i + 1])) {
            if (!run.empty()) onText(QString::fromStdU32String(run));
            run.clear();
            // The offset in the indicator range is the offset from A: 0x1F1ED is 7 past the first,
            // which gives H.
            const QChar letters[] = {QChar(char16_t(u'A' + (points[i] - kFirst))),
                                     QChar(char16_t(u'A' + (points[i + 1] - kFirst)))};
            onFlag(QString(letters, 2));
            ++i;
        } else {
            run.push_back(points[i]);
        }
    }
    if (!run.empty()) onText(QString::fromStdU32String(run));
}

}  // namespace

// Only the text runs need escaping, since the letters can only be A to Z. A pixelSize of 15 gives
// a 24 by 15 image; anything below 8 gives 12 by 8.
QString styledText(const QString& name, bool dark, int pixelSize) {
    QString out;
    const int height = std::max(8, pixelSize);
    const int width = height * 8 / 5;
    walk(
        name, [&](const QString& text) { out += text.toHtmlEscaped(); },
        [&](const QString& letters) {
            out += QStringLiteral("<img src=\"image://%1/%2%3\" width=\"%4\" height=\"%5\" align=\"middle\">")
                       .arg(QLatin1String(kProvider), letters, dark ? QStringLiteral("/dark") : QString())
                       .arg(width)
                       .arg(height);
        });
    return out;
}

QImage badge(const QString& letters, bool dark, const QSize& size) {
    const QSize s = size.isValid() && !size.isEmpty() ? size : QSize(48, 32);
    QImage image(s, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A tile with a hairline edge, like a small flag on either page colour.
    const QColor fill = dark ? QColor(0x3A, 0x45, 0x58) : QColor(0xE6, 0xE9, 0xEE);
    const QColor ink = app_theme::readable(dark ? QColor(0xE8, 0xEC, 0xF2) : QColor(0x37, 0x41, 0x51), fill);
    // The pen is centred on the path, so the half-pixel inset keeps a one-pixel edge inside the
    // image.
    const QRectF box = QRectF(image.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = s.height() * 0.22;
    p.setPen(QPen(dark ? QColor(0x55, 0x62, 0x78) : QColor(0xC5, 0xCB, 0xD3), std::max<qreal>(1, s.height() / 16.0)));
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
    QFont font(Theme::fontFamilies());
    // A 16-pixel badge gets 11-pixel letters; the floor of 6 keeps the size valid for tiny badges.
    font.setPixelSize(std::max(6, int(s.height() * 0.7)));
    font.setBold(true);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(image.rect(), Qt::AlignCenter, letters);
    return image;
}

}  // namespace region_flags

QImage RegionFlagProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    // "HK/dark" splits into letters and theme; value() yields an empty string for a missing part,
    // so plain "HK" is drawn light.
    const QStringList parts = id.split(u'/');
    const QString letters = parts.value(0).left(2).toUpper();
    const bool dark = parts.value(1) == QLatin1String("dark");
    // A text's inline image is drawn at the size of its pixels: exactly the size it asks for.
    QImage image = region_flags::badge(letters, dark, requestedSize);
    if (size) *size = image.size();
    return image;
}
