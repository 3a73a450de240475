/*
 * Backs a three-way theme choice. A tap goes through choose into the theme preference, and
 * selectedIndex reads the mode back from there at each call, so no copy is kept here. Theme and
 * locale changes both end in the same changed signal.
 */
#include "screens/dash/settings/settings_pickers.h"

#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/theme_prefs.h"

#include <QCoro/QCoroTask>

namespace {
const app_logger::LogArea kLog("Settings");
}  // namespace

namespace {
// The position here is the segment index, so labels() must list its texts in this order and the
// literal 3 below must match the length.
constexpr ThemeMode kOrder[] = {ThemeMode::system, ThemeMode::light, ThemeMode::dark};
}

ThemePickerState::ThemePickerState(QObject* parent) : QObject(parent) {
    connect(&ThemePrefs::themeNotifier(), &ThemeNotifier::changed, this, &ThemePickerState::changed);
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, &ThemePickerState::changed);
}

int ThemePickerState::selectedIndex() const {
    const ThemeMode now = ThemePrefs::themeNotifier().value();
    for (int i = 0; i < 3; ++i)
        if (kOrder[i] == now) return i;
    // A mode that is not in kOrder selects the first segment.
    return 0;
}

QStringList ThemePickerState::labels() const {
    return {i18n::tr(QStringLiteral("settings.follow_system")), i18n::tr(QStringLiteral("settings.light")),
            i18n::tr(QStringLiteral("settings.dark"))};
}

void ThemePickerState::choose(int index) {
    if (index < 0 || index >= 3) return;
    // The mode is a parameter, not a capture: parameters live in the coroutine's frame, while
    // captures would go with the temporary lambda.
    [](ThemeMode mode) -> QCoro::Task<void> {
        try {
            co_await ThemePrefs::set(mode);
        } catch (const std::exception& e) {
            kLog.error(QStringLiteral("theme not stored: ") + QString::fromUtf8(e.what()));
        }
    }(kOrder[index]);
}
