// The editors against the real engine: a rule added on the routing page and applied, and a
// chain proxy added on its page and applied, reach the configuration of the running core
// stand-in, read back through the stores the engine reads at every start.
#include "models/json_text.h"
#include "screens/dash/settings/proxy/chain_proxy_page.h"
#include "screens/dash/settings/proxy/routing_rules_page.h"

#include "platform/app_paths.h"
#include "platform/system_proxy.h"
#include "screens/dash/settings/proxy/proxy_editor_fixture.h"
#include "services/crypto_helper.h"
#include "services/preferences.h"
#include "services/singbox/engine_links.h"
#include "services/singbox/node_fixtures.h"
#include "services/singbox/singbox_clash_api.h"
#include "services/singbox/singbox_service.h"
#include "support/port_slot.h"
#include "support/standin_core.h"
#include "support/standin_links.h"
#include "support/task_wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <csignal>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using Json = nlohmann::ordered_json;

// Takes the place of the platform's proxy settings, so that connecting and stopping the core
// leaves the proxy of the machine running the test alone. Every call completes at once and reports
// nothing set.
class NoSystemProxy final : public system_proxy::SystemProxy {
public:
    system_proxy::Values httpProxyValues(const QString&, int) const override { return {}; }
    QCoro::Task<void> setHttpProxy(QString, int) override { co_return; }
    QCoro::Task<void> restore(system_proxy::Values) override { co_return; }
    QCoro::Task<void> clear() override { co_return; }
    QCoro::Task<std::optional<system_proxy::Setting>> current() override { co_return std::nullopt; }
};

// The cores run on ports of this process alone (the engine's own ranges are shared): the slot
// is taken before the fixture's engine is made with it.
struct OwnPorts {
    test_support::PortSlot m_ports;
};

// Base classes are constructed in the order listed, so OwnPorts has to stay first: the constructor
// below reads m_ports while building SettingsFixture. As an ordinary member it would not exist yet
// at that point.
class EditorsEndToEndTest : private OwnPorts, public settings_test::SettingsFixture {
protected:
    EditorsEndToEndTest() : SettingsFixture(m_ports.options()) {}

    void SetUp() override {
        SettingsFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        // A private copy: the stray-core sweep ends every process of the core's executable.
        QDir().mkpath(m_dir.filePath("bin"));
        engine.storedLists = true;
        engine.binary = m_dir.filePath("bin/sing-box");
        ASSERT_TRUE(QFile::copy(TOVRA_BIN_DIR "/sing-box", engine.binary));
        // The owner needs the execute bit, or the copied core could not be started.
        QFile::setPermissions(engine.binary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(test_support::copyShippedRuleSets(dir.path()));
        CryptoHelper::resetForTesting();
        // The links, the proxy facility and the address source are global hooks that now point
        // into this fixture. TearDown has to take each of them back before the members are
        // destroyed.
        engine_links::setLinks(&engine);
        system_proxy::setFacility(&noProxy);
        SingboxClashApi::setAddressSource([this] { return m_core.clashApiAddress(); });
    }
    void TearDown() override {
        // The core is stopped first, while the links it was started with are still in place; only
        // then are the hooks cleared and the base fixture taken down.
        task_wait::run(m_core.stop());
        engine.kill();
        engine_links::setLinks(nullptr);
        system_proxy::setFacility(nullptr);
        SingboxClashApi::setAddressSource({});
        SettingsFixture::TearDown();
    }

    // The configuration the running core was started with.
    static Json runningConfig() {
        // The file is stored encrypted with the local file password, so it is decrypted before
        // parsing. A file that cannot be opened gives a null value, which the is_object() check in
        // the test catches.
        QFile file(SingboxService::configPath());
        if (!file.open(QIODevice::ReadOnly)) return Json();
        const QByteArray plain =
            CryptoHelper::decrypt(QString::fromUtf8(file.readAll()), CryptoHelper::localFilePassword());
        return json_text::parseOrDiscarded(plain.toStdString());
    }

    // Pushes the route, builds the page by hand with the route now on top, and returns once the
    // page has loaded, so callers can edit straight away.
    template <typename Page>
    Page* openPage(Route::Id id) {
        Navigator::instance().push(id);
        auto* page = new Page(&screen);
        page->setRoute(Navigator::instance().top());
        test_support::waitUntil([&] { return !page->loading(); });
        return page;
    }
    // Waits for the saved edit to show up as pending, since apply() needs something to apply.
    // Success takes both an end to applying and a cleared pending flag: a page that stops applying
    // with the change still pending counts as failed.
    static bool applied(ListEditorState* page) {
        if (!test_support::waitUntil([&] { return page->pendingApply(); })) return false;
        page->apply();
        return test_support::waitUntil([&] { return !page->applying(); }, 20000) && !page->pendingApply();
    }

    // Declared before the engine and therefore destroyed after it, so the directory with the
    // copied core outlives the object that uses it.
    QTemporaryDir m_dir;
    test_support::StandInLinks engine;
    NoSystemProxy noProxy;
};

TEST_F(EditorsEndToEndTest, ARuleAndAChainProxyAppliedOnThePagesReachTheRunningCore) {
    // Two nodes, so the detour chosen later, JP 01, is a real choice and not the only entry.
    const NodeList nodes = {fixtures::node("trojan", "HK 01", "127.0.0.1", 443, {{"password", "pw-1"}}),
                            fixtures::node("trojan", "JP 01", "127.0.0.1", 444, {{"password", "pw-2"}})};
    task_wait::run(m_core.connectWithNodes(nodes, false));
    ASSERT_TRUE(task_wait::run(m_core.isRunning()));
    // What the home screen keeps of the node list.
    Preferences::instance().setStringList("cached_node_tags", {"HK 01", "JP 01"});

    auto* rules = openPage<RoutingRulesPageState>(Route::RoutingRules);
    // -1 opens the editor for a new entry instead of an existing row.
    rules->showEditor(-1);
    ManualClock::settle();
    auto* ruleForm = qobject_cast<RoutingRuleForm*>(topSheet()->state());
    ruleForm->chooseType("domain_suffix");
    // One text field holds both domains; the comma and the blank after it must be gone in the
    // configuration, where they form an array of two.
    ruleForm->setValue("example.com, example.org");
    ruleForm->chooseAction("direct");
    ruleForm->save();
    ASSERT_TRUE(applied(rules));
    EXPECT_EQ(newToasts(), QStringList{ok("routing.applied")});

    const Json afterRule = runningConfig();
    ASSERT_TRUE(afterRule.is_object());
    // The order of the keys matters: ordered_json keeps insertion order and compares by it, so
    // "domain_suffix" has to come before "outbound" here as in the written rule.
    const Json expectedRule = {{"domain_suffix", {"example.com", "example.org"}}, {"outbound", "direct"}};
    const Json& routeRules = afterRule["route"]["rules"];
    EXPECT_NE(std::find(routeRules.begin(), routeRules.end(), expectedRule), routeRules.end())
        << json_text::dump(routeRules);
    // Nothing is pending after the apply, so going back leaves the page and the chain page opens
    // from the dashboard as well.
    rules->requestBack();
    ManualClock::settle();
    EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard);

