// The whole generated document against checked-in files, and the core stand-in's verdict on
// them. Set TOVRA_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change, then
// review the diff.
#include "models/json_text.h"
#include "services/singbox/node_fixtures.h"
#include "services/singbox/singbox_config_builder.h"
#include "services/singbox/subscription_parser.h"
#include "support/shipped_rule_sets.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

SingboxConfigInputs goldenInputs(bool tun) {
    SingboxConfigInputs in;
    in.nodes = fixtures::goldenNodes();
    in.chainProxies = fixtures::goldenChainProxies();
    in.routingRules = fixtures::goldenRoutingRules();
    in.clashApiPort = 12440;
    in.mixedPort = 12450;
    in.showRegionGroups = true;
    in.clashSecret = QStringLiteral("golden-secret-0123456789abcdef");
    if (tun) {
        // The Windows form: backslashes, an explicit cache file, loopback only.
        in.tun = true;
        in.allowLan = false;
        in.dataDirectory = QStringLiteral("C:\\Users\\tester\\AppData\\Roaming\\tovra");
        in.cachePath = QStringLiteral("C:\\Users\\tester\\AppData\\Roaming\\tovra\\cache_tun.db");
        in.pathSeparator = QLatin1Char('\\');
    } else {
        // The POSIX form: no cache path given, so it is made from the data directory.
        in.tun = false;
        in.allowLan = true;
        in.dataDirectory = QStringLiteral("/home/tester/.local/share/tovra");
        in.pathSeparator = QLatin1Char('/');
    }
    return in;
}

QString goldenPath(const char* name) {
    return QStringLiteral(TOVRA_SOURCE_DIR "/client/tests/data/") + QString::fromLatin1(name);
}

struct GoldenCase {
    const char* file;
    bool tun;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.file; }

class SingboxConfigGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(SingboxConfigGolden, WholeDocumentMatchesAndTheCoreAcceptsIt) {
    const std::string text = SingboxConfigBuilder::buildConfigForNodes(goldenInputs(GetParam().tun));
    const QString path = goldenPath(GetParam().file);

    if (qEnvironmentVariableIsSet("TOVRA_UPDATE_GOLDEN")) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.data(), static_cast<qint64>(text.size()));
    }
    QFile golden(path);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray expected = golden.readAll();
    EXPECT_EQ(text, expected.toStdString());

    // Same inputs, same text.
    EXPECT_EQ(SingboxConfigBuilder::buildConfigForNodes(goldenInputs(GetParam().tun)), text);

    // The core reads the rule sets as it loads the document: the ones the build ships stand
    // at the golden machine's paths.
    nlohmann::ordered_json doc = json_text::parse(text);
    for (auto& entry : doc["route"]["rule_set"])
        entry["path"] = test_support::shippedRuleSet(QString::fromStdString(entry["tag"].get<std::string>()) +
                                                     QStringLiteral(".srs"))
                            .toStdString();
    QTemporaryDir dir;
    const QString checked = dir.filePath(QStringLiteral("config.json"));
    QFile copy(checked);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(QByteArray::fromStdString(json_text::dump(doc, 2)));
    copy.close();
    QProcess core;
    core.start(QStringLiteral(TOVRA_BIN_DIR "/sing-box"), {QStringLiteral("check"), QStringLiteral("-c"), checked});
    ASSERT_TRUE(core.waitForFinished(10000));
    EXPECT_EQ(core.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(core.exitCode(), 0) << core.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Forms, SingboxConfigGolden,
                         ::testing::Values(GoldenCase{"singbox_config_tun.json", true},
                                           GoldenCase{"singbox_config_system_proxy.json", false}),
                         [](const auto& testCase) { return std::string(testCase.param.tun ? "Tun" : "SystemProxy"); });

// The hand-written fixtures must be what the link parsers make, key order included, or the
// golden documents would cover records that never occur.
TEST(SingboxConfigGoldenFixtures, AreWhatTheLinkParsersMake) {
    const NodeList nodes = fixtures::goldenNodes();
    const struct {
        std::size_t index;
        const char* link;
    } cases[] = {
        {1,
         "vmess://eyJ2IjoiMiIsInBzIjoiSEsgMDEiLCJhZGQiOiJoazIuZXhhbXBsZS5jb20iLCJwb3J0Ijo4MCwiaWQiOiIzYjdlMWMwYS01ZDJm"
         "LTRjOGUtOWE2MS0wZjRkMmI4YzdlMTUiLCJhaWQiOiIyIiwic2N5IjoiYWVzLTEyOC1nY20iLCJuZXQiOiJ0Y3AiLCJ0eXBlIjoiaHR0cCIs"
         "Imhvc3QiOiJ2aWRlby5leGFtcGxlLmNvbSJ9"},
        {7, "vless://3b7e1c0a-5d2f-4c8e-9a61-0f4d2b8c7e15@us1.example.com:80?type=ws&host=ws.example.com#US%20WS"},
        {10, "trojan://tr0jan%40pass@us2.example.com:443?sni=us2.example.com#Trojan%20%E7%BE%8E%E5%9B%BD"},
        {12, "ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpzczpwYXNz@sg2.example.com:8388#SS%20%E6%96%B0%E5%8A%A0%E5%9D%A1"},
        {15,
         "hy2://hy2@hy2.example.com:8443?insecure=1&obfs=salamander&obfs-password=salt"
         "#%E9%A6%99%E6%B8%AF%E4%BC%98%E9%80%89"},
        {16, "anytls://any-pass@any.example.com?sni=any.example.com#AnyTLS%2001"},
    };
    for (const auto& c : cases) {
        const auto parsed = SubscriptionParser::parseNodeUri(c.link);
        ASSERT_TRUE(parsed.has_value()) << c.link;
        EXPECT_EQ(json_text::dump(parsed->toJson()), json_text::dump(nodes[c.index].toJson())) << c.link;
        EXPECT_EQ(*parsed, nodes[c.index]) << c.link;
    }
}

}  // namespace
