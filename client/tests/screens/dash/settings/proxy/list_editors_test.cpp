// The routing-rule and chain-proxy pages: the editor forms and their checks, the pending
// flag, apply and the leave guard, saves that overlap or fail, and the lists as the real
// stores keep them in the preferences file.
#include "screens/dash/settings/proxy/app_picker_sheet.h"
#include "screens/dash/settings/proxy/chain_proxy_page.h"
#include "screens/dash/settings/proxy/routing_rules_page.h"
#include "services/chain_proxy_store.h"
#include "services/routing_rule_store.h"

#include "config.h"
#include "platform/app_paths.h"
#include "platform/protector.h"
#include "screens/dash/settings/proxy/proxy_editor_fixture.h"
#include "services/preferences.h"
#include "support/fake_native_channel.h"
#include "support/task_wait.h"

#include <QFile>

#include <filesystem>

#include <deque>

namespace {

using settings_test::Scripted;
using std::chrono::milliseconds;

// A chain entry whose stored detour is empty or no longer offered is expected to show and save
// with this text, so many expectations below use it although the test itself stored an empty
// detour.
const QString kAuto = QStringLiteral("自动选择（推荐）");

// Pages whose saves take the given times on the installed clock, one per save.
template <typename Base, typename List>
class Slow : public Scripted<Base> {
public:
    using Scripted<Base>::Scripted;
    // Mutable because the const saveStored consumes it. Each save takes the front entry and an
    // empty queue means no wait, so the entries left over tell a test how many saves really ran.
    mutable std::deque<int> saveTakesMs;

protected:
    // Replaces only the page's write step: it waits for the scripted time, then writes through the
    // real store, so order and failures in the preferences file are genuine.
    QCoro::Task<void> saveStored(List list) const override {
        int takes = 0;
        if (!saveTakesMs.empty()) {
            // The delay is taken before the first suspension, so a second save that starts while
            // this one sleeps gets its own entry. With {500, 0} the first save waits 500 ms and
            // the second does not wait.
            takes = saveTakesMs.front();
            saveTakesMs.pop_front();
        }
        // A zero skips the sleep altogether, so such a save does not depend on the test moving the
        // clock.
        if (takes > 0) co_await app_clock::sleep(milliseconds(takes));
        // Past the sleep only the list held by this coroutine and a static function are used. Keep
        // it free of page members, because one test deletes the page while a save is still
        // waiting.
        co_await storeSave(std::move(list));
    }

private:
    // The two overloads let one template serve both pages: the list's type picks the store.
    static QCoro::Task<void> storeSave(QList<RoutingRule> l) { return RoutingRuleStore::save(std::move(l)); }
    static QCoro::Task<void> storeSave(QList<ChainProxy> l) { return ChainProxyStore::save(std::move(l)); }
};
using Rules = Slow<RoutingRulesPageState, QList<RoutingRule>>;
using Chains = Slow<ChainProxyPageState, QList<ChainProxy>>;

// Opens what the system protection made but cannot protect anything new right now.
class ProtectRefusingProtector final : public data_protection::Protector {
public:
    // The wrapped protector is made for the folder passed in, so what was protected there earlier
    // can still be opened. The UTF-16 conversion keeps folder names outside ASCII intact.
    explicit ProtectRefusingProtector(const QString& dir)
        : m_system(data_protection::makeSystemProtector(std::filesystem::path(dir.toStdU16String()))) {}
    // An empty result means the text could not be protected. The chain save that needs it must
    // then fail and leave the stored text as it was.
    std::optional<std::string> protect(std::string_view) override { return std::nullopt; }
    // Opening goes to the real protector, so a page can still read the stored list back after its
    // save has failed.
    std::optional<std::string> unprotect(std::string_view blob) override { return m_system->unprotect(blob); }

private:
    std::unique_ptr<data_protection::Protector> m_system;
};

// The defaults equal what the editor saves for a new rule when only type and value are filled in:
// no comment, the proxy action and switched on. Tests therefore name just what differs.
RoutingRule rule(const char* type, const char* value, const char* comment = "", const char* outbound = "proxy",
                 bool enabled = true) {
    return RoutingRule{type, value, comment, outbound, enabled};
}

// An empty detour is stored as given, but a page that loads the entry holds the automatic group
// instead. Expectations on a page's list, or on what it saved, must pass that text explicitly.
ChainProxy proxy(const char* name, const char* detour = "", bool enabled = true, qint64 port = 1080) {
    return ChainProxy{name, "socks", "proxy.example", port, "user", "pw", detour, enabled};
}

class ListEditorsTest : public settings_test::SettingsFixture {
protected:
    void TearDown() override {
        // The overrides live outside the fixture, so values set by the detour candidates test
        // would otherwise carry over into the next test.
        config::detail::setConfigOverrides({});
        SettingsFixture::TearDown();
    }

    Rules* openRules() { return openPage<Rules>(Route::RoutingRules); }
    Chains* openChains() { return openPage<Chains>(Route::ChainProxy); }
    // Opens a page the way navigation does: the route goes on the stack first and the page is then
    // bound to it. The caller gets a page that has finished loading, owned by the screen unless
    // the test deletes it.
    template <typename Page>
    Page* openPage(Route::Id id) {
        Navigator::instance().push(id);
        auto* page = new Page(&screen);
        // The page must hold the very route that was just pushed, since the leave tests compare it
        // with the top of the stack to see whether the page has closed.
        page->setRoute(Navigator::instance().top());
        // Moving by zero time runs what is already due, which is enough for the load because
        // loading has no scripted delay.
        clock.advance(milliseconds(0));
        // An EXPECT rather than an ASSERT, because ASSERT returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_FALSE(page->loading());
        return page;
    }

