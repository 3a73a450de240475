// The routing-mode control and the settings page's mode: which segment is marked, where the
// mode is read from, and when a change is kept.
#include "components/mode_picker.h"
#include "screens/dash/settings/settings_page.h"
#include "services/preferences.h"
#include "services/singbox/clash_secret.h"
#include "services/singbox/singbox_clash_api.h"
#include "support/settings_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using test_support::StandinConfig;
using test_support::StandinProcess;

namespace {

TEST(ModePicker, SelectedSegment) {
    const QStringList defaults{QStringLiteral("rule"), QStringLiteral("global")};
    const QStringList core{QStringLiteral("Rule"), QStringLiteral("Global"), QStringLiteral("Direct")};
    const struct {
        std::optional<QString> mode;
        QStringList modes;
        int index;
    } rows[] = {
        {std::nullopt, defaults, 0},
        {QStringLiteral("rule"), defaults, 0},
        {QStringLiteral("global"), defaults, 1},
        {QStringLiteral("Rule"), defaults, 0},  // ignoring case
        {QStringLiteral("GLOBAL"), core, 1},
        {QStringLiteral("direct"), core, 2},
        {QStringLiteral("direct"), defaults, 0},  // not offered: the first segment
        {QString(), core, 0},
        {QStringLiteral("rule"), {}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mode.value_or(QStringLiteral("<none>")).toStdString() + " in " +
                     r.modes.join(',').toStdString());
        // Index 0 is also the answer for no match, so it does not prove that an entry exists:
        // "direct" in the two defaults gives 0, and so does "rule" in an empty list. "GLOBAL" in
        // the core's list passes over "Rule" and matches "Global" at 1.
        EXPECT_EQ(mode_picker::selectedIndex(r.mode, r.modes), r.index);
    }
}

TEST(ModePicker, LabelsAndIconsByTheExactEntry) {
    // The table below translates its expected labels while it is being built, so the locale has to
    // be set first.
    i18n::Translator::instance().setLocale(QStringLiteral("en"));
    const struct {
        const char* entry;
        const char* icon;
        QString label;
    } rows[] = {
        {"rule", "route", i18n::tr(QStringLiteral("settings.rule_mode"))},
        {"Rule", "route", i18n::tr(QStringLiteral("settings.rule_mode"))},
        {"global", "globe", i18n::tr(QStringLiteral("settings.global_mode"))},
        {"Global", "globe", i18n::tr(QStringLiteral("settings.global_mode"))},
        {"RULE", "help", QStringLiteral("RULE")},
        {"Direct", "help", QStringLiteral("Direct")},
    };
    for (const auto& r : rows) {
        // Unlike the marking of a segment, this lookup goes by exact text. "rule" and "Rule" are
        // both known, but "RULE" gets the help icon and its own text as label.
        const auto info = mode_picker::modeInfo(QString::fromLatin1(r.entry));
        EXPECT_EQ(info.icon, QString::fromLatin1(r.icon)) << r.entry;
        EXPECT_EQ(info.label, r.label) << r.entry;
    }
    // The labels follow the language.
    i18n::Translator::instance().setLocale(QStringLiteral("zh-CN"));
    // The expected text is written out instead of translated here, so a label kept from the
    // English round above would be caught.
    EXPECT_EQ(mode_picker::modeInfo(QStringLiteral("rule")).label, QStringLiteral("规则"));
}

class ModeTest : public SettingsFixture {
protected:
    // The address source is static and outlives the test, so it is emptied here to keep this
    // core's address out of the next test.
    void TearDown() override {
        SingboxClashApi::setAddressSource({});
        SettingsFixture::TearDown();
    }
    SettingsPageState* makePage() {
        auto* page = new SettingsPageState(&window);
        // The result of the wait is not checked. A page that never gets a mode is still returned,
        // and the test's own expectations then fail.
        until([page] { return page->hasMode(); });
        return page;
    }
    // Empty when nothing has been saved, which lets a test tell an unsaved default from a saved
    // "rule".
    static std::optional<QString> stored() { return Preferences::instance().getString(QStringLiteral("clash_mode")); }
    // The secret goes into the document before write(), since the process is started from the
    // written file. A failed start returns only from this helper, leaving the address source and
    // the running flag untouched while the calling test goes on.
    void startCore() {
        core.doc["experimental"]["clash_api"]["secret"] = clash_secret::current().toStdString();
        ASSERT_TRUE(process.start(core.write(), core.apiPort));
        const QString address = core.apiAddress();
        SingboxClashApi::setAddressSource([address] { return address; });
        links.running = true;
    }
    int modePatches() const {
        int n = 0;
        for (const auto& line : test_support::readJournal(core.journalPath()))
            n += line["event"] == "api" && line["method"] == "PATCH";
        return n;
    }

