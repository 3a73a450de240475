/*
 * Turns one seed colour into a light and a dark scheme and keeps the current colours between the
 * two. The free functions do the colour arithmetic: generateScheme() gives each role its
 * lightness, and readable() corrects roles that lack contrast. Theme holds both schemes and
 * m_darkness, a position from 0 to 1; setDark() moves it, at once or through an animation, and
 * each move recomputes m_current before colorsChanged goes out. Colours outside the scheme are
 * mixed by pick() from the same position, so they blend in step.
 */
#include "shell/theme.h"

#include "config.h"
#include "services/theme_prefs.h"

#include <QEasingCurve>
#include <QRegularExpression>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace app_theme {

QColor seedColor(const QString& configured) {
    static const QRegularExpression sixHex(QStringLiteral("^#?([0-9A-Fa-f]{6})$"));
    const auto match = sixHex.match(configured.trimmed());
    // Group 1 holds the digits without the "#", and mid(1) strips it from the default. " 22b83d "
    // is accepted after trimming, while "#FFF" has only three digits and gives the default.
    const QString hex = match.hasMatch() ? match.captured(1) : QString::fromLatin1(kDefaultSeed).mid(1);
    // The six digits carry no alpha, so the top byte is filled in to make the colour opaque.
    return QColor::fromRgba(static_cast<QRgb>(0xFF000000u | hex.toUInt(nullptr, 16)));
}

// In both forms the two checks on primary near the end push the same way, darker in the light
// scheme and lighter in the dark one, so the second cannot undo the first.
ColorScheme generateScheme(const QColor& seed, bool dark) {
    float h = 0, s = 0, l = 0;
    seed.toHsl().getHslF(&h, &s, &l);
    if (h < 0) h = 0;  // a grey seed has no hue
    // Bounds the accent only; the neutral roles have small fixed saturations. A grey seed (0) is
    // raised to 0.25 at hue 0, a muted red, and a fully saturated one (1.0) comes down to 0.80.
    const float sat = std::clamp(s, 0.25f, 0.80f);
    auto hsl = [h](float saturation, float lightness) { return QColor::fromHslF(h, saturation, lightness); };
    ColorScheme c;
    if (dark) {
        c.primary = hsl(sat, 0.70f);
        c.onPrimary = hsl(sat, 0.16f);
        c.surface = hsl(0.08f, 0.08f);
        c.onSurface = hsl(0.06f, 0.89f);
        c.onSurfaceVariant = hsl(0.08f, 0.77f);
        c.outline = hsl(0.06f, 0.57f);
        c.error = QColor(0xFF, 0xB4, 0xAB);
        c.onError = QColor(0x69, 0x00, 0x05);
        c.background = QColor(0x12, 0x12, 0x12);
    } else {
        c.primary = hsl(sat, 0.38f);
        c.onPrimary = QColor(Qt::white);
        c.surface = hsl(0.20f, 0.98f);
        c.onSurface = hsl(0.08f, 0.11f);
        c.onSurfaceVariant = hsl(0.08f, 0.29f);
        c.outline = hsl(0.06f, 0.45f);
        c.error = QColor(0xBA, 0x1A, 0x1A);
        c.onError = QColor(Qt::white);
        c.background = QColor(0xF2, 0xF2, 0xF7);
    }
    // A hue whose lightness alone does not carry contrast (green, yellow, cyan) would leave
    // labels on filled buttons, links and muted text too faint: each is shifted just far
    // enough, and a seed that already reads keeps its colours.
    c.primary = readable(readable(c.primary, c.onPrimary), c.background);
    // Measured against the page background, not the surface, and at the default body-text ratio,
    // although an outline is no text.
    c.outline = readable(c.outline, c.background);
    c.onSurfaceVariant = readable(c.onSurfaceVariant, c.background);
    return c;
}