    // Opens the editor for the entry at index, or for a new entry at -1, and returns its form. The
    // result is null when no sheet opened or when its state is of another form type.
    template <typename Form>
    Form* editor(ListEditorState* page, int index) {
        // Each page class has its own showEditor, so the call is chosen by the page's real type;
        // the page must be one of these two.
        if (auto* rules = qobject_cast<RoutingRulesPageState*>(page)) rules->showEditor(index);
        else qobject_cast<ChainProxyPageState*>(page)->showEditor(index);
        // The sheet is looked up only after pending work has run, so callers can use the returned
        // form at once.
        ManualClock::settle();
        Sheet* sheet = topSheet();
        return sheet ? qobject_cast<Form*>(sheet->state()) : nullptr;
    }

    // Reads the list through the store instead of the page, so a test can tell a change that was
    // saved from one that only shows on screen.
    static QList<RoutingRule> storedRules() { return task_wait::run(RoutingRuleStore::load()); }
    static QList<ChainProxy> storedChains() { return task_wait::run(ChainProxyStore::load()); }

    // As a fixture member it is in place for each test of this suite. Scripted saves and restarts
    // finish only when a test advances it, so no real time passes.
    ManualClock clock;
};

TEST_F(ListEditorsTest, RuleFormStartsFromTheRuleOrTheDefaults) {
    // Saved before the page opens, because the page reads the store while loading. The three rules
    // cover a type outside the usual five with a picker, one without, and a usual type that is
    // switched off.
    task_wait::run(RoutingRuleStore::save({rule("package_name", "com.a", "apps"), rule("geoip", "cn", "", "direct"),
                                           rule("process_name", "a.exe", "", "block", false)}));
    Rules* page = openRules();
    ASSERT_EQ(page->ruleList().size(), 3);

    // Index -1 stands for a new rule. The picker is "app", "process" or empty for none, and an
    // empty hint means the type has no example text.
    struct Case {
        int index;
        // The form offers five usual types and appends the rule's own type only when it is not
        // among them. A package_name or geoip rule therefore sees six and keeps its type, while a
        // process_name rule sees five.
        QStringList types;
        QString type, action, value, comment, picker, hint;
    } cases[] = {
        {-1,
         {"domain", "domain_suffix", "domain_keyword", "ip_cidr", "process_name"},
         "domain",
         "proxy",
         "",
         "",
         "",
         i18n::tr("routing.hint_domain")},
        {0,
         {"domain", "domain_suffix", "domain_keyword", "ip_cidr", "process_name", "package_name"},
         "package_name",
         "proxy",
         "com.a",
         "apps",
         "app",
         i18n::tr("routing.hint_package_name")},
        {1,
         {"domain", "domain_suffix", "domain_keyword", "ip_cidr", "process_name", "geoip"},
         "geoip",
         "direct",
         "cn",
         "",
         "",
         ""},
        {2,
         {"domain", "domain_suffix", "domain_keyword", "ip_cidr", "process_name"},
         "process_name",
         "block",
         "a.exe",
         "",
         "process",
         "chrome.exe"},
    };
    for (const auto& c : cases) {
        auto* form = editor<RoutingRuleForm>(page, c.index);
        ASSERT_NE(form, nullptr) << c.index;
        EXPECT_EQ(form->isNew(), c.index < 0) << c.index;
        EXPECT_EQ(form->types()->values(), c.types) << c.index;
        EXPECT_EQ(form->type(), c.type) << c.index;
        EXPECT_EQ(form->action(), c.action) << c.index;
        EXPECT_EQ(form->value(), c.value) << c.index;
        EXPECT_EQ(form->comment(), c.comment) << c.index;
        EXPECT_EQ(form->picker(), c.picker) << c.index;
        EXPECT_EQ(form->valueHint(), c.hint) << c.index;
        // The sheet is closed before the next round, so topSheet() there can only be the editor of
        // that round.
        topSheet()->dismiss();
        ManualClock::settle();
    }
    // A type without a text of its own shows as it is, with the generic icon.
    EXPECT_EQ(routing_rules::typeLabel("geoip"), "geoip");
    EXPECT_EQ(routing_rules::typeIcon("geoip"), "fork");
    const QModelIndex row = page->rules()->index(1);
    EXPECT_EQ(page->rules()->data(row, RoutingRuleListModel::TypeLabelRole), QVariant("geoip"));

    // Another type keeps the value; the hint follows the type.
    auto* form = editor<RoutingRuleForm>(page, 2);
    form->chooseType("ip_cidr");
    EXPECT_EQ(form->value(), "a.exe");
    EXPECT_EQ(form->valueHint(), i18n::tr("routing.hint_ip_cidr"));
    // The process picker offered for the old type must disappear with it, as an address range is
    // not something to pick from a list.
    EXPECT_EQ(form->picker(), "");
}

TEST_F(ListEditorsTest, RuleEditorSavesEditsDeletesAndChecksTheValue) {
    Rules* page = openRules();
    ASSERT_EQ(page->rules()->count(), 0);  // the empty state

    auto* form = editor<RoutingRuleForm>(page, -1);
    // The second text is not blank, but splitting it at commas and line breaks leaves no entry, so
    // it has to be refused like plain spaces.
    for (const char* blank : {"   ", " , \n ,"}) {
        form->setValue(blank);
        form->save();
        // newToasts() hands over only what appeared since the last call, which is why both rounds
        // expect exactly one message.
        EXPECT_EQ(newToasts(), QStringList{err("routing.value_empty")}) << blank;
    }
    // The value is set while the type is still domain and the type changes afterwards; the check
    // at save must use the type chosen last. A prefix of 33 is out of range for IPv4, which ends
    // at 32.
    form->setValue("10.1.2.0/33");
    form->chooseType("ip_cidr");
    form->save();
    // The message carries the offending entry and the label of the type, so the user can find the
    // bad part in a long list.
    EXPECT_EQ(newToasts(),
              QStringList{err("routing.value_invalid", {"10.1.2.0/33", i18n::tr("routing.type_ip_cidr")})});
    ASSERT_EQ(topSheet(), SheetPresenter::instance().openSheets().value(0));  // still open, form unchanged
    EXPECT_EQ(form->value(), "10.1.2.0/33");

    // Saving trims only the outer ends. The doubled comma and the inner space stay as typed,
    // although the check skips the empty entry between the commas.
    form->setValue("  10.0.0.0/8,, 192.168.0.0/16  ");
    form->setComment("  LAN  ");
    form->chooseAction("direct");
    form->save();
    ManualClock::settle();
    EXPECT_EQ(topSheet(), nullptr);
    ASSERT_EQ(page->ruleList().size(), 1);
    EXPECT_EQ(page->ruleList()[0], rule("ip_cidr", "10.0.0.0/8,, 192.168.0.0/16", "LAN", "direct"));
    // The page's list and the stored one must agree, otherwise the rule was only added on screen.
    EXPECT_EQ(storedRules(), page->ruleList());
    // The comment stands for the rule; without one, the value in a monospaced face.
    const auto title = [&](int i) {
        return page->rules()->data(page->rules()->index(i), RoutingRuleListModel::TitleRole);
    };
    const auto mono = [&](int i) {
        return page->rules()->data(page->rules()->index(i), RoutingRuleListModel::MonospaceRole);
    };
    EXPECT_EQ(title(0), QVariant("LAN"));
    EXPECT_EQ(mono(0), QVariant(false));

    // An edit keeps the rule's switch; the cleared comment brings the value back.
    page->toggle(0, false);
    form = editor<RoutingRuleForm>(page, 0);
    form->setComment("");
    form->save();
    ManualClock::settle();
    // The rule was switched off before the editor opened, so a save that rebuilt the rule from
    // defaults would show here as enabled.
    EXPECT_FALSE(page->ruleList()[0].enabled);
    EXPECT_EQ(title(0), QVariant("10.0.0.0/8,, 192.168.0.0/16"));
    EXPECT_EQ(mono(0), QVariant(true));

    // Dismissing changes nothing; delete removes without asking.
    form = editor<RoutingRuleForm>(page, 0);
    form->setValue("changed.example");
    topSheet()->dismiss();
    ManualClock::settle();
    EXPECT_EQ(page->ruleList()[0].value, "10.0.0.0/8,, 192.168.0.0/16");
    editor<RoutingRuleForm>(page, 0)->remove();
    ManualClock::settle();
    EXPECT_TRUE(page->ruleList().isEmpty());
    // An empty list has to be written as well; otherwise the deleted rule would come back at the
    // next load.
    EXPECT_TRUE(storedRules().isEmpty());
}

TEST_F(ListEditorsTest, RuleValuesAreCheckedAgainstTheirType) {
    struct Case {
        const char* type;
        const char* value;
        std::optional<const char*> bad;
    } cases[] = {
        {"ip_cidr", "10.0.0.0/8", std::nullopt},
        {"ip_cidr", "1.2.3.4, 0.0.0.0/0\n192.168.1.7/32", std::nullopt},
        {"ip_cidr", "2001:db8::/32, ::1, fe80::/10", std::nullopt},
        {"ip_cidr", "10.0.0.1/8", std::nullopt},  // host bits are fine for the core
        {"ip_cidr", "10.0.0.0/33", "10.0.0.0/33"},
        {"ip_cidr", "10.1", "10.1"},  // short forms an address parser would take
        {"ip_cidr", "010.0.0.1", "010.0.0.1"},
        {"ip_cidr", "10.0.0.0/255.0.0.0", "10.0.0.0/255.0.0.0"},
        {"ip_cidr", "10.0.0.0/08", "10.0.0.0/08"},
        {"ip_cidr", "fe80::1%eth0", "fe80::1%eth0"},
        {"ip_cidr", "2001:db8::/129", "2001:db8::/129"},
        {"ip_cidr", "10.0.0.0/8, example.com", "example.com"},
        {"ip_cidr", "256.1.1.1", "256.1.1.1"},
        {"domain", "www.example.com, localhost, _dmarc.example.com", std::nullopt},
        {"domain", "例子.中国", std::nullopt},
        {"domain", "https://example.com", "https://example.com"},
        {"domain", "example.com:443", "example.com:443"},
        {"domain", ".example.com", ".example.com"},
        {"domain", "a..b", "a..b"},
        {"domain", "exa mple.com", "exa mple.com"},
        {"domain_suffix", ".example.com, example.com", std::nullopt},
        {"domain_suffix", "*.example.com", "*.example.com"},
        {"domain_keyword", "google, ads-", std::nullopt},
        {"domain_keyword", "two words", "two words"},
        {"process_name", "chrome.exe, Telegram Desktop.exe", std::nullopt},
        {"process_name", "C:\\Program Files\\x.exe", "C:\\Program Files\\x.exe"},
        {"process_name", "*.exe", "*.exe"},
        {"package_name", "com.example.app, code", std::nullopt},
        {"package_name", "/usr/bin/code", "/usr/bin/code"},
        {"geoip", "anything at all", std::nullopt},  // types the engine skips are not checked
    };
    for (const auto& c : cases) {
        const auto bad = routing_rules::invalidEntry(c.type, QString::fromUtf8(c.value));
        // The expected text becomes a QString first, so the comparison is by content; two
        // optionals holding char pointers would compare addresses.
        const std::optional<QString> expected =
            c.bad ? std::optional<QString>(QString::fromUtf8(*c.bad)) : std::nullopt;
        EXPECT_EQ(bad, expected) << c.type << " " << c.value;
    }
    // Commas and line breaks both separate, each entry is trimmed and empty ones are dropped. The
    // carriage return before "b.com" goes with the trimming, so text with Windows line ends gives
    // the same three entries.
    EXPECT_EQ(routing_rules::valueEntries(" a.com,\r\nb.com,, \n c.com "), QStringList({"a.com", "b.com", "c.com"}));
}

TEST_F(ListEditorsTest, AppPickerPreselectsTheValueAndWritesItsChoiceBack) {
    ScopedNativeChannel channel;
    // The answer lists "code" but not "old-app", so the test also covers a rule naming an app that
    // is no longer installed.
    channel->answer("getInstalledApps", QVariantList{QVariantMap{{"packageName", "code"}, {"appName", "Code"}},
                                                     QVariantMap{{"packageName", "firefox"}, {"appName", "Firefox"}}});
    // Stray spaces, a line break and a trailing comma show that the picker gets clean entries
    // while the field keeps its own text.
    task_wait::run(RoutingRuleStore::save({rule("package_name", " old-app ,\ncode,  ")}));
    Rules* page = openRules();
    auto* form = editor<RoutingRuleForm>(page, 0);
    form->pickApps();
    ManualClock::settle();
    Sheet* pickerSheet = topSheet();
    ASSERT_NE(pickerSheet, nullptr);
    ASSERT_EQ(pickerSheet->kind(), Sheet::AppPicker);
    auto* picker = qobject_cast<AppPickerSheetState*>(pickerSheet->state());
    EXPECT_TRUE(picker->installedApps());
    // The entry missing from the installed apps stays selected. Dropping it here would remove it
    // from the rule as soon as the user confirmed.
    EXPECT_EQ(picker->selected(), QStringList({"old-app", "code"}));

    // Dismissed: the field keeps its text.
    pickerSheet->dismiss();
    ManualClock::settle();
    EXPECT_EQ(form->value(), " old-app ,\ncode,  ");

    form->pickApps();
    ManualClock::settle();
    // Each opening makes a new sheet with its own state, so the pointer from the dismissed one
    // must not be used again.
    picker = qobject_cast<AppPickerSheetState*>(topSheet()->state());
    // Starting from old-app and code, this takes the first out and the next line adds firefox at
    // the end. Confirming joins the rest with a comma and a space, giving "code, firefox" without
    // the old line break.
    picker->toggle("old-app");
    picker->toggle("firefox");
    picker->confirm();
    ManualClock::settle();
    EXPECT_EQ(form->value(), "code, firefox");

    // Process rules pick from the running processes.
    form->chooseType("process_name");
    form->pickApps();
    ManualClock::settle();
    picker = qobject_cast<AppPickerSheetState*>(topSheet()->state());
    EXPECT_FALSE(picker->installedApps());
    // The app picker was opened twice and the process picker once, so a count of two proves that
    // the last one did not ask for the installed apps.
    EXPECT_EQ(channel->count("getInstalledApps"), 2);
}

TEST_F(ListEditorsTest, PendingFlagFollowsTheLatestRunningCheck) {
    task_wait::run(RoutingRuleStore::save({rule("domain", "a.com"), rule("domain", "b.com")}));
    task_wait::run(ChainProxyStore::save({proxy("Office"), proxy("Home")}));
    // Both pages are open at once and run the same steps, since the pending flag belongs to their
    // common base.
    ListEditorState* pages[] = {openRules(), openChains()};
    for (ListEditorState* page : pages) {
        // The scripted fields sit in the templates and not in the common base. A template class
        // cannot carry Q_OBJECT, so dynamic_cast finds the real type here; the comma keeps both
        // assignments under the one condition.
        const auto setRunning = [&](bool running, bool fails = false) {
            if (auto* r = dynamic_cast<Rules*>(page)) r->running = running, r->runningThrows = fails;
            if (auto* c = dynamic_cast<Chains*>(page)) c->running = running, c->runningThrows = fails;
        };
        // Settling lets the save and the running check after it finish, so the flag can be read
        // right away.
        const auto toggle = [&](int index, bool on) {
            if (auto* r = dynamic_cast<Rules*>(page)) r->toggle(index, on);
            if (auto* c = dynamic_cast<Chains*>(page)) c->toggle(index, on);
            ManualClock::settle();
        };
        // The flag goes through four saves: stopped leaves it off, running sets it, a check that
        // throws leaves it set, and stopped again clears it.
        setRunning(false);
        toggle(0, false);
        EXPECT_FALSE(page->pendingApply());  // the next start reads the store
        setRunning(true);
        toggle(1, false);
        EXPECT_TRUE(page->pendingApply());
        setRunning(false, true);
        toggle(1, true);
        EXPECT_TRUE(page->pendingApply());  // a failing check keeps the flag, silently
        setRunning(false);
        toggle(0, true);
        EXPECT_FALSE(page->pendingApply());  // cleared by a change saved while stopped
        EXPECT_TRUE(newToasts().isEmpty());
    }
    // Each entry was switched off once and on again once, so the rules must equal the list the
    // test began with.
    EXPECT_EQ(storedRules(), QList<RoutingRule>({rule("domain", "a.com"), rule("domain", "b.com")}));
    // The chain entries differ from the start only in the detour filled in by the page. The
    // temporary UTF-8 bytes live until the end of the full expression, by which time the proxy
    // holds its own string.
    EXPECT_EQ(storedChains(), QList<ChainProxy>({proxy("Office", kAuto.toUtf8().constData()),
                                                 proxy("Home", kAuto.toUtf8().constData())}));

    // Deleting the last entry while the core runs shows the banner over the empty state.
    Rules* rules = dynamic_cast<Rules*>(pages[0]);
    rules->running = true;
    // The higher index is removed first, so index 0 still points at the remaining rule.
    editor<RoutingRuleForm>(rules, 1)->remove();
    editor<RoutingRuleForm>(rules, 0)->remove();
    ManualClock::settle();
    EXPECT_EQ(rules->rules()->count(), 0);
    EXPECT_TRUE(rules->pendingApply());
}

TEST_F(ListEditorsTest, ApplyAnswersAndFailures) {
    // Only a restart that answers true and does not throw clears the flag. The last case answers
    // true and throws as well, so a throw must win over the answer.
    struct Case {
        const char* what;
        bool answer;
        bool throws;
        bool pendingAfter;
        QString toastKey;
        bool success;
    } cases[] = {
        {"restarted", true, false, false, "applied", true},
        {"not restarted", false, false, true, "apply_failed", false},
        {"restart threw", true, true, true, "apply_failed", false},
    };
    for (const auto& c : cases) {
        // The name doubles as the prefix of the message key, so "routing" and "applied" give
        // "routing.applied".
        for (const QString& area : {QStringLiteral("routing"), QStringLiteral("chain")}) {
            Navigator::instance().replaceAll(Route::Dashboard);
            // Both lists are emptied for each round. Otherwise the second round would find
            // "Office" already taken and the chain save would be refused.
            Preferences::instance().remove(RoutingRuleStore::kPreferenceKey);
            Preferences::instance().remove(ChainProxyStore::kPreferenceKey);
            ListEditorState* page = nullptr;
            if (area == "routing") {
                Rules* r = openRules();
                // Must be set before the save, because the running check made after the save is
                // what raises the pending flag.
                r->running = true;
                r->restartAnswer = c.answer;
                r->restartThrows = c.throws;
                // The restart has to take time, or the page would be done before the second tap
                // could meet a running one.
                r->restartTakes = milliseconds(500);
                editor<RoutingRuleForm>(r, -1)->setValue("a.com");
                qobject_cast<RoutingRuleForm*>(topSheet()->state())->save();
                page = r;
            } else {
                Chains* ch = openChains();
                ch->running = true;
                ch->restartAnswer = c.answer;
                ch->restartThrows = c.throws;
                ch->restartTakes = milliseconds(500);
                auto* form = editor<ChainProxyForm>(ch, -1);
                form->setName("Office");
                form->setServer("proxy.example");
                form->setPort("1080");
                form->save();
                page = ch;
            }
            ManualClock::settle();
            ASSERT_TRUE(page->pendingApply()) << c.what;
            page->apply();
            EXPECT_TRUE(page->applying()) << c.what;
            page->apply();  // a second tap while the first runs does nothing
            // 600 ms is past the 500 ms restart, so its answer has been handled when the checks
            // below run.
            clock.advance(milliseconds(600));
            EXPECT_FALSE(page->applying()) << c.what;
            EXPECT_EQ(page->pendingApply(), c.pendingAfter) << c.what;
            const QString key = area + "." + c.toastKey;
            EXPECT_EQ(newToasts(), QStringList{c.success ? ok(key) : err(key)}) << c.what;
            const int restarts =
                area == "routing" ? dynamic_cast<Rules*>(page)->restarts : dynamic_cast<Chains*>(page)->restarts;
            // The second tap must be dropped, not queued; a queued one would make this two.
            EXPECT_EQ(restarts, 1) << c.what;
            // The page is removed by hand because the screen would otherwise keep it alive into
            // the next round.
            delete page;
        }
    }
}

TEST_F(ListEditorsTest, LeavingAppliesAWaitingChangeFirst) {
    task_wait::run(RoutingRuleStore::save({rule("domain", "a.com")}));
    // The pending column also decides whether the core counts as running, since that is what turns
    // a save into a waiting change.
    struct Case {
        const char* what;
        bool pending;
        bool restartAnswer;
        int restarts;
        QStringList toasts;
    } cases[] = {
        {"nothing waiting: closes at once", false, true, 0, {}},
        {"waiting: restarts, then closes", true, true, 1, {ok("routing.applied")}},
        {"restart fails: says so and closes all the same", true, false, 1, {err("routing.apply_failed")}},
    };
    for (const auto& c : cases) {
        Navigator::instance().replaceAll(Route::Dashboard);
        Rules* page = openRules();
        // A QPointer becomes null if the route is destroyed when it is popped, so the later
        // comparison does not touch a deleted object.
        QPointer<Route> route = page->route();
        page->running = c.pending;
        page->restartAnswer = c.restartAnswer;
        page->restartTakes = milliseconds(300);
        // The rule is already on, yet setting it again still saves and runs the check. The list
        // therefore stays the same for each case.
        page->toggle(0, true);  // a save; pending while the core runs
        ManualClock::settle();
        ASSERT_EQ(page->pendingApply(), c.pending);
        page->requestBack();
        ManualClock::settle();
        EXPECT_EQ(Navigator::instance().top() == route, c.pending) << c.what;  // waits for the restart
        // Time passes beyond the 300 ms restart, after which the page must have closed whether the
        // restart worked or not.
        clock.advance(milliseconds(400));
        EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard) << c.what;
        EXPECT_EQ(page->restarts, c.restarts) << c.what;
        EXPECT_EQ(newToasts(), c.toasts) << c.what;
        delete page;
    }

