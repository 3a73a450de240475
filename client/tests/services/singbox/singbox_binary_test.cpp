#include "services/singbox/singbox_binary.h"

#include "platform/app_logger.h"
#include "platform/asset_bundle.h"
#include "srs_writer.h"
#include "support/await.h"
#include "support/fake_native_channel.h"
#include "support/shipped_rule_sets.h"
#include "support/standin_core.h"
#include "support/task_wait.h"
#include "support/temp_app_dir.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace test_support;

namespace {

// A key absent from the map yields nullopt, which is how a test stages a missing asset. The map is
// public so that contents can change between two imports.
class MapBundle : public asset_bundle::AssetBundle {
public:
    std::optional<QByteArray> load(const QString& key) override {
        const auto it = assets.find(key);
        if (it == assets.end()) return std::nullopt;
        return it.value();
    }
    QMap<QString, QByteArray> assets;
};

const QString kCore = QStringLiteral("assets/singbox/sing-box.exe");
const QString kGeoip = QStringLiteral("assets/singbox/geoip-cn.srs");
const QString kGeosite = QStringLiteral("assets/singbox/geosite-cn.srs");

// Adds one per entry that contains the text, however often it occurs there. The buffer is shared
// by the whole process and keeps growing, so counts are cumulative since the last clear().
int logCount(const QString& text) {
    int n = 0;
    for (const auto& entry : LogBuffer::instance().entries()) n += entry.message.contains(text);
    return n;
}

// A rule set other than the shipped one, as the public host would serve it.
QByteArray freshGeosite() {
    srs::Rule rule;
    rule.domainSuffix = {"cn", "fresh.example"};
    return QByteArray::fromStdString(srs::writeRuleSet({rule}));
}

// A file that cannot be opened reads as empty, so comparing with non-empty expected bytes also
// catches a missing file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The members are built before the constructor body runs, so the channel is ready when its answer
// is set. The bundle is held both here and by the global setting, which lets tests edit the very
// map the code under test reads.
class SingboxBinaryTest : public ::testing::Test {
protected:
    SingboxBinaryTest() : bundle(std::make_shared<MapBundle>()) {
        asset_bundle::setBundle(bundle);
        bundle->assets = {{kCore, "core-v1"},
                          {kGeoip, shippedRuleSetBytes(QStringLiteral("geoip-cn.srs"))},
                          {kGeosite, shippedRuleSetBytes(QStringLiteral("geosite-cn.srs"))}};
        // Default for every test: the native install step succeeds. Tests of a refusal override
        // this answer.
        channel->answer(QStringLiteral("installBinary"), true);
        LogBuffer::instance().clear();
        app_logger::appLogger().setConsoleEnabled(false);
    }
    ~SingboxBinaryTest() override {
        asset_bundle::setBundle(nullptr);
        app_logger::appLogger().setConsoleEnabled(true);
    }
    QString corePath() const { return app.file(QStringLiteral("core.exe")); }