QColor lerp(const QColor& a, const QColor& b, qreal t) {
    // Keeps the channels between the two inputs. Alpha is mixed like the others: from 0.2 to 0.6,
    // t = 0.25 gives 0.3.
    t = std::clamp<qreal>(t, 0, 1);
    auto mix = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

ColorScheme lerp(const ColorScheme& a, const ColorScheme& b, qreal t) {
    // The ends return the stored scheme itself, so a finished blend equals it exactly, with no
    // rounding from the mix.
    if (t <= 0) return a;
    if (t >= 1) return b;
    // Filled by position, so the order must match the fields of ColorScheme. A field added there
    // but not here would be an invalid colour during a blend.
    return ColorScheme{lerp(a.primary, b.primary, t),
                       lerp(a.onPrimary, b.onPrimary, t),
                       lerp(a.surface, b.surface, t),
                       lerp(a.onSurface, b.onSurface, t),
                       lerp(a.onSurfaceVariant, b.onSurfaceVariant, t),
                       lerp(a.outline, b.outline, t),
                       lerp(a.error, b.error, t),
                       lerp(a.onError, b.onError, t),
                       lerp(a.background, b.background, t)};
}

QColor withAlpha(const QColor& color, qreal alpha) {
    QColor c = color;
    c.setAlphaF(static_cast<float>(std::clamp<qreal>(alpha, 0, 1)));
    return c;
}

qreal minContentHeight(qreal viewport, qreal reserved) { return std::max<qreal>(0, viewport - reserved); }

namespace {

// Undoes the sRGB curve for each channel, then weighs them by how bright the eye sees them, green
// most. Black gives 0 and white 1.
qreal luminance(const QColor& c) {
    auto channel = [](float v) -> qreal { return v <= 0.04045f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

qreal contrastRatio(const QColor& a, const QColor& b) {
    const qreal la = luminance(a), lb = luminance(b);
    // The lighter one goes on top, so the order of the arguments does not matter. The 0.05 keeps
    // the divisor above zero: white and black give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The result is opaque. Black at 6 % over white gives 0.94 in each channel.
QColor over(const QColor& color, const QColor& below) {
    const float a = color.alphaF();
    auto mix = [a](float top, float under) { return top * a + under * (1 - a); };
    return QColor::fromRgbF(mix(color.redF(), below.redF()), mix(color.greenF(), below.greenF()),
                            mix(color.blueF(), below.blueF()));
}

QColor readable(const QColor& color, const QColor& background, qreal ratio) {
    QColor opaque = color;
    // Contrast ignores alpha, so the colour is judged, and returned, as a solid one.
    opaque.setAlphaF(1);
    if (contrastRatio(opaque, background) >= ratio) return opaque;
    // The direction is settled once, from the original colour; equal luminance counts as a darker
    // background and lightens.
    const bool darken = luminance(background) > luminance(opaque);
    float h = 0, s = 0, l = 0;
    opaque.toHsl().getHslF(&h, &s, &l);
    if (h < 0) h = 0;
    // Each step is taken from the original lightness, and 100 steps of 0.01 cover the whole scale.
    // Grey #999999 on white starts at lightness 0.60 with about 2.8 : 1 and stops after 14 steps
    // at 0.46, with about 4.6 : 1.
    for (int step = 1; step <= 100; ++step) {
        const float lightness = std::clamp(darken ? l - step * 0.01f : l + step * 0.01f, 0.0f, 1.0f);
        const QColor shifted = QColor::fromHslF(h, s, lightness);
        if (contrastRatio(shifted, background) >= ratio) return shifted;
    }
    // Reached when even the end of the scale misses the ratio; black or white is then the most
    // contrast this direction has.
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace app_theme

using app_theme::withAlpha;

Theme::Theme(QObject* parent)
    : QObject(parent),
      m_seed(app_theme::seedColor(
          config::config().value(QStringLiteral("theme"), QString::fromLatin1(app_theme::kDefaultSeed)))),
      m_light(app_theme::generateScheme(m_seed, false)),
      m_darkScheme(app_theme::generateScheme(m_seed, true)),
      m_current(m_light) {}

// Defined here because deleting m_blend needs the complete QVariantAnimation, which the header
// only declares.
Theme::~Theme() = default;

Theme& Theme::instance() {
    // Never deleted, so the reference stays valid until the process ends, whatever is torn down
    // before.
    static Theme* theme = new Theme();
    return *theme;
}

void Theme::followPreference() {
    ThemeNotifier& notifier = ThemePrefs::themeNotifier();
    setDark(notifier.isDark(), false);
    // A repeated call still takes over the current preference, but a second connection would run
    // setDark() twice for each change.
    if (m_following) return;
    m_following = true;
    connect(&notifier, &ThemeNotifier::changed, this, [this, &notifier] { setDark(notifier.isDark(), true); });
}

void Theme::setDarkImmediately(bool dark) { setDark(dark, false); }

void Theme::setDark(bool dark, bool animate) {
    const bool changed = dark != m_dark;
    m_dark = dark;
    // A running blend would go on writing its own values over the new ones. m_darkness stays where
    // the blend had got to.
    if (m_blend) m_blend->stop();
    const qreal target = dark ? 1.0 : 0.0;
    // Captures only the object, since the copy held by the connection below outlives this call.
    // The scheme is renewed before the signal, so listeners read the new colours.
    auto apply = [this](qreal darkness) {
        m_darkness = darkness;
        m_current = app_theme::lerp(m_light, m_darkScheme, darkness);
        emit colorsChanged();
    };
    // The exact comparison works because the ends are set as exactly 0 and 1. Already at the
    // target, colorsChanged is still emitted, but nothing is animated.
    if (!animate || m_darkness == target) {
        apply(target);
    } else {
        if (!m_blend) {
            m_blend = std::make_unique<QVariantAnimation>();
            m_blend->setDuration(kTransitionMs);
            m_blend->setEasingCurve(QEasingCurve::InOutQuad);
            connect(m_blend.get(), &QVariantAnimation::valueChanged, this,
                    [apply](const QVariant& v) { apply(v.toReal()); });
        }
        // Starts from the current position, so turning back halfway does not jump: at 0.4 on the
        // way to dark, a switch to light runs from 0.4 to 0.
        m_blend->setStartValue(m_darkness);
        m_blend->setEndValue(target);
        m_blend->start();
    }
    // Comes after the blend has only begun: dark() and cardShadowBlur() switch at once, while the
    // colours are still on their way.
    if (changed) emit darkChanged();
}

QColor Theme::pick(const QColor& light, const QColor& dark) const { return app_theme::lerp(light, dark, m_darkness); }

QColor Theme::card() const { return pick(QColor(Qt::white), QColor(0x1B, 0x24, 0x33)); }
// The two sides may differ in alpha as well: halfway through, this border has an alpha of 0.53,
// between 0.06 and 1.
QColor Theme::cardBorder() const { return pick(withAlpha(Qt::black, 0.06), QColor(0x2A, 0x35, 0x48)); }
QColor Theme::cardShadow() const { return pick(withAlpha(Qt::black, 0.04), withAlpha(Qt::black, 0.22)); }
QColor Theme::sheet() const { return pick(QColor(Qt::white), QColor(0x1A, 0x1A, 0x2E)); }
QColor Theme::sheetHandle() const { return pick(withAlpha(Qt::black, 0.10), withAlpha(Qt::white, 0.15)); }
QColor Theme::title() const { return pick(withAlpha(Qt::black, 0.87), QColor(Qt::white)); }
QColor Theme::inputFill() const { return pick(withAlpha(Qt::black, 0.05), withAlpha(Qt::white, 0.07)); }

// The connected glow is the word's own green: on the light page the word takes a deeper
// shade of it, on the dark one (where the glow adds up to a green as bright as the word) a
// light mint. Behind the word a soft scrim of the page colour quiets the glow.
QColor Theme::heroConnected() const { return pick(QColor(0x08, 0x7F, 0x55), QColor(0x6E, 0xE7, 0xB7)); }
QColor Theme::heroNotConnected() const { return pick(withAlpha(Qt::black, 0.87), withAlpha(Qt::white, 0.92)); }
// Needs no pick(), because m_current is already blended.
QColor Theme::heroScrim() const { return withAlpha(m_current.background, 0.45); }
// Black 45 % on the light bar read at 3.4 : 1; 60 % reaches body-text contrast.
QColor Theme::tabInactive() const { return pick(withAlpha(Qt::black, 0.60), withAlpha(Qt::white, 0.54)); }

QColor Theme::readable(const QColor& color, const QColor& background) const {
    // Contrast ignores alpha, so a translucent background is first laid over the card. The light
    // inputFill(), black at 5 %, would otherwise be measured as solid black instead of the
    // near-white it looks like.
    const QColor below = background.alpha() == 255 ? background : app_theme::over(background, card());
    return app_theme::readable(color, below);
}

QStringList Theme::fontFamilies() { return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC")}; }
