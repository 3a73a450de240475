// The painted decorations, through their pure functions: signal levels and colours, the
// sweep, the backdrop's mood and blobs, the usage ring, the scroll fades, and the icons'
// renderings.
#include "components/app_icon.h"
#include "components/aurora_background.h"
#include "components/circular_progress_painter.h"
#include "components/scroll_shadow.h"
#include "components/signal_bars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

const QColor kGreen(0x4C, 0xAF, 0x50), kOrange(0xFF, 0x98, 0x00), kRed(0xFF, 0x52, 0x52), kGrey(0x9E, 0x9E, 0x9E);

TEST(SignalBars, LevelAndColourByLatency) {
    struct Case {
        std::optional<int> ms;
        int level;
        QColor color;
    } cases[] = {
        {199, 5, kGreen},   {200, 4, kGreen},   {499, 4, kGreen}, {500, 3, kOrange}, {999, 3, kOrange},
        {1000, 2, kOrange}, {1499, 2, kOrange}, {1500, 1, kRed},  {5000, 1, kRed},   {std::nullopt, 0, kGrey},
    };
    for (const auto& c : cases) {
        const int level = signal_bars::level(c.ms);
        EXPECT_EQ(level, c.level) << c.ms.value_or(-1);
        const auto colors = signal_bars::barColors(level, false, 0, Qt::blue);
        for (int i = 0; i < 5; ++i) {
            if (i < level) {
                EXPECT_EQ(colors[i], c.color) << c.ms.value_or(-1) << " bar " << i;
            } else {
                EXPECT_EQ(colors[i].rgb(), kGrey.rgb()) << c.ms.value_or(-1) << " bar " << i;
                EXPECT_NEAR(colors[i].alphaF(), 0.25, 0.005);
            }
        }
    }
}

TEST(SignalBars, GeometryAndSweep) {
    const auto bars = signal_bars::geometry();
    const qreal heights[5] = {5, 7, 9, 11, 13};
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(bars[i].width(), 3);
        EXPECT_DOUBLE_EQ(bars[i].height(), heights[i]);
        EXPECT_DOUBLE_EQ(bars[i].bottom(), 13) << "bottom-aligned";
    }
    EXPECT_DOUBLE_EQ(bars[0].left(), 0);
    EXPECT_DOUBLE_EQ(bars[1].left() - bars[0].right(), 1.5);
    EXPECT_DOUBLE_EQ(bars[4].right(), signal_bars::kWidth);

    // The lit pair runs left to right; the last and the first bar light together at the end.
    struct Case {
        qreal v;
        int a, b;
    } sweep[] = {{0.0, 0, 1}, {0.19, 0, 1}, {0.2, 1, 2}, {0.61, 3, 4}, {0.85, 4, 0}};
    for (const auto& c : sweep) {
        const auto colors = signal_bars::barColors(5, true, c.v, Qt::blue);
        for (int i = 0; i < 5; ++i) {
            const bool lit = i == c.a || i == c.b;
            EXPECT_EQ(colors[i] == QColor(Qt::blue), lit) << "v " << c.v << " bar " << i;
        }
    }
}

TEST(Aurora, MoodTargetsAndDurations) {
    struct Case {
        bool connected, busy;
        qreal target;
        bool active;
    } cases[] = {{true, true, 1, true}, {true, false, 1, true}, {false, true, 0.5, true}, {false, false, 0, false}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(aurora::moodTarget(c.connected, c.busy), c.target);
        EXPECT_EQ(aurora::isActive(c.connected, c.busy), c.active);
    }
    EXPECT_EQ(aurora::moodDurationMs(0, 1), 1100);
    EXPECT_EQ(aurora::moodDurationMs(1, 0.5), 550);
    EXPECT_EQ(aurora::moodDurationMs(0.5, 0.5), 0);
    EXPECT_DOUBLE_EQ(aurora::curvedMood(0), 0);
    EXPECT_DOUBLE_EQ(aurora::curvedMood(1), 1);
    EXPECT_NEAR(aurora::curvedMood(0.5), 0.5, 0.01);
    EXPECT_LT(aurora::curvedMood(0.2), 0.2) << "eases in";
}

TEST(Aurora, FrameAtRest) {
    const QSizeF size(400, 647);
    const QColor bg(0x12, 0x12, 0x12), primary(0x22, 0xB8, 0x3D);
    const auto dark = aurora::frame(0, 1, true, bg, primary, true, size);
    EXPECT_TRUE(dark.additive);
    EXPECT_EQ(dark.background, bg);
    // Drift 0: sin 0 = 0, cos 0 = 1.
    EXPECT_NEAR(dark.blobs[0].center.x(), 0.28 * 400, 1e-9);
    EXPECT_NEAR(dark.blobs[0].center.y(), 0.21 * 647, 1e-9);
    EXPECT_NEAR(dark.blobs[0].radius, 0.78 * 400, 1e-9);
    EXPECT_NEAR(dark.blobs[1].center.x(), 0.88 * 400, 1e-9);
    EXPECT_NEAR(dark.blobs[2].center.y(), 0.10 * 647, 1e-9);
    EXPECT_NEAR(dark.blobs[0].color.alphaF(), 0.55, 0.005);
    EXPECT_NEAR(dark.blobs[1].color.alphaF(), 0.82 * 0.55, 0.005);
    EXPECT_NEAR(dark.fadeTop, 0.4 * 647, 1e-9);
    EXPECT_NEAR(dark.fadeBottom, 647, 1e-9);
    // Idle on light: half the strength at mood 0, drawn over what lies below.
    const auto light = aurora::frame(0, 0, false, QColor(0xF2, 0xF2, 0xF7), primary, false, size);
    EXPECT_FALSE(light.additive);
    EXPECT_NEAR(light.blobs[0].color.alphaF(), 0.18 * 0.5, 0.005);
    EXPECT_EQ(light.blobs[0].color.rgb(), QColor(0x9F, 0xB0, 0xCE).rgb()) << "mood 0 is the idle tone";
}