    auto* chains = openPage<ChainProxyPageState>(Route::ChainProxy);
    chains->showEditor(-1);
    ManualClock::settle();
    auto* chainForm = qobject_cast<ChainProxyForm*>(topSheet()->state());
    chainForm->setName("Office");
    chainForm->setServer("127.0.0.1");
    chainForm->setPort("1080");
    chainForm->setUsername("me");
    chainForm->setPassword("chain-pw");
    chainForm->pickDetour();
    // The picker opens as a sheet above the form, so it has to settle before topSheet() returns
    // it. The form pointer is kept for the save that follows.
    ManualClock::settle();
    qobject_cast<DetourPickerArgs*>(topSheet()->state())->choose("JP 01");
    ManualClock::settle();
    chainForm->save();
    ASSERT_TRUE(applied(chains));
    EXPECT_EQ(newToasts(), QStringList{ok("chain.applied")});

    // The running core offers the chain proxy beside the nodes, reached through the node.
    const auto selector = task_wait::run(SingboxClashApi::fetchGroupInfo(QStringLiteral("节点选择")));
    ASSERT_TRUE(selector.has_value());
    // A group without "all" becomes an empty array, so the search below fails with a readable
    // message instead of throwing.
    const Json members = selector->value("all", Json::array());
    EXPECT_NE(std::find(members.begin(), members.end(), Json("Office")), members.end()) << json_text::dump(members);
    // Read afresh, because applying the chain proxy wrote a new configuration.
    const Json afterChain = runningConfig();
    Json office;
    for (const Json& outbound : afterChain["outbounds"])
        if (outbound.value("tag", "") == "Office") office = outbound;
    EXPECT_EQ(office.value("type", ""), "socks");
    EXPECT_EQ(office.value("detour", ""), "JP 01");
    // The port was typed as the text "1080" and has to arrive as a number.
    EXPECT_EQ(office.value("server_port", 0), 1080);
    EXPECT_EQ(office.value("password", ""), "chain-pw");
    // The rule is still there: both stores are read at every start.
    EXPECT_NE(std::find(afterChain["route"]["rules"].begin(), afterChain["route"]["rules"].end(), expectedRule),
              afterChain["route"]["rules"].end());
}

}  // namespace