    // Back while an apply runs: closes without waiting; the restart ends without a toast.
    Navigator::instance().replaceAll(Route::Dashboard);
    Rules* page = openRules();
    page->running = true;
    // The delay keeps the apply running while the user goes back. The page is deleted before the
    // 300 ms are over, and the restart then ends with nobody left to tell.
    page->restartTakes = milliseconds(300);
    page->toggle(0, true);
    ManualClock::settle();
    page->apply();
    page->requestBack();
    ManualClock::settle();
    EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard);
    delete page;  // the view goes with its route
    clock.advance(milliseconds(400));
    EXPECT_TRUE(newToasts().isEmpty());
}

TEST_F(ListEditorsTest, ChainFormStartsFromTheEntryOrTheDefaults) {
    // The cached tags decide which detours are offered: here HK 01, JP 01 and the region groups
    // they match, but not US 09.
    Preferences::instance().setStringList("cached_node_tags", {"HK 01", "JP 01"});
    task_wait::run(
        ChainProxyStore::save({proxy("Zero", "JP 01", true, 0), proxy("Gone", "US 09"), proxy("Web", "HK 01")}));
    Chains* page = openChains();

    auto* form = editor<ChainProxyForm>(page, -1);
    EXPECT_TRUE(form->isNew());
    EXPECT_EQ(form->type(), "socks");
    EXPECT_EQ(form->detour(), kAuto);
    // The joined text is empty only if each of the five fields is, so one comparison covers them.
    EXPECT_EQ(form->name() + form->server() + form->port() + form->username() + form->password(), "");
    topSheet()->dismiss();

    form = editor<ChainProxyForm>(page, 0);
    EXPECT_EQ(form->port(), "");  // a stored port 0 opens empty
    EXPECT_EQ(form->detour(), "JP 01");
    topSheet()->dismiss();

    // A detour no longer offered shows, and saves, as the automatic group.
    const auto via = [&](int i) {
        return page->proxies()->data(page->proxies()->index(i), ChainProxyListModel::ViaRole);
    };
    EXPECT_EQ(via(1), QVariant(i18n::tr("chain.via", {kAuto})));
    EXPECT_EQ(via(2), QVariant(i18n::tr("chain.via", {"HK 01"})));
    form = editor<ChainProxyForm>(page, 1);
    EXPECT_EQ(form->detour(), kAuto);
    form->setPassword("  spaced  ");
    form->setUsername("  user  ");
    form->chooseType("http");
    form->save();
    ManualClock::settle();
    const ChainProxy saved = page->proxyList()[1];
    EXPECT_EQ(saved.detour, kAuto);
    EXPECT_EQ(saved.password, "  spaced  ");  // as typed
    // The user name is trimmed while the password is not, since spaces may be part of a password.
    EXPECT_EQ(saved.username, "user");
    EXPECT_EQ(saved.type, "http");
    EXPECT_EQ(page->proxies()->data(page->proxies()->index(1), ChainProxyListModel::TypeLabelRole),
              QVariant(i18n::tr("chain.type_http")));

    // The detour picker: the candidates with the current one marked; a tap picks.
    form = editor<ChainProxyForm>(page, 2);
    form->pickDetour();
    ManualClock::settle();
    auto* picker = qobject_cast<DetourPickerArgs*>(topSheet()->state());
    ASSERT_NE(picker, nullptr);
    // The order is fixed: the automatic group, then the region groups that match a tag, then the
    // tags themselves.
    EXPECT_EQ(picker->candidates()->values(), QStringList({kAuto, "香港优选", "日本优选", "HK 01", "JP 01"}));
    EXPECT_EQ(picker->candidates()->current(), "HK 01");
    topSheet()->dismiss();
    ManualClock::settle();
    // Closing the picker without a choice must leave the form's detour alone.
    EXPECT_EQ(form->detour(), "HK 01");
    form->pickDetour();
    ManualClock::settle();
    qobject_cast<DetourPickerArgs*>(topSheet()->state())->choose("日本优选");
    ManualClock::settle();
    EXPECT_EQ(form->detour(), "日本优选");
}