    // The process is declared after the configuration and is therefore destroyed before it.
    StandinConfig core{QString()};
    StandinProcess process;
};

TEST_F(ModeTest, WithoutACoreThePreferenceHolds) {
    auto* page = makePage();
    EXPECT_EQ(page->mode(), QStringLiteral("rule"));
    EXPECT_EQ(page->pickerModes(), mode_picker::defaultModes());
    // Showing the default "rule" must not write it to the preferences.
    EXPECT_FALSE(stored());

    Preferences::instance().setString(QStringLiteral("clash_mode"), QStringLiteral("global"));
    test_support::waitFor(page->loadClashMode());
    EXPECT_EQ(page->mode(), QStringLiteral("global"));
    test_support::waitFor(page->setClashModeFlow(QStringLiteral("rule")));
    EXPECT_EQ(page->mode(), QStringLiteral("rule"));
    EXPECT_EQ(stored(), QStringLiteral("rule"));

    // "Rule" marks the rule segment, and choosing "rule" is still a change.
    Preferences::instance().setString(QStringLiteral("clash_mode"), QStringLiteral("Rule"));
    test_support::waitFor(page->loadClashMode());
    EXPECT_EQ(mode_picker::selectedIndex(page->mode(), page->pickerModes()), 0);
    // The test for an unchanged mode has to compare exact text. If it ignored case, this call
    // would return early and leave "Rule" stored.
    test_support::waitFor(page->setClashModeFlow(QStringLiteral("rule")));
    EXPECT_EQ(stored(), QStringLiteral("rule"));

    // A native layer that fails its answer counts as no core.
    links.failIsRunning = true;
    // The page holds "rule" at this point, so a load that merely kept the old mode would not pass.
    Preferences::instance().setString(QStringLiteral("clash_mode"), QStringLiteral("global"));
    test_support::waitFor(page->loadClashMode());
    EXPECT_EQ(page->mode(), QStringLiteral("global"));
}

TEST_F(ModeTest, TheRunningCoresModeIsShownAndChanged) {
    startCore();
    // The preference disagrees with the core's starting mode on purpose, so the value shown
    // reveals which source was read.
    Preferences::instance().setString(QStringLiteral("clash_mode"), QStringLiteral("global"));
    auto* page = makePage();
    // The core's own mode wins over the preference.
    EXPECT_EQ(page->mode(), QStringLiteral("rule"));
    EXPECT_EQ(page->modeList(), QStringList({QStringLiteral("rule"), QStringLiteral("global")}));

    page->setClashMode(QStringLiteral("global"));
    EXPECT_EQ(page->mode(), QStringLiteral("global"));  // the thumb moves at once
    EXPECT_TRUE(page->modeBusy());
    page->setClashMode(QStringLiteral("rule"));  // a tap during a change does nothing
    ASSERT_TRUE(until([&] { return !page->modeBusy(); }));
    EXPECT_EQ(stored(), QStringLiteral("global"));
    // Asks the core itself, as the page would show "global" even before the core had accepted it.
    EXPECT_EQ((*test_support::waitFor(SingboxClashApi::fetchClashConfig()))["mode"], "global");
    // One request means that the tap on "rule" was dropped, not queued until the first change was
    // done.
    EXPECT_EQ(modePatches(), 1);
    // The selected segment: no call at all.
    test_support::waitFor(page->setClashModeFlow(QStringLiteral("global")));
    EXPECT_EQ(modePatches(), 1);
}

TEST_F(ModeTest, AChangeTheCoreRefusesKeepsTheOldMode) {
    startCore();
    auto* page = makePage();
    // Moves both sides away from the default first, so that a wrong fall back to "rule" would show
    // up below.
    test_support::waitFor(page->setClashModeFlow(QStringLiteral("global")));
    ASSERT_EQ(stored(), QStringLiteral("global"));

    // The core answers with an error status (here: a secret it no longer takes).
    clash_secret::renew();
    // The process still expects the secret it was started with. The page shows the new mode before
    // the answer comes, so a refusal has to put "global" back and end the busy state.
    test_support::waitFor(page->setClashModeFlow(QStringLiteral("rule")));
    EXPECT_EQ(page->mode(), QStringLiteral("global"));
    EXPECT_FALSE(page->modeBusy());
    EXPECT_EQ(stored(), QStringLiteral("global"));
    // The user learns the switch failed.
    EXPECT_EQ(lastToast(), i18n::tr(QStringLiteral("settings.mode_switch_failed")));
    EXPECT_EQ(lastToastKind(), toastTypeName(ToastType::error));

    // A core that cannot be reached: the same, and the load falls back to the preference.
    SingboxClashApi::setAddressSource([] { return QStringLiteral("127.0.0.1:%1").arg(test_support::freePort()); });
    test_support::waitFor(page->setClashModeFlow(QStringLiteral("rule")));
    EXPECT_EQ(page->mode(), QStringLiteral("global"));
    EXPECT_EQ(stored(), QStringLiteral("global"));
    // The fixture still reports a running core, but its address does not answer, so this load has
    // to use the preference and the default segments.
    test_support::waitFor(page->loadClashMode());
    EXPECT_EQ(page->mode(), QStringLiteral("global"));
    EXPECT_EQ(page->pickerModes(), mode_picker::defaultModes());
}

}  // namespace
