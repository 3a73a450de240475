// Flags in node names: every pair of regional indicators becomes a badge of its two letters,
// wherever it stands; the rest of the name is kept, escaped for styled text.
#include "shell/region_flags.h"
#include "shell/theme.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(RegionFlags, FlagsBecomeLetterBadgesAndTheRestIsKept) {
    const QString hk = QStringLiteral("\U0001F1ED\U0001F1F0");  // 🇭🇰
    const QString us = QStringLiteral("\U0001F1FA\U0001F1F8");  // 🇺🇸
    const QString jp = QStringLiteral("\U0001F1EF\U0001F1F5");  // 🇯🇵
    const QString loneH = QStringLiteral("\U0001F1ED");
    auto badge = [](const char* letters, int w, int h) {
        return QStringLiteral("<img src=\"image://regionflag/%1\" width=\"%2\" height=\"%3\" align=\"middle\">")
            .arg(QLatin1String(letters))
            .arg(w)
            .arg(h);
    };
    const struct {
        QString name;
        QString styled;  // light theme, 14 px text
    } cases[] = {
        {QStringLiteral("香港 02 ") + hk, QStringLiteral("香港 02 ") + badge("HK", 22, 14)},
        {hk + QStringLiteral(" Hong Kong"), badge("HK", 22, 14) + QStringLiteral(" Hong Kong")},
        {us + jp + QStringLiteral(" relay"), badge("US", 22, 14) + badge("JP", 22, 14) + QStringLiteral(" relay")},
        // A lone indicator is no flag; the name's own markup characters stay text.
        {QStringLiteral("A&B <b>") + loneH, QStringLiteral("A&amp;B &lt;b&gt;") + loneH},
        {QStringLiteral("自动选择（推荐）"), QStringLiteral("自动选择（推荐）")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(region_flags::styledText(c.name, false, 14), c.styled);
    }
    EXPECT_EQ(region_flags::styledText(hk, true, 13),
              QStringLiteral("<img src=\"image://regionflag/HK/dark\" width=\"20\" height=\"13\" align=\"middle\">"));
}

TEST(RegionFlags, TheBadgeIsDrawnAtTheAskedSizeInEitherTheme) {
    RegionFlagProvider provider;
    for (const char* id : {"HK", "HK/dark"}) {
        SCOPED_TRACE(id);
        QSize size;
        const QImage image = provider.requestImage(QString::fromLatin1(id), &size, QSize(22, 14));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(size, QSize(22, 14)) << "the size the text's image asks for";
        // A tile: opaque in the middle, with letters of another colour on it.
        const QColor tile = image.pixelColor(3, size.height() / 2);
        EXPECT_EQ(tile.alpha(), 255);
        bool lettered = false;
        for (int x = 0; x < size.width() && !lettered; ++x)
            lettered = app_theme::contrastRatio(image.pixelColor(x, size.height() / 2), tile) > 3;
        EXPECT_TRUE(lettered);
    }
}

}  // namespace
