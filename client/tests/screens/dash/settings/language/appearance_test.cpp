// Theme and language: the theme control's selection and what a tap stores, the locale table
// with its names and flags, and a language choice that switches the texts, relabels the
// tray, closes the page and is kept for the next start.
#include "screens/dash/settings/language/language_page.h"
#include "screens/dash/settings/settings_page.h"
#include "screens/dash/settings/settings_pickers.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/theme_prefs.h"
#include "services/tray_service.h"
#include "shell/navigator.h"
#include "support/manual_clock.h"
#include "support/standin_core.h"
#include "support/temp_app_dir.h"
#include "support/wait.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(LanguageTable, NamesAndFlagsOfLocales) {
    const struct {
        const char* locale;
        QString name;
        std::optional<QString> flag;
    } rows[] = {
        {"zh-CN", QStringLiteral("简体中文"), QStringLiteral("assets/flags/cn.svg")},
        {"zh_CN", QStringLiteral("简体中文"), QStringLiteral("assets/flags/cn.svg")},
        {"zh-HK", QStringLiteral("繁體中文"), QStringLiteral("assets/flags/hk.svg")},
        {"en", QStringLiteral("English"), QStringLiteral("assets/flags/us.svg")},
        {"ja", QStringLiteral("日本語"), QStringLiteral("assets/flags/jp.svg")},
        {"ko", QStringLiteral("한국어"), QStringLiteral("assets/flags/kr.svg")},
        {"vi", QStringLiteral("Tiếng Việt"), QStringLiteral("assets/flags/vn.svg")},
        // Equal only with the same language, script and country.
        {"en-US", QStringLiteral("en-US"), std::nullopt},
        {"zh", QStringLiteral("zh"), std::nullopt},
        {"zh-Hant-HK", QStringLiteral("zh-Hant-HK"), std::nullopt},
        {"fr", QStringLiteral("fr"), std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(language_page::localeName(QString::fromLatin1(r.locale)), r.name) << r.locale;
        EXPECT_EQ(language_page::localeFlagAsset(QString::fromLatin1(r.locale)), r.flag) << r.locale;
    }
    // The table follows the translator, one for one and in order; every flag ships.
    QStringList locales;
    for (const auto& e : language_page::localeEntries()) {
        locales << e.locale;
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/") + *language_page::localeFlagAsset(e.locale)))
            << e.locale.toStdString();
    }
    EXPECT_EQ(locales, i18n::Translator::supportedLocales());
}

class AppearanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrayService::resetForTesting();
        TrayService::setHost(&tray);
        Navigator::instance().replaceAll(Route::Dashboard);
    }
    void TearDown() override {
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
        TrayService::setHost(nullptr);
        TrayService::resetForTesting();
        i18n::Translator::instance().setLocale(i18n::Translator::fallbackLocale());
        test_support::waitFor(ThemePrefs::set(ThemeMode::system));
    }
    // The language page as the settings row opens it.
    LanguagePageState* openLanguagePage() {
        Navigator::instance().push(Route::Language);
        auto* page = new LanguagePageState(&owner);
        page->setRoute(Navigator::instance().top());
        return page;
    }
    static int indexOf(const QString& locale) {
        const auto& entries = language_page::localeEntries();
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].locale == locale) return i;
        return -1;
    }
    QString trayLabel() const {
        for (const auto& item : tray.menu())
            if (item.kind == tray_host::MenuItem::Kind::label && !item.label.isEmpty()) return item.label;
        return QString();
    }

    TempAppDir appDir;
    QObject owner;
    tray_host::RecordingTrayHost tray;
};

TEST_F(AppearanceTest, ThemeControlFollowsAndStores) {
    ThemePickerState picker;
    const struct {
        ThemeMode mode;
        int index;
    } rows[] = {{ThemeMode::system, 0}, {ThemeMode::light, 1}, {ThemeMode::dark, 2}};
    for (const auto& r : rows) {
        // A change from anywhere moves the control.
        test_support::waitFor(ThemePrefs::set(r.mode));
        EXPECT_EQ(picker.selectedIndex(), r.index);
    }
    picker.choose(1);
    ManualClock::settle();
    EXPECT_EQ(ThemePrefs::themeNotifier().value(), ThemeMode::light);
    EXPECT_EQ(Preferences::instance().getString(QStringLiteral("theme_mode")), QStringLiteral("light"));
    // The selected segment stores its value again.
    Preferences::instance().remove(QStringLiteral("theme_mode"));
    picker.choose(1);
    ManualClock::settle();
    EXPECT_EQ(Preferences::instance().getString(QStringLiteral("theme_mode")), QStringLiteral("light"));
    i18n::Translator::instance().setLocale(QStringLiteral("en"));
    EXPECT_EQ(picker.labels(),
              QStringList({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")}));
}

TEST_F(AppearanceTest, ChoosingALanguageSwitchesRelabelsAndIsKept) {
    i18n::restoreLocale();  // what the start-up does: from here on every switch is kept
    i18n::Translator::instance().setLocale(QStringLiteral("zh-CN"));
    test_support::waitFor(TrayService::init());
    const QString trayBefore = trayLabel();
    const int menusBefore = tray.menuSets();

    SettingsPageState settings(&owner);
    EXPECT_EQ(settings.languageName(), QStringLiteral("简体中文"));

    auto* page = openLanguagePage();
    EXPECT_TRUE(page->entries()
                    ->data(page->entries()->index(indexOf(QStringLiteral("zh-CN"))), LocaleEntryList::CurrentRole)
                    .toBool());
    test_support::waitFor(page->chooseFlow(indexOf(QStringLiteral("en"))));
    ManualClock::settle();
    EXPECT_EQ(i18n::Translator::instance().locale(), QStringLiteral("en"));
    EXPECT_EQ(i18n::tr(QStringLiteral("settings.title")), QStringLiteral("Settings"));
    EXPECT_GT(tray.menuSets(), menusBefore);
    EXPECT_NE(trayLabel(), trayBefore);
    EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard);
    EXPECT_EQ(settings.languageName(), QStringLiteral("English"));
    EXPECT_EQ(settings.languageFlag(), QStringLiteral("qrc:/assets/flags/us.svg"));

    // The current language only closes the page.
    const int menusAfter = tray.menuSets();
    page = openLanguagePage();
    int switches = 0;
    QObject::connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, page, [&] { ++switches; });
    test_support::waitFor(page->chooseFlow(indexOf(QStringLiteral("en"))));
    ManualClock::settle();
    EXPECT_EQ(switches, 0);
    EXPECT_EQ(tray.menuSets(), menusAfter);
    EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard);

    // The choice is on disk, where the next start reads it.
    Preferences::resetForTesting();
    EXPECT_EQ(Preferences::instance().getString(QStringLiteral("locale")), QStringLiteral("en"));
}

}  // namespace
