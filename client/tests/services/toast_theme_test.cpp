#include "services/preferences.h"
#include "services/theme_prefs.h"
#include "services/toast.h"
#include "shell/app_singletons.h"
#include "shell/theme.h"
#include "support/temp_app_dir.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QVariant role(const ToastOverlay& o, int row, int r) { return o.data(o.index(row), r); }

// Repeater delegates hang in the item tree, not under the Repeater's QObject children.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

}  // namespace

TEST(AppToast, KindsColoursAndDurations) {
    struct Case {
        ToastType type;
        const char* name;
        int ms;
        QRgb color, dark, background, darkBackground;
    };
    const Case cases[] = {
        // The boxes as they were; the text of the dark boxes lighter and the light warning's
        // deeper, so that each reads on its box (ThemeContrast measures it).
        {ToastType::success, "_ToastType.success", 3000, 0x2E7D32, 0x81C784, 0xE8F5E9, 0x1B3A1E},
        {ToastType::info, "_ToastType.info", 3000, 0x1565C0, 0x64B5F6, 0xE3F2FD, 0x1B2A3A},
        {ToastType::warning, "_ToastType.warning", 3000, 0xB35808, 0xF57F17, 0xFFF8E1, 0x3A321B},
        {ToastType::error, "_ToastType.error", 4000, 0xC62828, 0xE57373, 0xFFEBEE, 0x3A1B1B},
    };
    ToastOverlay overlay;
    QObject window;
    ToastOverlay::attach(&window, &overlay);
    QObject screen(&window);  // a context inside the window finds the window's overlay
    AppToast::success(&screen, QStringLiteral("s"));
    AppToast::info(&screen, QStringLiteral("i"));
    AppToast::warning(&screen, QStringLiteral("w"));
    AppToast::error(&screen, QStringLiteral("e"));
    ASSERT_EQ(overlay.rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toastTypeName(c.type), QLatin1String(c.name));
        EXPECT_EQ(role(overlay, row, ToastOverlay::KindRole).toString(), QLatin1String(c.name));
        EXPECT_EQ(role(overlay, row, ToastOverlay::DurationRole).toInt(), c.ms);
        EXPECT_EQ(role(overlay, row, ToastOverlay::ColorRole).value<QColor>(), QColor(c.color));
        EXPECT_EQ(role(overlay, row, ToastOverlay::DarkColorRole).value<QColor>(), QColor(c.dark));
        EXPECT_EQ(role(overlay, row, ToastOverlay::BackgroundRole).value<QColor>(), QColor(c.background));
        EXPECT_EQ(role(overlay, row, ToastOverlay::DarkBackgroundRole).value<QColor>(), QColor(c.darkBackground));
    }
    EXPECT_EQ(role(overlay, 3, ToastOverlay::MessageRole).toString(), QStringLiteral("e"));
}

TEST(AppToast, EachToastKeepsItsOwnTimeAndTapDismissesWithTheExitAnimation) {
    ToastOverlay overlay;
    QElapsedTimer clock;
    clock.start();
    const int first = overlay.insert(QStringLiteral("first"), ToastType::info, 300);
    QTest::qWait(100);
    // Durations far apart, so a loaded machine cannot reorder the two timers.
    const int second = overlay.insert(QStringLiteral("second"), ToastType::error, 4000);
    EXPECT_EQ(overlay.rowCount(), 2) << "not queued: both are shown together";
    EXPECT_EQ(role(overlay, 1, ToastOverlay::IdRole).toInt(), second) << "the newest is drawn on top";

    // The first leaves on its own timer while the second stays.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.isLeaving(first); }, 30000));
    // Qt's coarse timers may fire up to 5 % early; the bounds allow for that.
    EXPECT_GE(clock.elapsed(), 270);
    EXPECT_FALSE(overlay.isLeaving(second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay.contains(first); }, 30000));
    EXPECT_GE(clock.elapsed(), 270 + ToastOverlay::kExitMs * 9 / 10);
    EXPECT_TRUE(overlay.contains(second));
    overlay.dismiss(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.rowCount() == 0; }, 30000));

    // A tap during the fade-in starts the exit at once; a second tap changes nothing. The
    // toast's own time is ten minutes, so only the tap can have ended it within the wait.
    const int tapped = overlay.insert(QStringLiteral("tap"), ToastType::success, 600000);
    QSignalSpy changed(&overlay, &QAbstractItemModel::dataChanged);
    clock.restart();
    overlay.dismiss(tapped);
    overlay.dismiss(tapped);
    EXPECT_TRUE(overlay.isLeaving(tapped));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay.contains(tapped); }, 30000));
    EXPECT_GE(clock.elapsed(), ToastOverlay::kExitMs * 9 / 10);
}