TEST_F(ListEditorsTest, ChainSaveChecksInOrderAndRefusesTakenNames) {
    Preferences::instance().setStringList("cached_node_tags", {"HK 01", "Osaka 2"});
    task_wait::run(ChainProxyStore::save({proxy("Office"), proxy("Home")}));
    // A row may break several rules, and only the first in the order name, server, port is
    // reported. "empty name" also lacks a server and has the port "x", yet expects just the name
    // message.
    struct Case {
        const char* what;
        // -1 adds an entry and any other index edits that one. The "block" row edits entry 1,
        // which shows that reserved names are refused on an edit too.
        int index;
        const char* name;
        const char* server;
        const char* port;
        std::optional<QString> error;
    } cases[] = {
        {"empty name", -1, "  ", "", "x", "chain.name_empty"},
        {"empty server", -1, "New", " ", "x", "chain.server_empty"},
        {"port 0", -1, "New", "h", "0", "chain.port_invalid"},
        {"port 65536", -1, "New", "h", "65536", "chain.port_invalid"},
        {"port not a number", -1, "New", "h", "10a", "chain.port_invalid"},
        {"port empty", -1, "New", "h", "", "chain.port_invalid"},
        {"another entry's name", -1, "Office", "h", "1", "chain.name_dup"},
        {"the automatic group", -1, "自动选择（推荐）", "h", "1", "chain.name_dup"},
        {"an offered region group", -1, "香港优选", "h", "1", "chain.name_dup"},
        {"a region group no node matches now", -1, "新加坡优选", "h", "1", "chain.name_dup"},
        {"a cached node tag", -1, "Osaka 2", "h", "1", "chain.name_dup"},
        {"the selector group", -1, "节点选择", "h", "1", "chain.name_dup"},
        {"direct", -1, "direct", "h", "1", "chain.name_dup"},
        {"block", 1, "block", "h", "1", "chain.name_dup"},
        {"names compare with case", -1, "office", "h", " 1080 ", std::nullopt},
        {"its own unchanged name", 0, "Office", "h", "65535", std::nullopt},
        {"lowest port", 1, "Home", "h", "1", std::nullopt},
    };
    Chains* page = openChains();
    // The rows build on each other: the three accepted ones add "office" as entry 2 and then
    // change the ports of entries 0 and 1. The checks after the loop depend on that order.
    for (const auto& c : cases) {
        auto* form = editor<ChainProxyForm>(page, c.index);
        ASSERT_NE(form, nullptr) << c.what;
        form->setName(c.name);
        form->setServer(c.server);
        form->setPort(c.port);
        form->save();
        ManualClock::settle();
        if (c.error) {
            EXPECT_EQ(newToasts(), QStringList{err(*c.error)}) << c.what;
            EXPECT_NE(topSheet(), nullptr) << c.what;
            // After a refusal the form keeps the name as typed, spaces included, so the user can
            // correct it.
            EXPECT_EQ(form->name(), c.name) << c.what;
            topSheet()->dismiss();
            ManualClock::settle();
        } else {
            EXPECT_TRUE(newToasts().isEmpty()) << c.what;
            EXPECT_EQ(topSheet(), nullptr) << c.what;
        }
    }
    ASSERT_EQ(page->proxyList().size(), 3);
    EXPECT_EQ(page->proxyList()[2].name, "office");
    // The port was typed as " 1080 ", so the spaces around it are dropped before it is read as a
    // number.
    EXPECT_EQ(page->proxyList()[2].port, 1080);
    EXPECT_EQ(page->proxyList()[0].port, 65535);
    EXPECT_EQ(page->proxyList()[1].port, 1);
    EXPECT_EQ(storedChains(), page->proxyList());
}

