/*
 * Holds the theme mode in one process-wide notifier and mirrors it in the preferences; load() and
 * set() both go through setValue, whose signal makes readers of mode and dark look again.
 */
#include "services/theme_prefs.h"

#include "services/preferences.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

const QString kKey = QStringLiteral("theme_mode");

}  // namespace

void ThemeNotifier::setValue(ThemeMode mode) {
    // The notifier begins at system, so a load() that ends at system emits nothing.
    if (mode == m_value) return;
    m_value = mode;
    emit changed();
}

QString ThemeNotifier::modeName() const { return ThemePrefs::nameOf(m_value); }

bool ThemeNotifier::isDark() const {
    switch (m_value) {
    case ThemeMode::light: return false;
    case ThemeMode::dark: return true;
    case ThemeMode::system: break;
    }
    // Qt 6.4 has no colour-scheme query; a dark window background is what a dark system
    // theme gives.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

ThemeNotifier& ThemePrefs::themeNotifier() {
    static ThemeNotifier notifier;
    return notifier;
}

QString ThemePrefs::nameOf(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    case ThemeMode::system: break;
    }
    return QStringLiteral("system");
}

QCoro::Task<void> ThemePrefs::load() {
    const auto stored = Preferences::instance().getString(kKey);
    ThemeMode mode = ThemeMode::system;
    // An absent preference equals neither text and so stays system, like an unknown one.
    if (stored == QStringLiteral("light")) mode = ThemeMode::light;
    else if (stored == QStringLiteral("dark")) mode = ThemeMode::dark;
    themeNotifier().setValue(mode);
    co_return;
}

QCoro::Task<void> ThemePrefs::set(ThemeMode mode) {
    themeNotifier().setValue(mode);
    // load() compares with these same words; a renamed mode would no longer be recognised there.
    Preferences::instance().setString(kKey, nameOf(mode));
    co_return;
}
