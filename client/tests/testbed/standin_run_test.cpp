// The core stand-in's run: what the engine's tests rely on it for.
#include "support/standin_core.h"

#include <QTcpSocket>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace test_support;
using json = nlohmann::ordered_json;

namespace {

// Runs the stand-in to its end and answers its exit code and error output.
std::pair<int, QByteArray> runToEnd(const QString& config) {
    QProcess process;
    process.start(standinCorePath(), {QStringLiteral("run"), QStringLiteral("-c"), config});
    process.waitForFinished(10000);
    return {process.exitCode(), process.readAllStandardError()};
}

QByteArray exchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000)) return {};
    socket.write(request);
    QByteArray reply;
    while (socket.waitForReadyRead(2000)) reply += socket.readAll();
    return reply;
}

}  // namespace

TEST(StandinRun, HoldsTheCacheLockAndNeedsItsRuleSets) {
    StandinConfig config(QStringLiteral("s"));
    StandinProcess first;
    ASSERT_TRUE(first.start(config.write(), config.apiPort));
    // A second core on the same cache file gives up, as the real one does.
    StandinConfig second(QStringLiteral("s"));
    second.doc["experimental"]["cache_file"]["path"] = config.path(QStringLiteral("cache.db")).toStdString();
    auto [code, error] = runToEnd(second.write());
    EXPECT_NE(code, 0);
    EXPECT_TRUE(error.contains("cache-file")) << error.toStdString();

    StandinConfig noRuleSet(QStringLiteral("s"));
    QFile::remove(noRuleSet.path(QStringLiteral("geoip-cn.srs")));
    std::tie(code, error) = runToEnd(noRuleSet.write());
    EXPECT_NE(code, 0);
    EXPECT_TRUE(error.contains("rule-set")) << error.toStdString();
}

TEST(StandinRun, ScriptedExitOnlyWhileTheCacheFileExists) {
    StandinConfig config(QStringLiteral("s"));
    const json controls = {{"exit_after_ms", 0}, {"exit_if_cache_exists", true}, {"exit_code", 3}};
    StandinProcess fresh;
    ASSERT_TRUE(fresh.start(config.write(controls), config.apiPort));  // no cache file yet: it stays up
    fresh.process.terminate();
    fresh.process.waitForFinished(5000);
    EXPECT_EQ(fresh.process.exitCode(), 0);
    // Now the cache file is there from the first run.
    EXPECT_EQ(runToEnd(config.write(controls)).first, 3);
}

TEST(StandinRun, MixedInboundForwardsOnlyToLoopback) {
    StandinConfig config(QStringLiteral("s"));
    StandinProcess core;
    ASSERT_TRUE(core.start(config.write(), config.mixedPort));
    const QByteArray target = "127.0.0.1:" + QByteArray::number(config.apiPort);
    const QByteArray viaHttp =
        exchange(config.mixedPort, "GET http://" + target + "/configs HTTP/1.1\r\nHost: " + target +
                                       "\r\nAuthorization: Bearer s\r\n\r\n");
    EXPECT_TRUE(viaHttp.startsWith("HTTP/1.1 200")) << viaHttp.toStdString();
    EXPECT_TRUE(viaHttp.contains("\"mode\":\"rule\""));
    EXPECT_TRUE(exchange(config.mixedPort, "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n")
                    .startsWith("HTTP/1.1 403"));
    // SOCKS5 to a name that is not loopback: "not allowed by ruleset".
    const QByteArray socks = exchange(config.mixedPort, QByteArray("\x05\x01\x00\x05\x01\x00\x03\x0b"
                                                                   "example.com\x01\xbb",
                                                                   22));
    EXPECT_EQ(socks.mid(2, 2), QByteArray("\x05\x02", 2));
}