TEST_F(ListEditorsTest, DetourCandidates) {
    // In the second case the tags start with a US node, yet the Hong Kong group comes first, so
    // the groups follow their own order. "hk-02" matches in lower case, "Tokyo" brings no Japan
    // group, and the repeated "US Seattle" stays twice.
    struct Case {
        const char* what;
        // No value removes the preference itself, which is a different state from a stored empty
        // list.
        std::optional<QStringList> cached;
        const char* regions;
        QStringList expected;
    } cases[] = {
        {"no cached tags", std::nullopt, "true", {kAuto}},
        {"groups that match, in table order, then every tag as stored",
         QStringList{"US Seattle", "hk-02", "Tokyo", "US Seattle", "新加坡 1"},
         "true",
         {kAuto, "香港优选", "美国优选", "新加坡优选", "US Seattle", "hk-02", "Tokyo", "US Seattle", "新加坡 1"}},
        {"region groups turned off", QStringList{"HK 01", "JP 01"}, "false", {kAuto, "HK 01", "JP 01"}},
        {"anything but \"false\" keeps them", QStringList{"JP 01"}, "False", {kAuto, "日本优选", "JP 01"}},
    };
    for (const auto& c : cases) {
        config::detail::setConfigOverrides({{"show_region_groups", c.regions}});
        if (c.cached) Preferences::instance().setStringList("cached_node_tags", *c.cached);
        else Preferences::instance().remove("cached_node_tags");
        // The candidates are computed without a page, from the configuration and the cached tags
        // alone, so each round needs only those two set.
        EXPECT_EQ(task_wait::run(ChainProxyPageState::loadDetourCandidates()), c.expected) << c.what;
    }
}

