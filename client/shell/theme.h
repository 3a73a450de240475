#pragma once
// Colours, sizes and durations of every screen, in one place. The colour scheme comes from
// the build's seed colour ("theme" in the configuration map), in a light and a dark form;
// the user's theme mode picks one, and a change blends from one to the other in 200 ms.
#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QVariantAnimation;

namespace app_theme {

inline constexpr char kDefaultSeed[] = "#22B83D";

// The configured seed: six hex digits with an optional leading "#"; anything else gives
// the default seed.
QColor seedColor(const QString& configured);

struct ColorScheme {
    QColor primary;
    QColor onPrimary;
    QColor surface;
    QColor onSurface;
    QColor onSurfaceVariant;  // secondary text
    QColor outline;
    QColor error;
    QColor onError;
    QColor background;  // the page scaffold

    bool operator==(const ColorScheme&) const = default;
};

// The scheme of one brightness, derived from the seed's hue.
ColorScheme generateScheme(const QColor& seed, bool dark);
// Channel by channel from a (t = 0) to b (t = 1).
QColor lerp(const QColor& a, const QColor& b, qreal t);
ColorScheme lerp(const ColorScheme& a, const ColorScheme& b, qreal t);
// The colour with its alpha set (replaced, not multiplied).
QColor withAlpha(const QColor& color, qreal alpha);
// The height left for content that should fill a viewport; never below 0, so a window
// smaller than the fixed parts leaves the content at its natural height and it scrolls.
qreal minContentHeight(qreal viewport, qreal reserved);

// Text must stand out from what it is drawn on: 4.5 : 1 for body text, 3 : 1 for large
// text (about 24 px, or 19 px bold, and up) and for icons.
inline constexpr qreal kTextContrast = 4.5;
inline constexpr qreal kLargeTextContrast = 3.0;
// The contrast ratio of two opaque colours (relative luminance, 1 to 21); alpha is ignored.
qreal contrastRatio(const QColor& a, const QColor& b);
// `color` composited over an opaque `below`.
QColor over(const QColor& color, const QColor& below);
// The colour itself when it reaches `ratio` against `background`; otherwise the same hue,
// darkened (on a lighter background) or lightened (on a darker one) just far enough.
QColor readable(const QColor& color, const QColor& background, qreal ratio = kTextContrast);

}  // namespace app_theme

class Theme : public QObject {
    Q_OBJECT
    // The target brightness (what the user chose, system resolved).
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(QColor seed READ seed CONSTANT)
    // Scheme colours, blended while the theme changes.
    Q_PROPERTY(QColor primary READ primary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY colorsChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY colorsChanged)
    Q_PROPERTY(QColor error READ error NOTIFY colorsChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY colorsChanged)
    Q_PROPERTY(QColor background READ background NOTIFY colorsChanged)
    // Fixed surfaces of the shared components.
    Q_PROPERTY(QColor card READ card NOTIFY colorsChanged)
    Q_PROPERTY(QColor cardBorder READ cardBorder NOTIFY colorsChanged)
    Q_PROPERTY(QColor cardShadow READ cardShadow NOTIFY colorsChanged)
    Q_PROPERTY(int cardShadowBlur READ cardShadowBlur NOTIFY darkChanged)
    Q_PROPERTY(QColor sheet READ sheet NOTIFY colorsChanged)
    Q_PROPERTY(QColor sheetHandle READ sheetHandle NOTIFY colorsChanged)
    // Titles on sheets: white on dark, black 87 % on light.
    Q_PROPERTY(QColor title READ title NOTIFY colorsChanged)
    Q_PROPERTY(QColor inputFill READ inputFill NOTIFY colorsChanged)
    // Fixed colours of the painters and status texts.
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor redAccent READ redAccent CONSTANT)
    Q_PROPERTY(QColor grey READ grey CONSTANT)
    // The home screen's status word and the scrim that keeps it readable over the glow.
    Q_PROPERTY(QColor heroConnected READ heroConnected NOTIFY colorsChanged)
    Q_PROPERTY(QColor heroNotConnected READ heroNotConnected NOTIFY colorsChanged)
    Q_PROPERTY(QColor heroScrim READ heroScrim NOTIFY colorsChanged)
    // A tab bar item that is not selected: its icon and label.
    Q_PROPERTY(QColor tabInactive READ tabInactive NOTIFY colorsChanged)
    Q_PROPERTY(int buttonRadius READ buttonRadius CONSTANT)
    Q_PROPERTY(int cardRadius READ cardRadius CONSTANT)
    Q_PROPERTY(int sheetRadius READ sheetRadius CONSTANT)
    Q_PROPERTY(int transitionMs READ transitionMs CONSTANT)
    // A page's flat top bar; toasts keep below it.
    Q_PROPERTY(int topBarHeight READ topBarHeight CONSTANT)
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)

