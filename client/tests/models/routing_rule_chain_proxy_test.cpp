#include "models/json_text.h"
#include "platform/app_paths.h"
#include "platform/protector.h"
#include "services/chain_proxy_store.h"
#include "services/preferences.h"
#include "services/routing_rule_store.h"
#include "support/temp_app_dir.h"
#include "support/wait.h"

#include <QFile>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

const QString kRules = QStringLiteral("custom_routing_rules");
const QString kChains = QStringLiteral("custom_chain_proxies");
const QString kAuto = QStringLiteral("自动选择（推荐）");

// Stands in for a protection under which nothing opens (another Windows user, a lost key).
class RefusingProtector final : public data_protection::Protector {
public:
    std::optional<std::string> protect(std::string_view) override { return std::nullopt; }
    std::optional<std::string> unprotect(std::string_view) override { return std::nullopt; }
};

QList<RoutingRule> loadRules(const QString& stored) {
    Preferences::instance().setString(kRules, stored);
    return QCoro::waitFor(RoutingRuleStore::load());
}

TEST(RoutingRuleStore, LenientReads) {
    TempAppDir dir;
    for (const char* unreadable : {"{}", "not json", "", "\"[]\"", "[1,"}) {
        EXPECT_TRUE(loadRules(QString::fromUtf8(unreadable)).isEmpty()) << unreadable;
    }

    QList<RoutingRule> rules = loadRules(QStringLiteral(R"([1, {"type": "domain"}, null, "x"])"));
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0], (RoutingRule{QStringLiteral("domain"), {}, {}, QStringLiteral("proxy"), true}));

    rules = loadRules(QStringLiteral(
        R"([{"type": 7, "value": true, "comment": 2.0, "outbound": "Direct", "enabled": 0},
            {"type": "ip_cidr", "value": "10.0.0.0/8", "outbound": "block", "enabled": false},
            {"outbound": ["direct"], "enabled": "false"}])"));
    ASSERT_EQ(rules.size(), 3);
    EXPECT_EQ(rules[0], (RoutingRule{QStringLiteral("7"), QStringLiteral("true"), QStringLiteral("2.0"),
                                     QStringLiteral("proxy"), true}));
    EXPECT_EQ(rules[1].outbound, QStringLiteral("block"));
    EXPECT_FALSE(rules[1].enabled);
    EXPECT_EQ(rules[2].outbound, QStringLiteral("proxy"));
    EXPECT_TRUE(rules[2].enabled);
}

TEST(RoutingRuleStore, RoundTripAndEnabledForConfig) {
    TempAppDir dir;
    const QList<RoutingRule> rules = {
        {QStringLiteral("domain_suffix"), QStringLiteral("例子.cn\nexample.org"), QStringLiteral("工作"),
         QStringLiteral("direct"), true},
        {QStringLiteral("domain"), QStringLiteral("ads.example"), {}, QStringLiteral("block"), false},
        {QStringLiteral("process_name"), QStringLiteral("game.exe"), {}, QStringLiteral("proxy"), true},
    };
    QCoro::waitFor(RoutingRuleStore::save(rules));
    // Compact, fields in order, non-ASCII as is.
    EXPECT_EQ(
        *Preferences::instance().getString(kRules),
        QStringLiteral(
            R"([{"type":"domain_suffix","value":"例子.cn\nexample.org","comment":"工作","outbound":"direct","enabled":true},)"
            R"({"type":"domain","value":"ads.example","comment":"","outbound":"block","enabled":false},)"
            R"({"type":"process_name","value":"game.exe","comment":"","outbound":"proxy","enabled":true}])"));

    Preferences::resetForTesting();  // read back from the file
    EXPECT_EQ(QCoro::waitFor(RoutingRuleStore::load()), rules);

    const JsonList forConfig = QCoro::waitFor(RoutingRuleStore::loadForConfig());
    ASSERT_EQ(forConfig.size(), 2u);
    EXPECT_EQ(json_text::dump(forConfig[0]), json_text::dump(rules[0].toJson()));
    EXPECT_EQ(json_text::dump(forConfig[1]), json_text::dump(rules[2].toJson()));

    QCoro::waitFor(RoutingRuleStore::save({}));
    EXPECT_EQ(Preferences::instance().getString(kRules), QStringLiteral("[]"));
    EXPECT_TRUE(QCoro::waitFor(RoutingRuleStore::load()).isEmpty());
}