TEST(CircularProgress, Ring) {
    const QSizeF square(100, 100);
    const auto none = circular_progress::ring(square, 8, 0);
    EXPECT_FALSE(none.drawArc) << "only the track";
    EXPECT_DOUBLE_EQ(none.radius, 46);
    EXPECT_EQ(none.center, QPointF(50, 50));
    const auto quarter = circular_progress::ring(square, 8, 0.25);
    EXPECT_TRUE(quarter.drawArc);
    EXPECT_DOUBLE_EQ(quarter.startDegrees, -90) << "from 12 o'clock";
    EXPECT_DOUBLE_EQ(quarter.sweepDegrees, 90) << "to 3 o'clock";
    EXPECT_DOUBLE_EQ(circular_progress::ring(square, 8, 1.5).sweepDegrees, 360);
    EXPECT_FALSE(circular_progress::ring(square, 8, -0.2).drawArc);
}

TEST(ScrollShadowFades, ByOffsetAndExtent) {
    using scroll_shadow::Fades;
    struct Case {
        const char* name;
        qreal offset, maxExtent;
        Fades fades;
    } cases[] = {
        {"content fits", 0, 0, {false, false}},           {"1 px taller", 0, 1, {false, false}},
        {"2 px taller, at the top", 0, 2, {false, true}}, {"2 px taller, at the end", 2, 2, {true, false}},
        {"scrolled 2 px of many", 2, 300, {true, true}},  {"scrolled 1 px", 1, 300, {false, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(scroll_shadow::fades(c.offset, c.maxExtent), c.fades) << c.name;
}

// An icon is drawn from its file once per name, size and colour; a page made again (as at
// each show) gets the same picture back.
TEST(AppIconRendering, TintedOnceAndSharedBySizeAndColour) {
    const QImage red = AppIcon::rendering(QStringLiteral("add"), QSize(24, 24), Qt::red);
    ASSERT_FALSE(red.isNull());
    EXPECT_EQ(red.size(), QSize(24, 24));
    int opaque = 0;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x) {
            const QColor pixel = red.pixelColor(x, y);
            if (pixel.alpha() < 255) continue;
            ++opaque;
            EXPECT_EQ(pixel.rgb(), QColor(Qt::red).rgb()) << x << "," << y;
        }
    EXPECT_GT(opaque, 0) << "the shape is drawn";

    EXPECT_EQ(AppIcon::rendering(QStringLiteral("add"), QSize(24, 24), Qt::red).cacheKey(), red.cacheKey());
    const QImage blue = AppIcon::rendering(QStringLiteral("add"), QSize(24, 24), Qt::blue);
    EXPECT_NE(blue.cacheKey(), red.cacheKey());
    const QImage larger = AppIcon::rendering(QStringLiteral("add"), QSize(48, 48), Qt::red);
    EXPECT_EQ(larger.size(), QSize(48, 48));
    EXPECT_NE(larger.cacheKey(), red.cacheKey());

    EXPECT_TRUE(AppIcon::rendering(QStringLiteral("no-such-icon"), QSize(24, 24), Qt::red).isNull());
    EXPECT_TRUE(AppIcon::rendering(QStringLiteral("add"), QSize(), Qt::red).isNull());
}

#if defined(__GLIBC__)
// The picture kept is pixels only: the engine it was drawn with (its rasterizer and the
// buffers of the paths it last filled, a few kB an icon) is not kept with it. Counted on this
// thread's heap, which nothing else allocates from meanwhile.
TEST(AppIconRendering, KeepsThePixelsAndNotTheirPaintEngine) {
    constexpr int kIcons = 40;
    std::vector<QImage> held;
    held.reserve(kIcons);
    // What the first drawing of a process sets up once (the SVG reader, the painter's tables).
    ASSERT_FALSE(AppIcon::rendering(QStringLiteral("add"), QSize(99, 20), Qt::green).isNull());
    const std::size_t before = ::mallinfo2().uordblks;
    std::size_t pixels = 0;
    for (int i = 0; i < kIcons; ++i) {
        // A size of its own, so each is drawn anew.
        held.push_back(AppIcon::rendering(QStringLiteral("add"), QSize(100 + i, 20), Qt::green));
        ASSERT_FALSE(held.back().isNull());
        pixels += std::size_t(held.back().sizeInBytes());
    }
    const std::size_t grown = ::mallinfo2().uordblks - before;
    // The pixels, and a few kB an icon at most for the image's header and the cache's entry
    // (an engine kept with each picture held some 30 kB an icon of this width).
    EXPECT_LT(grown, pixels + kIcons * 4096) << "pixels " << pixels;
}
#endif

}  // namespace
