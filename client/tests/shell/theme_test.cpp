// The theme: the configured seed and its fallback, the two schemes, the blend between them
// and the non-negative content height.
#include "shell/theme.h"

#include <gtest/gtest.h>

namespace {

// An input counts only if, after trimming spaces and at most one leading #, exactly six hex digits
// of either case remain. Anything else gives 0xFF22B83D, including forms QColor itself would
// parse: #FFF, the eight-digit #A8D5BA00 and the name red.
TEST(ThemeSeed, ConfiguredColourOrTheDefault) {
    struct Case {
        const char* configured;
        QRgb expected;
    } cases[] = {
        {"#A8D5BA", 0xFFA8D5BA}, {"A8D5BA", 0xFFA8D5BA},   {"#a8d5ba", 0xFFA8D5BA}, {" #A8D5BA ", 0xFFA8D5BA},
        {"#22B83D", 0xFF22B83D}, {"", 0xFF22B83D},         {"#FFF", 0xFF22B83D},    {"#A8D5BA00", 0xFF22B83D},
        {"#GG0000", 0xFF22B83D}, {"##A8D5BA", 0xFF22B83D}, {"red", 0xFF22B83D},
    };
    for (const auto& c : cases) {
        // Comparing rgba() checks the alpha too, so a seed must come out fully opaque.
        EXPECT_EQ(app_theme::seedColor(QString::fromLatin1(c.configured)).rgba(), c.expected) << c.configured;
    }
}

TEST(ThemeScheme, LightAndDarkFromOneSeed) {
    const QColor seed(0xA8, 0xD5, 0xBA);
    const auto light = app_theme::generateScheme(seed, false);
    const auto dark = app_theme::generateScheme(seed, true);
    EXPECT_EQ(light.background.rgba(), 0xFFF2F2F7);
    EXPECT_EQ(dark.background.rgba(), 0xFF121212);
    // The seed's hue, dark enough to carry white text on light, light enough on dark.
    EXPECT_NEAR(light.primary.hslHue(), seed.hslHue(), 2);
    // The seed's hue is 120 + 60 * (186 - 168) / 45 = 144 degrees; the tolerance of 2 leaves room
    // for rounding to whole degrees.
    EXPECT_NEAR(dark.primary.hslHue(), seed.hslHue(), 2);
    // Lightness runs from 0 to 255, so 128 is the middle. The seed sits near 190 and has to be
    // darkened here.
    EXPECT_LT(light.primary.lightness(), 128);
    EXPECT_GT(dark.primary.lightness(), 128);
    EXPECT_LT(light.onSurface.lightness(), light.background.lightness());
    EXPECT_GT(dark.onSurface.lightness(), dark.background.lightness());
    // A grey seed has no hue and still gives a scheme.
    EXPECT_TRUE(app_theme::generateScheme(QColor(0x80, 0x80, 0x80), false).primary.isValid());
}

TEST(ThemeScheme, BlendAndAlpha) {
    const auto light = app_theme::generateScheme(QColor(0x22, 0xB8, 0x3D), false);
    const auto dark = app_theme::generateScheme(QColor(0x22, 0xB8, 0x3D), true);
    // Both ends must match exactly, field for field, so a finished blend leaves no rounding
    // residue.
    EXPECT_EQ(app_theme::lerp(light, dark, 0), light);
    EXPECT_EQ(app_theme::lerp(light, dark, 1), dark);
    const QColor mid = app_theme::lerp(QColor(0, 0, 0), QColor(255, 255, 255), 0.5);
    EXPECT_NEAR(mid.red(), 128, 1);
    // Unclamped, t = 2 would extrapolate to (390, 180, 70), with red out of range.
    EXPECT_EQ(app_theme::lerp(QColor(10, 20, 30), QColor(200, 100, 50), 2.0), QColor(200, 100, 50)) << "t is clamped";
    // Alpha is replaced, not multiplied.
    EXPECT_NEAR(app_theme::withAlpha(QColor(0, 0, 0, 128), 0.06).alphaF(), 0.06, 0.005);
}

TEST(ThemeLayout, MinimumContentHeightNeverNegative) {
    EXPECT_EQ(app_theme::minContentHeight(647, 176), 471);
    // 100 - 176 would be -76, which is raised to 0.
    EXPECT_EQ(app_theme::minContentHeight(100, 176), 0);
    EXPECT_EQ(app_theme::minContentHeight(0, 0), 0);
}

TEST(ThemeObject, SwitchesSurfacesWithTheMode) {
    Theme theme;
    theme.setDarkImmediately(false);
    EXPECT_EQ(theme.card(), QColor(Qt::white));
    EXPECT_EQ(theme.sheet(), QColor(Qt::white));
    EXPECT_EQ(theme.cardShadowBlur(), 12);
    // The same object is switched and read at once, with no event loop in between, so its colours
    // may not wait for an animation.
    theme.setDarkImmediately(true);
    EXPECT_TRUE(theme.dark());
    EXPECT_EQ(theme.card().rgba(), 0xFF1B2433);
    EXPECT_EQ(theme.cardBorder().rgba(), 0xFF2A3548);
    EXPECT_EQ(theme.sheet().rgba(), 0xFF1A1A2E);
    EXPECT_NEAR(theme.sheetHandle().alphaF(), 0.15, 0.005);
    EXPECT_EQ(theme.cardShadowBlur(), 16);
    EXPECT_EQ(theme.background().rgba(), 0xFF121212);
}

}  // namespace