TEST(ChainProxyStore, LenientReads) {
    TempAppDir dir;
    struct Case {
        const char* what;
        Json stored;
        ChainProxy expected;
    };
    const std::vector<Case> cases = {
        {"port as text",
         {{"name", "A"}, {"server", "h"}, {"port", "1080"}},
         {QStringLiteral("A"), QStringLiteral("socks"), QStringLiteral("h"), 1080, {}, {}, kAuto, true}},
        {"fractional port and blank detour",
         {{"name", " B "}, {"type", "HTTP"}, {"port", 1080.5}, {"detour", "   "}},
         {QStringLiteral(" B "), QStringLiteral("socks"), {}, 0, {}, {}, kAuto, true}},
        {"text port that is not a number",
         {{"type", "http"}, {"port", "abc"}, {"detour", " HK 01 "}, {"enabled", false}},
         {{}, QStringLiteral("http"), {}, 0, {}, {}, QStringLiteral(" HK 01 "), false}},
        {"wrong types",
         {{"name", 5}, {"username", true}, {"password", nullptr}, {"enabled", "no"}},
         {QStringLiteral("5"), QStringLiteral("socks"), {}, 0, QStringLiteral("true"), {}, kAuto, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChainProxy::fromJson(c.stored), c.expected) << c.what;
    }
    // A port read from text is saved back as a JSON integer.
    EXPECT_EQ(ChainProxy::fromJson(cases[0].stored).toJson()["port"], Json(1080));
}

TEST(ChainProxyStore, StoredProtectedAndClearListsMigrate) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    const QList<ChainProxy> proxies = {
        {QStringLiteral("Office"), QStringLiteral("socks"), QStringLiteral("10.0.0.1"), 1080, QStringLiteral("alice"),
         QStringLiteral("pa:ss 密码"), QStringLiteral("香港优选"), true},
        {QStringLiteral("Off"), QStringLiteral("http"), QStringLiteral("p.example"), 3128, {}, {}, kAuto, false},
    };
    QCoro::waitFor(ChainProxyStore::save(proxies));
    const QString stored = *prefs.getString(kChains);
    // Quoted: a quote never appears in the protected (Base64) text.
    EXPECT_FALSE(stored.contains(QStringLiteral("\"alice\"")));
    EXPECT_FALSE(stored.startsWith(QLatin1Char('[')));
    EXPECT_TRUE(
        prefs.getProtected(kChains)->startsWith(QStringLiteral(R"([{"name":"Office","type":"socks","server")")));

    Preferences::resetForTesting();
    EXPECT_EQ(QCoro::waitFor(ChainProxyStore::load()), proxies);
    const JsonList forConfig = QCoro::waitFor(ChainProxyStore::loadForConfig());
    ASSERT_EQ(forConfig.size(), 1u);
    EXPECT_EQ(json_text::dump(forConfig[0]), json_text::dump(proxies[0].toJson()));

    // A list an older build kept in the clear still loads, and the next save protects it.
    prefs.setString(kChains,
                    QStringLiteral(R"(  [{"name":"Clear","server":"h","port":1,"password":"clear-secret-7"}])"));
    QList<ChainProxy> loaded = QCoro::waitFor(ChainProxyStore::load());
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].name, QStringLiteral("Clear"));
    QCoro::waitFor(ChainProxyStore::save(loaded));
    // A password long enough that no random protected text holds it by chance.
    EXPECT_FALSE(prefs.getString(kChains)->contains(QStringLiteral("clear-secret-7")));
    EXPECT_EQ(QCoro::waitFor(ChainProxyStore::load()), loaded);

    // Saving an empty list stores a protected "[]".
    QCoro::waitFor(ChainProxyStore::save({}));
    EXPECT_EQ(prefs.getProtected(kChains), QStringLiteral("[]"));
    EXPECT_TRUE(QCoro::waitFor(ChainProxyStore::load()).isEmpty());

    // Garbage that is neither protected nor a clear list.
    prefs.setString(kChains, QStringLiteral("bm90IGEgbGlzdA=="));
    EXPECT_TRUE(QCoro::waitFor(ChainProxyStore::load()).isEmpty());
}

TEST(ChainProxyStore, ListOfAnotherUserLoadsEmptyAndUnprotectableSaveFails) {
    TempAppDir dir;
    QCoro::waitFor(ChainProxyStore::save({ChainProxy{QStringLiteral("A"),
                                                     QStringLiteral("socks"),
                                                     QStringLiteral("h"),
                                                     1,
                                                     {},
                                                     QStringLiteral("pw"),
                                                     kAuto,
                                                     true}}));
    data_protection::setProtector(std::make_unique<RefusingProtector>());
    EXPECT_TRUE(QCoro::waitFor(ChainProxyStore::load()).isEmpty());
    EXPECT_THROW(test_support::waitFor(ChainProxyStore::save({})), std::runtime_error);
    // Never written in the clear instead.
    EXPECT_FALSE(Preferences::instance().getString(kChains).value_or(QString()).contains(QStringLiteral("[")));
}

TEST(ListStores, AFailedSaveLeavesTheStoredListWhatALoadGives) {
    TempAppDir dir;
    const QList<RoutingRule> rules = {
        RoutingRule{QStringLiteral("domain"), QStringLiteral("kept.com"), {}, QStringLiteral("proxy"), true}};
    const QList<ChainProxy> proxies = {ChainProxy{QStringLiteral("Kept"),
                                                  QStringLiteral("socks"),
                                                  QStringLiteral("h"),
                                                  1,
                                                  {},
                                                  QStringLiteral("pw"),
                                                  kAuto,
                                                  true}};
    QCoro::waitFor(RoutingRuleStore::save(rules));
    QCoro::waitFor(ChainProxyStore::save(proxies));

    // Nothing can be written any more: the folder now lies below a plain file.
    QFile blocker(dir.file(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    app_paths::setAppSupportDir(dir.file(QStringLiteral("blocked/sub")));
    EXPECT_THROW(test_support::waitFor(RoutingRuleStore::save({})), std::runtime_error);
    EXPECT_EQ(QCoro::waitFor(RoutingRuleStore::load()), rules);
    app_paths::setAppSupportDir(dir.path());

    // Protection is refused: the earlier list, still protected, stays stored.
    const auto protectedBefore = Preferences::instance().getString(kChains);
    data_protection::setProtector(std::make_unique<RefusingProtector>());
    EXPECT_THROW(test_support::waitFor(ChainProxyStore::save({})), std::runtime_error);
    EXPECT_EQ(Preferences::instance().getString(kChains), protectedBefore);
    data_protection::setProtector(nullptr);
    EXPECT_EQ(QCoro::waitFor(ChainProxyStore::load()), proxies);
    Preferences::resetForTesting();
    EXPECT_EQ(QCoro::waitFor(ChainProxyStore::load()), proxies);
    EXPECT_EQ(QCoro::waitFor(RoutingRuleStore::load()), rules);
}

}  // namespace
