// Every text of the screens against what it is drawn on, in both themes, from the theme's own
// colours: body text at 4.5 : 1, large text (the home screen's status word) at 3 : 1. A later
// change of a colour, of the scheme generator or of the backdrop fails here.
#include "components/aurora_background.h"
#include "services/toast.h"
#include "shell/theme.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace {

using app_theme::contrastRatio;
using app_theme::kLargeTextContrast;
using app_theme::kTextContrast;

// Text drawn with alpha shows the surface through it.
qreal contrastOn(const QColor& text, const QColor& background) {
    return contrastRatio(app_theme::over(text, background), background);
}

std::string describe(const QColor& text, const QColor& background) {
    return (text.name(QColor::HexArgb) + " on " + background.name()).toStdString();
}

class ThemeContrast : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { theme.setDarkImmediately(GetParam()); }
    Theme theme;
};

TEST_P(ThemeContrast, TextOnTheSurfacesItIsDrawnOn) {
    using Get = std::function<QColor(const Theme&)>;
    const Get background = &Theme::background, card = &Theme::card, sheet = &Theme::sheet;
    const struct {
        const char* what;
        Get text;
        std::vector<Get> surfaces;
    } pairs[] = {
        {"body text", &Theme::onSurface, {background, card, sheet}},
        {"secondary text", &Theme::onSurfaceVariant, {background, card, sheet}},
        {"labels and hints", &Theme::outline, {background, card, sheet}},
        {"sheet and card titles", &Theme::title, {sheet, card}},
        {"links, prices and the selected tab", &Theme::primary, {background, card, sheet}},
        {"error text", &Theme::error, {background, card, sheet}},
        {"the other tabs", &Theme::tabInactive, {card}},
        {"labels of filled buttons", &Theme::onPrimary, {&Theme::primary}},
        {"labels of destructive buttons", &Theme::onError, {&Theme::error}},
    };
    for (const auto& pair : pairs) {
        for (const Get& surface : pair.surfaces) {
            const QColor text = pair.text(theme), below = surface(theme);
            EXPECT_GE(contrastOn(text, below), kTextContrast) << pair.what << ": " << describe(text, below);
        }
    }
}

TEST_P(ThemeContrast, ToastTextOnItsBox) {
    const bool dark = GetParam();
    for (const ToastType kind : {ToastType::success, ToastType::error, ToastType::info, ToastType::warning}) {
        const ToastStyle& style = toastStyle(kind);
        const QColor text = dark ? style.darkColor : style.color;
        const QColor box = dark ? style.darkBackground : style.background;
        EXPECT_GE(contrastRatio(text, box), kTextContrast)
            << toastTypeName(kind).toStdString() << ": " << describe(text, box);
    }
}

// The fixed status and action colours (the orders' and tickets' states, usage tones, the
// routing actions, the debug log's level letters) go through Theme::readable wherever they
// are text or carry a label.
TEST_P(ThemeContrast, FixedAccentsAsTextAndAsFills) {
    const QColor accents[] = {theme.green(),  theme.orange(),           theme.redAccent(),
                              theme.grey(),   QColor(0x21, 0x96, 0xF3), QColor(0x9C, 0x27, 0xB0),
                              theme.primary()};
    for (const QColor& accent : accents) {
        // As text on the surfaces, and on the light tint of itself that status chips have.
        for (const QColor& below : {theme.card(), theme.background(), theme.sheet()}) {
            EXPECT_GE(contrastRatio(theme.readable(accent, below), below), kTextContrast) << describe(accent, below);
        }
        const QColor tint = app_theme::withAlpha(accent, 0.12);
        EXPECT_GE(contrastRatio(theme.readable(accent, tint), app_theme::over(tint, theme.card())), kTextContrast)
            << "on its own tint: " << describe(accent, theme.card());
        // As the fill under a white label (the routing actions' segments).
        EXPECT_GE(contrastRatio(theme.readable(accent, Qt::white), Qt::white), kTextContrast)
            << describe(Qt::white, accent);
    }
}

