// The whole generated document against checked-in files, and the core stand-in's verdict on
// them. Set TOVRA_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change, then
// review the diff.
#include "services/singbox/singbox_config_builder.h"
#include "singbox/node_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

    QProcess core;
    core.start(QStringLiteral(TOVRA_BIN_DIR "/sing-box"),
               {QStringLiteral("check"), QStringLiteral("-c"), path});
    ASSERT_TRUE(core.waitForFinished(10000));
    EXPECT_EQ(core.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(core.exitCode(), 0) << core.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Forms, SingboxConfigGolden,
                         ::testing::Values(GoldenCase{"singbox_config_tun.json", true},
                                           GoldenCase{"singbox_config_system_proxy.json", false}),
                         [](const auto& info) {
                             return std::string(info.param.tun ? "Tun" : "SystemProxy");
                         });

}  // namespace