TEST_F(ListEditorsTest, ListsReadBackThroughTheStoresAndPasswordsStayProtected) {
    Chains* chains = openChains();
    auto* form = editor<ChainProxyForm>(chains, -1);
    form->setName("Office");
    form->setServer("10.0.0.5");
    form->setPort("1080");
    form->setUsername("me");
    form->setPassword("s3cret-chain-pass");
    form->save();
    Rules* rules = openRules();
    auto* ruleForm = editor<RoutingRuleForm>(rules, -1);
    ruleForm->setValue("example.com");
    ruleForm->chooseType("domain_suffix");
    ruleForm->save();
    ManualClock::settle();

    // The file holds the rules in their stored form and the chain list only protected.
    QFile file(Preferences::filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("s3cret-chain-pass"));
    // The server address must be hidden too, which shows that the whole list is protected and not
    // just the password.
    EXPECT_FALSE(bytes.contains("10.0.0.5"));
    // Opening the protected text must give the password back; its absence from the file alone
    // could also mean that it was lost.
    EXPECT_TRUE(Preferences::instance().getProtected("custom_chain_proxies")->contains("s3cret-chain-pass"));
    // The list is JSON text kept as a string inside a JSON file, so its quotes appear with
    // backslashes. The raw literal matches those bytes exactly, including the order of the fields.
    EXPECT_TRUE(bytes.contains(
        R"([{\"type\":\"domain_suffix\",\"value\":\"example.com\",\"comment\":\"\",\"outbound\":\"proxy\",\"enabled\":true}])"));

    // A later start reads the same lists from the file.
    Preferences::resetForTesting();
    Chains* again = openChains();
    ASSERT_EQ(again->proxyList().size(), 1);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(again->proxyList()[0],
              (ChainProxy{"Office", "socks", "10.0.0.5", 1080, "me", "s3cret-chain-pass", kAuto, true}));
    Rules* rulesAgain = openRules();
    EXPECT_EQ(rulesAgain->ruleList(), QList<RoutingRule>({rule("domain_suffix", "example.com")}));
}