public:
    static constexpr int kTransitionMs = 200;

    explicit Theme(QObject* parent = nullptr);
    ~Theme() override;
    static Theme& instance();

    bool dark() const { return m_dark; }
    QColor seed() const { return m_seed; }
    const app_theme::ColorScheme& scheme() const { return m_current; }
    QColor primary() const { return m_current.primary; }
    QColor onPrimary() const { return m_current.onPrimary; }
    QColor surface() const { return m_current.surface; }
    QColor onSurface() const { return m_current.onSurface; }
    QColor onSurfaceVariant() const { return m_current.onSurfaceVariant; }
    QColor outline() const { return m_current.outline; }
    QColor error() const { return m_current.error; }
    QColor onError() const { return m_current.onError; }
    QColor background() const { return m_current.background; }
    QColor card() const;
    QColor cardBorder() const;
    QColor cardShadow() const;
    int cardShadowBlur() const { return m_dark ? 16 : 12; }
    QColor sheet() const;
    QColor sheetHandle() const;
    QColor title() const;
    QColor inputFill() const;
    QColor green() const { return QColor(0x4C, 0xAF, 0x50); }
    QColor orange() const { return QColor(0xFF, 0x98, 0x00); }
    QColor redAccent() const { return QColor(0xFF, 0x52, 0x52); }
    QColor grey() const { return QColor(0x9E, 0x9E, 0x9E); }
    QColor heroConnected() const;
    QColor heroNotConnected() const;
    QColor heroScrim() const;
    QColor tabInactive() const;
    int buttonRadius() const { return 12; }
    int cardRadius() const { return 14; }
    int sheetRadius() const { return 20; }
    int transitionMs() const { return kTransitionMs; }
    int topBarHeight() const { return 56; }
    // The application font: the shipped CJK family (assets/fonts) first, then the same
    // design under the names a machine may have it.
    static QStringList fontFamilies();
    // Fixed-width text (codes, addresses, the debug log): the shipped family's mono face,
    // so CJK and Latin line up the same on every machine.
    QString monoFamily() const { return QStringLiteral("Noto Sans Mono CJK SC"); }

    Q_INVOKABLE QColor withAlpha(const QColor& color, qreal alpha) const { return app_theme::withAlpha(color, alpha); }
    Q_INVOKABLE qreal minContentHeight(qreal viewport, qreal reserved) const {
        return app_theme::minContentHeight(viewport, reserved);
    }
    // A fixed accent (a status colour, an action tint) as text on `background`, or as the
    // fill under a label of colour `background`: kept when it reads, else shifted until it
    // does. A translucent background counts as laid over the card surface.
    Q_INVOKABLE QColor readable(const QColor& color, const QColor& background) const;
    Q_INVOKABLE QColor over(const QColor& color, const QColor& below) const { return app_theme::over(color, below); }

    // Follows the theme preference from now on.
    void followPreference();
    // Switches at once, without the blend (screenshots, tests).
    void setDarkImmediately(bool dark);

signals:
    void darkChanged();
    void colorsChanged();

private:
    void setDark(bool dark, bool animate);
    // A mix of the two schemes while blending; which one is fixed otherwise.
    QColor pick(const QColor& light, const QColor& dark) const;

    QColor m_seed;
    app_theme::ColorScheme m_light;
    app_theme::ColorScheme m_darkScheme;
    app_theme::ColorScheme m_current;
    bool m_dark = false;
    bool m_following = false;
    qreal m_darkness = 0;  // 0 light .. 1 dark, animated
    std::unique_ptr<QVariantAnimation> m_blend;
};