// The status word sits over the glow at whatever point of its drift, behind it the scrim's
// full-strength core: in the portrait window somewhere in its upper half, in the panel of
// the wide layouts at the panel's centre.
TEST_P(ThemeContrast, StatusWordOverTheGlow) {
    const struct {
        const char* layout;
        QSize canvas;
        QRectF band;  // where the word can be, as shares of the canvas
    } layouts[] = {
        {"portrait window", QSize(400, 647), QRectF(0.15, 0.10, 0.70, 0.40)},
        {"tablet panel", QSize(530, 460), QRectF(0.25, 0.35, 0.50, 0.30)},
        {"landscape phone panel", QSize(420, 380), QRectF(0.20, 0.35, 0.60, 0.30)},
    };
    for (const auto& l : layouts) {
        for (const bool connected : {true, false}) {
            const QColor word = connected ? theme.heroConnected() : theme.heroNotConnected();
            const QSize canvas = l.canvas;
            qreal worst = 21;
            QColor worstBackdrop;
            for (int step = 0; step < 16; ++step) {
                QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
                QPainter painter(&image);
                aurora::paint(painter,
                              aurora::frame(step / 16.0, connected ? 1.0 : 0.0, theme.dark(), theme.background(),
                                            theme.primary(), connected, canvas),
                              canvas);
                painter.end();
                const QRect band(int(l.band.x() * canvas.width()), int(l.band.y() * canvas.height()),
                                 int(l.band.width() * canvas.width()), int(l.band.height() * canvas.height()));
                for (int y = band.top(); y <= band.bottom(); y += 3) {
                    for (int x = band.left(); x <= band.right(); x += 3) {
                        const qreal ratio =
                            contrastOn(word, app_theme::over(theme.heroScrim(), image.pixelColor(x, y)));
                        if (ratio < worst) {
                            worst = ratio;
                            worstBackdrop = image.pixelColor(x, y);
                        }
                    }
                }
            }
            EXPECT_GE(worst, kLargeTextContrast) << l.layout << (connected ? ", connected: " : ", not connected: ")
                                                 << describe(word, worstBackdrop) << " under the scrim";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothThemes, ThemeContrast, ::testing::Values(false, true),
                         [](const auto& testCase) { return testCase.param ? "Dark" : "Light"; });

// The generator shifts a seed's colours only as far as contrast needs: seeds of every kind of
// hue give readable schemes, and a colour that already reads is kept as it is.
TEST(ThemeReadable, SchemesOfAnySeedAndColoursThatAlreadyRead) {
    for (const QRgb rgb : {0xFF22B83Du, 0xFFFFD600u, 0xFF00BCD4u, 0xFF1565C0u, 0xFFE91E63u, 0xFF808080u}) {
        for (const bool dark : {false, true}) {
            const auto s = app_theme::generateScheme(QColor::fromRgba(rgb), dark);
            const std::string seed = QColor::fromRgba(rgb).name().toStdString() + (dark ? " dark" : " light");
            EXPECT_GE(contrastRatio(s.onPrimary, s.primary), kTextContrast) << seed;
            EXPECT_GE(contrastRatio(s.primary, s.background), kTextContrast) << seed;
            EXPECT_GE(contrastRatio(s.outline, s.background), kTextContrast) << seed;
            EXPECT_GE(contrastRatio(s.onSurfaceVariant, s.background), kTextContrast) << seed;
            if (QColor::fromRgba(rgb).hslHueF() >= 0) {
                EXPECT_NEAR(s.primary.hslHueF(), QColor::fromRgba(rgb).hslHueF(), 0.01) << seed << ": the seed's hue";
            }
        }
    }
    // Already readable: untouched. Not readable: the same hue, moved away from the background.
    EXPECT_EQ(app_theme::readable(QColor(0x2E, 0x7D, 0x32), Qt::white), QColor(0x2E, 0x7D, 0x32));
    EXPECT_EQ(app_theme::readable(QColor(0xFF, 0x98, 0x00), QColor(0x1B, 0x24, 0x33)), QColor(0xFF, 0x98, 0x00));
    const QColor onWhite = app_theme::readable(QColor(0xFF, 0x98, 0x00), Qt::white);
    EXPECT_LT(onWhite.lightness(), QColor(0xFF, 0x98, 0x00).lightness());
    EXPECT_NEAR(onWhite.hslHueF(), QColor(0xFF, 0x98, 0x00).hslHueF(), 0.01);
    const QColor onNavy = app_theme::readable(QColor(0x9C, 0x27, 0xB0), QColor(0x1B, 0x24, 0x33));
    EXPECT_GT(onNavy.lightness(), QColor(0x9C, 0x27, 0xB0).lightness());
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
}

}  // namespace