TEST_F(ListEditorsTest, OverlappingSavesEndWithTheNewerList) {
    task_wait::run(RoutingRuleStore::save({rule("domain", "a.com"), rule("domain", "b.com")}));
    task_wait::run(ChainProxyStore::save({proxy("Office"), proxy("Home")}));
    Rules* rules = openRules();
    Chains* chains = openChains();
    // The first save takes long, the second none: written in the order asked, the older
    // list would land last.
    rules->saveTakesMs = {500, 0};
    chains->saveTakesMs = {500, 0};
    rules->toggle(0, false);
    chains->toggle(0, false);
    // At 100 ms the first save still has 400 ms to go, so the next toggles ask for a save while
    // one is running.
    clock.advance(milliseconds(100));
    rules->toggle(1, false);
    chains->toggle(1, false);
    clock.advance(milliseconds(1000));
    EXPECT_EQ(storedRules(), QList<RoutingRule>({rule("domain", "a.com", "", "proxy", false),
                                                 rule("domain", "b.com", "", "proxy", false)}));
    EXPECT_EQ(storedChains(), QList<ChainProxy>({proxy("Office", kAuto.toUtf8().constData(), false),
                                                 proxy("Home", kAuto.toUtf8().constData(), false)}));
    // Both delays must be used up, which proves that two saves ran and the right result did not
    // come from a single late one.
    EXPECT_TRUE(rules->saveTakesMs.empty() && chains->saveTakesMs.empty());

    // Several asked for while one runs: one more save, with the newest list.
    rules->saveTakesMs = {500, 0, 0};
    rules->toggle(0, true);
    clock.advance(milliseconds(100));
    // This change and the next are both asked for during the 500 ms save. They merge into one
    // follow-up save that takes the first 0 and leaves the second 0 unused.
    rules->toggle(1, true);
    rules->toggle(0, false);
    clock.advance(milliseconds(1000));
    // One entry left of three means two saves ran; a save for each toggle would have emptied the
    // queue.
    EXPECT_EQ(rules->saveTakesMs.size(), 1u);
    EXPECT_EQ(storedRules(),
              QList<RoutingRule>({rule("domain", "a.com", "", "proxy", false), rule("domain", "b.com")}));

    // A save still running when the page closes is completed, and so is the one after it.
    rules->saveTakesMs = {500, 0};
    rules->toggle(0, true);
    rules->toggle(1, false);
    // At this point the first save is still asleep and the one with the second change is waiting
    // behind it. Both changes must reach the store although the page is gone.
    delete rules;
    clock.advance(milliseconds(1000));
    EXPECT_EQ(storedRules(),
              QList<RoutingRule>({rule("domain", "a.com"), rule("domain", "b.com", "", "proxy", false)}));
}