TEST(AppToast, LayerDrawsTheOverlayAndATapDismisses) {
    QQmlEngine engine;
    app_singletons::attachEngine(&engine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Tovra/components/ToastLayer.qml")));
    // The layer draws the application's toasts.
    ToastOverlay& overlay = app_singletons::toasts();
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* layer = qobject_cast<QQuickItem*>(object.get());
    QQuickWindow window;
    window.resize(400, 300);
    layer->setParentItem(window.contentItem());
    layer->setSize(QSizeF(400, 300));
    window.show();

    const int id = overlay.insert(QStringLiteral("Saved"), ToastType::success, 10000);
    const QString name = QStringLiteral("toast_%1").arg(id);
    QQuickItem* toast = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (toast = findItem(layer, name)) != nullptr; }, 2000));
    // Its place is below a page's top bar, which stays uncovered (the back arrow in reach).
    const qreal place = Theme::instance().topBarHeight() + 8;
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast->opacity() > 0.99 && qAbs(toast->y() - place) < 0.5; }, 2000))
        << "fades in and slides down to its place";
    EXPECT_NEAR(toast->width(), 376, 0.5);

    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(200, int(place + toast->height() / 2)));
    EXPECT_TRUE(overlay.isLeaving(id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.rowCount() == 0; }, 2000));
}

TEST(ThemePrefs, LoadAndSet) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    auto& notifier = ThemePrefs::themeNotifier();
    const std::pair<const char*, ThemeMode> stored[] = {
        {"light", ThemeMode::light},   {"dark", ThemeMode::dark}, {"Dark", ThemeMode::system},
        {"system", ThemeMode::system}, {"", ThemeMode::system},   {"auto", ThemeMode::system},
    };
    for (const auto& [text, mode] : stored) {
        SCOPED_TRACE(text);
        prefs.setString(QStringLiteral("theme_mode"), QString::fromLatin1(text));
        test_support::waitFor(ThemePrefs::load());
        EXPECT_EQ(notifier.value(), mode);
    }
    prefs.setInt(QStringLiteral("theme_mode"), 1);
    test_support::waitFor(ThemePrefs::set(ThemeMode::dark));
    test_support::waitFor(ThemePrefs::set(ThemeMode::light));
    prefs.remove(QStringLiteral("theme_mode"));
    test_support::waitFor(ThemePrefs::load());
    EXPECT_EQ(notifier.value(), ThemeMode::system) << "absent is system";

    // The notifier moves before the store does, and system is stored as a text.
    QSignalSpy spy(&notifier, &ThemeNotifier::changed);
    std::optional<QString> storedWhenNotified;
    QObject::connect(&notifier, &ThemeNotifier::changed,
                     [&] { storedWhenNotified = prefs.getString(QStringLiteral("theme_mode")); });
    test_support::waitFor(ThemePrefs::set(ThemeMode::dark));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(storedWhenNotified, std::nullopt);
    EXPECT_EQ(notifier.modeName(), QStringLiteral("dark"));
    EXPECT_TRUE(notifier.isDark());
    test_support::waitFor(ThemePrefs::set(ThemeMode::system));
    EXPECT_EQ(prefs.getString(QStringLiteral("theme_mode")), QStringLiteral("system"));
    Preferences::resetForTesting();
    test_support::waitFor(ThemePrefs::load());
    EXPECT_EQ(notifier.value(), ThemeMode::system);
    notifier.disconnect();
}
