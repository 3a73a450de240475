// The language of the last run comes back at start, and every switch is kept for the next.
#include "services/i18n.h"
#include "services/preferences.h"
#include "support/temp_app_dir.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

TEST(LocaleRestore, SavedChoiceOrTheSystemsLocale) {
    const QString system = i18n::Translator::matchSystemLocale(QLocale::system().name());
    struct Case {
        const char* name;
        std::optional<QString> saved;
        QString expected;
    } cases[] = {
        {"a saved choice", QStringLiteral("ja"), QStringLiteral("ja")},
        {"nothing saved", std::nullopt, system},
        {"a locale the client does not have", QStringLiteral("fr"), system},
    };
    auto& t = i18n::Translator::instance();
    for (const auto& c : cases) {
        {
            // Another locale in use before, so the restore has something to change.
            TempAppDir before;
            t.setLocale(QStringLiteral("ko"));
        }
        TempAppDir dir;
        if (c.saved) Preferences::instance().setString(QStringLiteral("locale"), *c.saved);
        i18n::restoreLocale();
        EXPECT_EQ(t.locale(), c.expected) << c.name;
        EXPECT_EQ(Preferences::instance().getString(QStringLiteral("locale")), c.expected) << c.name << ": kept";
        t.setLocale(QStringLiteral("vi"));
        EXPECT_EQ(Preferences::instance().getString(QStringLiteral("locale")), QStringLiteral("vi")) << c.name;
    }
    TempAppDir after;
    t.setLocale(i18n::Translator::fallbackLocale());
}

}  // namespace