TEST_F(ListEditorsTest, AFailedSaveIsReportedAndThePageShowsWhatIsStored) {
    task_wait::run(RoutingRuleStore::save({rule("domain", "kept.com")}));
    task_wait::run(ChainProxyStore::save({proxy("Kept")}));
    Rules* rules = openRules();
    Chains* chains = openChains();
    rules->running = true;

    // The rules' file cannot be written any more (its folder is gone from under it).
    QFile blocker(dir.file("blocked"));
    // A plain file now stands where the new path needs a folder, so "blocked/sub" cannot be
    // created and the write fails without relying on file permissions.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Switched only after both lists were stored and loaded, so that just the save below meets the
    // missing folder.
    app_paths::setAppSupportDir(dir.file("blocked/sub"));
    auto* form = editor<RoutingRuleForm>(rules, -1);
    form->setValue("lost.com");
    form->save();
    ManualClock::settle();
    EXPECT_EQ(newToasts(), QStringList{err("routing.save_failed")});
    // The new rule is dropped again, because the page falls back to the stored list instead of
    // showing something that would vanish at the next start.
    EXPECT_EQ(rules->ruleList(), QList<RoutingRule>({rule("domain", "kept.com")}));
    EXPECT_EQ(rules->rules()->count(), 1);
    EXPECT_FALSE(rules->pendingApply());  // no running check after a failed save
    EXPECT_EQ(rules->runningChecks, 0);
    // The folder is put back before the chain part, so that the failure there comes from the
    // protector and not from the path.
    app_paths::setAppSupportDir(dir.path());

    // The chain list cannot be protected: the stored list stays, protected as it was.
    data_protection::setProtector(std::make_unique<ProtectRefusingProtector>(dir.path()));
    // This reads the raw protected text rather than the opened list, so even protecting the same
    // content anew would show as a change.
    const auto before = Preferences::instance().getString("custom_chain_proxies");
    chains->toggle(0, false);
    ManualClock::settle();
    EXPECT_EQ(newToasts(), QStringList{err("chain.save_failed")});
    EXPECT_EQ(Preferences::instance().getString("custom_chain_proxies"), before);
    // The refusing protector is taken out once the stored text has been compared; the remaining
    // checks look only at the list the page already holds.
    data_protection::setProtector(nullptr);
    EXPECT_EQ(chains->proxyList(), QList<ChainProxy>({proxy("Kept", kAuto.toUtf8().constData())}));
    // The switch turned off by the failed change must be on again, matching what is stored.
    EXPECT_TRUE(chains->proxyList()[0].enabled);
}

}  // namespace