    TempAppDir app;
    ScopedNativeChannel channel;
    std::shared_ptr<MapBundle> bundle;
};

// Answers GET requests from a table of path -> (status, body); everything else is 404.
class FileServer {
public:
    FileServer() {
        // Port 0 lets the system pick a free port; base() reads the chosen one back.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray head = socket->readAll();
                // The request line is "GET /path HTTP/1.1", so the second piece between spaces is
                // the path. Without one, value(1) is empty and the lookup falls through to the 404
                // reply.
                const QByteArray path = head.split(' ').value(1);
                const auto reply = files.value(path, {404, "missing"});
                // Normally the body's true size. An entry in announced makes the header claim
                // another length while the same body is sent.
                const qint64 length = announced.value(path, reply.second.size());
                socket->write("HTTP/1.1 " + QByteArray::number(reply.first) + " X\r\nContent-Length: " +
                              QByteArray::number(length) + "\r\nConnection: close\r\n\r\n" + reply.second);
                // Closes only after the pending reply has been written out.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    // The prefix is part of every request path, so keys in files and announced must start with
    // /SagerNet too.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/SagerNet").arg(server.serverPort()); }

    QTcpServer server;
    QMap<QByteArray, QPair<int, QByteArray>> files;
    // A Content-Length other than the body's own.
    QMap<QByteArray, qint64> announced;
};

}  // namespace

TEST_F(SingboxBinaryTest, FirstStartCopiesEverythingAndSecondSkips) {
    EXPECT_TRUE(await(SingboxBinary::ensureBinaryFromAssetsIfMissing()));
    EXPECT_EQ(readAll(corePath()), "core-v1");
    EXPECT_EQ(readAll(app.file(QStringLiteral("geoip-cn.srs"))), bundle->assets[kGeoip]);
    EXPECT_EQ(logCount(QStringLiteral("[SingboxBinary] copied rule-set: ")), 2);
    // An assertion, not an expectation, because the next line indexes the first recorded call.
    ASSERT_EQ(channel->count(QStringLiteral("installBinary")), 1);
    EXPECT_EQ(channel->calls[0].second.value(QStringLiteral("path")).toString(), QDir::toNativeSeparators(corePath()));

    EXPECT_FALSE(await(SingboxBinary::ensureBinaryFromAssetsIfMissing()));
    // Still 2 because the log was not cleared: the second start added no copies.
    EXPECT_EQ(logCount(QStringLiteral("[SingboxBinary] copied rule-set: ")), 2);
    EXPECT_EQ(logCount(QStringLiteral("binary already exists, skipping import")), 1);
    EXPECT_EQ(channel->count(QStringLiteral("installBinary")), 1);

    // Forced: imported again even though nothing changed.
    EXPECT_TRUE(await(SingboxBinary::ensureBinaryFromAssetsIfMissing(true)));
    EXPECT_EQ(channel->count(QStringLiteral("installBinary")), 2);
}

// "core-v1" and "core-v2" are both 7 bytes, so a comparison by size alone would miss the change.
// "core-version-3" then covers a change of length, which gives two re-import messages in all.
TEST_F(SingboxBinaryTest, AChangedAssetIsImportedEvenAtTheSameSize) {
    await(SingboxBinary::ensureBinaryFromAssetsIfMissing());
    bundle->assets[kCore] = "core-v2";
    EXPECT_TRUE(await(SingboxBinary::ensureBinaryFromAssetsIfMissing()));
    EXPECT_EQ(readAll(corePath()), "core-v2");
    bundle->assets[kCore] = "core-version-3";
    EXPECT_TRUE(await(SingboxBinary::ensureBinaryFromAssetsIfMissing()));
    EXPECT_EQ(readAll(corePath()), "core-version-3");
    EXPECT_EQ(logCount(QStringLiteral("will re-import")), 2);
}

TEST_F(SingboxBinaryTest, MissingAssetAndRefusedInstallFail) {
    bundle->assets.remove(kCore);
    const std::string missing = task_wait::failureOf(SingboxBinary::ensureBinaryFromAssetsIfMissing());
    EXPECT_NE(missing.find("assets/singbox/sing-box.exe"), std::string::npos) << missing;
    EXPECT_FALSE(QFileInfo::exists(corePath()));
    // The rule sets went in all the same.
    EXPECT_TRUE(QFileInfo::exists(app.file(QStringLiteral("geosite-cn.srs"))));

    bundle->assets[kCore] = "core-v1";
    channel->answer(QStringLiteral("installBinary"), QVariant());
    EXPECT_THROW(await(SingboxBinary::ensureBinaryFromAssetsIfMissing()), std::runtime_error);
    channel->answer(QStringLiteral("installBinary"), false);
    // Forced, so that the install step is reached whatever the previous failed attempt left on
    // disk.
    EXPECT_THROW(await(SingboxBinary::ensureBinaryFromAssetsIfMissing(true)), std::runtime_error);
}

TEST_F(SingboxBinaryTest, ARunningCopyIsReplaced) {
    // Linux refuses to write a program that runs (ETXTBSY), but a new file may take its name.
    QFile::copy(standinCorePath(), corePath());
    StandinConfig config(QStringLiteral("s"));
    config.doc.erase("route");
    StandinProcess running;
    // The process is started from corePath() itself and stays in scope to the end of the test, so
    // the import below meets a program in use.
    ASSERT_TRUE(running.start(config.write(), config.apiPort, corePath()));
    EXPECT_TRUE(await(SingboxBinary::ensureBinaryFromAssetsIfMissing(true)));
    EXPECT_EQ(readAll(corePath()), "core-v1");
    EXPECT_FALSE(QFileInfo::exists(corePath() + ".new"));
}

TEST_F(SingboxBinaryTest, AnIrreplaceableTargetFailsWithoutASideFile) {
    // A directory with something in it cannot be replaced by renaming a file over it, so the final
    // swap has to fail.
    QDir().mkpath(corePath() + "/held");
    const std::string error = task_wait::failureOf(SingboxBinary::ensureBinaryFromAssetsIfMissing(true));
    EXPECT_NE(error.find("无法替换 "), std::string::npos) << error;
    EXPECT_NE(error.find(QDir::toNativeSeparators(corePath()).toStdString()), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(corePath() + ".new"));
    // The failed swap ends the import before the native install is asked for.
    EXPECT_EQ(channel->count(QStringLiteral("installBinary")), 0);
}

TEST_F(SingboxBinaryTest, RunnablePathPrefersTheCopyThenADevelopmentTree) {
    QTemporaryDir tree;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(tree.path());
    // With neither file present the answer is still the path of the copy, so a returned path does
    // not prove that the file exists.
    EXPECT_EQ(await(SingboxBinary::resolveRunnableBinaryPath()), QDir::toNativeSeparators(corePath()));
    QDir().mkpath(QStringLiteral("assets/singbox"));
    writeFile(QStringLiteral("assets/singbox/sing-box.exe"), "dev");
    EXPECT_EQ(await(SingboxBinary::resolveRunnableBinaryPath()), tree.path() + "/assets/singbox/sing-box.exe");
    writeFile(corePath(), "copy");
    EXPECT_EQ(await(SingboxBinary::resolveRunnableBinaryPath()), QDir::toNativeSeparators(corePath()));
    // The working directory belongs to the whole process, so it is put back before the temporary
    // tree is removed.
    QDir::setCurrent(previous);
    EXPECT_EQ(await(SingboxBinary::configPath()), QDir::toNativeSeparators(app.file(QStringLiteral("config.json"))));
}

TEST_F(SingboxBinaryTest, RuleSetsAreRefreshedThroughTheCoreProxy) {
    // Puts the shipped rule sets on disk first, so that a rejected download has something to leave
    // untouched.
    await(SingboxBinary::ensureBinaryFromAssetsIfMissing());
    const QByteArray shippedGeoip = bundle->assets[kGeoip];
    const QByteArray fresh = freshGeosite();
    FileServer files;
    files.files["/SagerNet/sing-geoip/rule-set/geoip-cn.srs"] = {404, "gone"};
    files.files["/SagerNet/sing-geosite/rule-set/geosite-cn.srs"] = {200, fresh};
    SingboxBinary::setRuleSetBaseUrl(files.base());

    StandinConfig config(QStringLiteral("s"));
    StandinProcess core;
    ASSERT_TRUE(core.start(config.write(), config.mixedPort));
    // Drops the messages of the first import, so the counts below cover the refreshes alone.
    LogBuffer::instance().clear();
    await(SingboxBinary::updateRuleSetsViaProxy(config.mixedPort));
    EXPECT_EQ(readAll(app.file(QStringLiteral("geoip-cn.srs"))), shippedGeoip);
    EXPECT_EQ(readAll(app.file(QStringLiteral("geosite-cn.srs"))), fresh);
    // Only geosite-cn.srs was replaced; the 404 left the other file as shipped.
    EXPECT_EQ(logCount(QStringLiteral("[SingboxBinary] updated rule-set: ")), 1);

    // What the core could not load (a portal page, a download cut short) and an empty body
    // change nothing.
    const struct {
        QByteArray geoip;
        QByteArray geosite;
    } unusable[] = {{"<html>login</html>", ""}, {shippedGeoip.left(shippedGeoip.size() - 10), fresh.left(4)}};
    for (const auto& u : unusable) {
        files.files["/SagerNet/sing-geoip/rule-set/geoip-cn.srs"] = {200, u.geoip};
        files.files["/SagerNet/sing-geosite/rule-set/geosite-cn.srs"] = {200, u.geosite};
        await(SingboxBinary::updateRuleSetsViaProxy(config.mixedPort));
        EXPECT_EQ(readAll(app.file(QStringLiteral("geoip-cn.srs"))), shippedGeoip);
        EXPECT_EQ(readAll(app.file(QStringLiteral("geosite-cn.srs"))), fresh);
    }
    // Both geoip bodies, the HTML page and the file lacking its last 10 bytes, are logged as
    // dropped. For geosite only the 4-byte piece is, as the empty body does not produce this
    // message.
    EXPECT_EQ(logCount(QStringLiteral("rule-set update dropped for geoip-cn.srs")), 2);
    EXPECT_EQ(logCount(QStringLiteral("rule-set update dropped for geosite-cn.srs")), 1);

    // A download announcing more than any rule set is stopped at its head.
    files.files["/SagerNet/sing-geoip/rule-set/geoip-cn.srs"] = {200, shippedGeoip};
    // 67108865, one byte above 64 MB. The body itself is the valid shipped file, so only the
    // announced length can cause the refusal.
    files.announced["/SagerNet/sing-geoip/rule-set/geoip-cn.srs"] = 64 * 1024 * 1024 + 1;
    LogBuffer::instance().clear();
    await(SingboxBinary::updateRuleSetsViaProxy(config.mixedPort));
    EXPECT_EQ(readAll(app.file(QStringLiteral("geoip-cn.srs"))), shippedGeoip);
    // The file check above would hold even if the download were stored, since the bytes are the
    // same; this message is what shows the refusal.
    EXPECT_EQ(logCount(QStringLiteral("rule-set update failed for geoip-cn.srs: download larger than 64 MB")), 1);

    // No proxy listening: each file fails on its own, logged, nothing raised.
    LogBuffer::instance().clear();
    await(SingboxBinary::updateRuleSetsViaProxy(freePort()));
    EXPECT_EQ(logCount(QStringLiteral("rule-set update failed for ")), 2);
    // The base URL is set through a static call and outlives the test, so this server's address is
    // cleared.
    SingboxBinary::setRuleSetBaseUrl(QString());
}
