#include "config.h"

#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

const unsigned char kTable[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

QString obfuscate(const QString& plain) {
    QByteArray bytes = plain.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ kTable[i % 16]);
    return QStringLiteral("~") + QString::fromLatin1(bytes.toBase64());
}

TEST(ConfigDeobfuscate, Cases) {
    QByteArray badUtf8("\xff\xfe", 2);
    for (qsizetype i = 0; i < badUtf8.size(); ++i) badUtf8[i] = char(badUtf8[i] ^ kTable[i % 16]);
    const QString badUtf8Stored = QStringLiteral("~") + QString::fromLatin1(badUtf8.toBase64());

    struct Case {
        const char* name;
        QString stored;
        QString expected;
    } cases[] = {
        {"unmarked value is kept", QStringLiteral("https://a.example/"), QStringLiteral("https://a.example/")},
        {"empty value stays empty", QString(), QString()},
        {"marked value is reversed", obfuscate(QStringLiteral("https://panel.example/api")),
         QStringLiteral("https://panel.example/api")},
        {"longer than the table wraps around", obfuscate(QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz")),
         QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz")},
        {"non-ASCII plain text", obfuscate(QStringLiteral("节点,ノード")), QStringLiteral("节点,ノード")},
        {"broken Base64 keeps its marker", QStringLiteral("~not*base64!"), QStringLiteral("~not*base64!")},
        {"bad UTF-8 keeps the stored form", badUtf8Stored, badUtf8Stored},
        {"marker alone", QStringLiteral("~"), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(config::detail::deobfuscateWith(c.stored, kTable), c.expected) << c.name;
    }
}

TEST(ConfigMap, OnlyTheSevenKeysAreDeobfuscated) {
    const QString hidden = obfuscate(QStringLiteral("secret"));
    const auto map = config::detail::buildMap({{QStringLiteral("api_secret"), hidden},
                                               {QStringLiteral("title"), hidden},
                                               {QStringLiteral("website_url"), QString()}},
                                              kTable);
    EXPECT_EQ(map.value(QStringLiteral("api_secret")), QStringLiteral("secret"));
    EXPECT_EQ(map.value(QStringLiteral("title")), hidden);
    EXPECT_EQ(map.value(QStringLiteral("website_url")), QString());
    EXPECT_EQ(map.value(QStringLiteral("no_such_key")), std::nullopt);
    EXPECT_TRUE(map.contains(QStringLiteral("website_url")));
}

TEST(ConfigMap, BuildHoldsTheTwentyOneKeysInOrder) {
    const auto& entries = config::config().entries();
    ASSERT_EQ(entries.size(), 21u);
    EXPECT_EQ(entries.front().first, QStringLiteral("dns_api_list"));
    EXPECT_EQ(entries[9].first, QStringLiteral("api_secret"));
    EXPECT_EQ(entries.back().first, QStringLiteral("website_url"));
    EXPECT_EQ(config::config().value(QStringLiteral("title")), QStringLiteral("TOVRA"));
    EXPECT_EQ(config::config().value(QStringLiteral("node_filter")),
              QStringLiteral("剩余流量|距离下次重置流量|套餐到期|距离下次重置"));
    // The loopback panel of the default build is stored obfuscated and reads back plain.
    EXPECT_TRUE(config::config().value(QStringLiteral("fallback_api"))->startsWith(QStringLiteral("http://")));
    EXPECT_FALSE(config::config().flag(QStringLiteral("show_debug_log")));
    EXPECT_TRUE(config::config().flag(QStringLiteral("show_ticket")));
}

TEST(RemoteConfig, UpdateMergesAndNeverRemoves) {
    config::detail::resetRemoteConfig();
    config::updateRemoteConfig(nlohmann::ordered_json::object());
    EXPECT_TRUE(config::remoteConfig().empty());

    config::updateRemoteConfig({{"is_email_verify", 1}, {"is_invite_force", 0}});
    config::updateRemoteConfig({{"is_email_verify", 0}, {"email_whitelist_suffix", {"a.com"}}});
    const auto& remote = config::remoteConfig();
    EXPECT_EQ(remote.at("is_email_verify"), 0);
    EXPECT_EQ(remote.at("is_invite_force"), 0);
    EXPECT_EQ(remote.at("email_whitelist_suffix").at(0), "a.com");

    config::updateRemoteConfig(nullptr);
    EXPECT_EQ(config::remoteConfig().size(), 3u);
    config::detail::resetRemoteConfig();
}

}  // namespace

// The run command starts the panel simulator in the family the compiled settings name.
TEST(ConfigMap, TheRunCommandsPanelFamilyIsTheCompiledOne) {
    QFile family(QStringLiteral(TOVRA_BIN_DIR "/../panel-family"));
    ASSERT_TRUE(family.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(family.readAll()).trimmed(),
              config::config().value(QStringLiteral("backend_type")).value_or(QString()));
}
