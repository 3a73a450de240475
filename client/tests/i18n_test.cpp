/*
 * Checks the translation tables, the choice of a locale and the filling of places in a text. The
 * tables are reached through one process-wide Translator, so a locale switched in one test would
 * still be set in the next; the fixture puts the fallback locale back after each of its tests. The
 * cases for fillArgs and matchSystemLocale need no fixture, since they compare results and switch
 * nothing themselves.
 */
#include "services/i18n.h"
#include "shell/route_args.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class TranslatorTest : public ::testing::Test {
protected:
    void TearDown() override { i18n::Translator::instance().setLocale(i18n::Translator::fallbackLocale()); }
};

TEST_F(TranslatorTest, EveryLocaleHoldsTheSameKeys) {
    auto& t = i18n::Translator::instance();
    QStringList reference = t.keys(QStringLiteral("zh-CN"));
    reference.sort();
    // Empty lists would compare equal, so the reference must hold keys for the loop to prove
    // anything.
    ASSERT_FALSE(reference.isEmpty());
    for (const QString& locale : i18n::Translator::supportedLocales()) {
        QStringList keys = t.keys(locale);
        keys.sort();
        EXPECT_EQ(keys, reference) << locale.toStdString();
    }
}

TEST_F(TranslatorTest, SwitchingAndFallback) {
    auto& t = i18n::Translator::instance();
    EXPECT_EQ(t.locale(), QStringLiteral("zh-CN"));
    EXPECT_EQ(t.tr(QStringLiteral("app.initializing")), QStringLiteral("正在初始化…"));
    EXPECT_TRUE(t.setLocale(QStringLiteral("en")));
    EXPECT_EQ(t.tr(QStringLiteral("app.initializing")), QStringLiteral("Initializing…"));
    // A refused locale leaves the current one in place, and an unknown key reads as itself.
    EXPECT_FALSE(t.setLocale(QStringLiteral("fr")));
    EXPECT_EQ(t.locale(), QStringLiteral("en"));
    EXPECT_EQ(t.tr(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
}

TEST(TranslatorArgs, PositionalPlaces) {
    struct Case {
        const char* text;
        QStringList args;
        const char* expected;
    } cases[] = {
        {"{} of {}", {QStringLiteral("1"), QStringLiteral("3")}, "1 of 3"},
        {"{} left", {}, "{} left"},
        {"no places", {QStringLiteral("x")}, "no places"},
        {"{}{}", {QStringLiteral("{}"), QStringLiteral("b")}, "{}b"},
        {"{} and {}", {QStringLiteral("only")}, "only and {}"},
    };
    // Places are filled in one pass: a "{}" that an argument brings in stays as text, or the
    // fourth row would give "b{}".
    for (const auto& c : cases) {
        EXPECT_EQ(i18n::fillArgs(QString::fromUtf8(c.text), c.args), QString::fromUtf8(c.expected)) << c.text;
    }
}

TEST(TranslatorLocale, SystemNames) {
    struct Case {
        const char* system;
        const char* expected;
    } cases[] = {{"en_US", "en"}, {"zh_CN", "zh-CN"}, {"zh_TW", "zh-HK"}, {"zh-Hant-HK", "zh-HK"},
                 {"ja_JP", "ja"}, {"ko", "ko"},       {"vi_VN", "vi"},    {"fr_FR", "zh-CN"}};
    for (const auto& c : cases) {
        EXPECT_EQ(i18n::Translator::matchSystemLocale(QString::fromLatin1(c.system)), QString::fromLatin1(c.expected))
            << c.system;
    }
}

TEST_F(TranslatorTest, StartupStatusFollowsTheLocale) {
    LoadingArgs status;
    EXPECT_EQ(status.status(), QString());
    status.setStatusKey(QStringLiteral("app.initializing"));
    // Attached after the key is set, so the one signal counted comes from the locale switch.
    QSignalSpy spy(&status, &LoadingArgs::statusChanged);
    EXPECT_EQ(status.status(), QStringLiteral("正在初始化…"));
    i18n::Translator::instance().setLocale(QStringLiteral("ja"));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(status.status(), QStringLiteral("初期化中…"));
}

}  // namespace
