#include "services/preferences.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "services/crypto_helper.h"
#include "support/temp_app_dir.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Stands in for a protection whose key is gone or that belongs to someone else.
class RefusingProtector final : public data_protection::Protector {
public:
    std::optional<std::string> protect(std::string_view) override { return std::nullopt; }
    std::optional<std::string> unprotect(std::string_view) override { return std::nullopt; }
};

}  // namespace

TEST(Preferences, TypedValuesSurviveARestartAndKeepTheirTypes) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    prefs.setString(QStringLiteral("locale"), QStringLiteral("zh-HK 中文"));
    prefs.setBool(QStringLiteral("allow_lan"), true);
    prefs.setInt(QStringLiteral("offline_cache_saved_at"), 1765800000123);
    prefs.setString(QStringLiteral("gone"), QStringLiteral("x"));
    prefs.remove(QStringLiteral("gone"));

    Preferences::resetForTesting();  // the next start reads the file again
    EXPECT_EQ(prefs.getString(QStringLiteral("locale")), QStringLiteral("zh-HK 中文"));
    EXPECT_EQ(prefs.getBool(QStringLiteral("allow_lan")), true);
    EXPECT_EQ(prefs.getInt(QStringLiteral("offline_cache_saved_at")), 1765800000123);
    EXPECT_FALSE(prefs.contains(QStringLiteral("gone")));
    // A value read as another type is absent, not converted.
    EXPECT_EQ(prefs.getInt(QStringLiteral("locale")), std::nullopt);
    EXPECT_EQ(prefs.getString(QStringLiteral("allow_lan")), std::nullopt);
    EXPECT_EQ(prefs.getBool(QStringLiteral("missing")), std::nullopt);
}

TEST(Preferences, DamagedFileStartsEmptyAndIsReplacedWhole) {
    TempAppDir dir;
    const QByteArray damaged[] = {"{\"locale\": \"en\"", "[1,2]", "", "\xff\xfe"};
    for (const auto& bytes : damaged) {
        ASSERT_TRUE(atomic_file::writeFile(Preferences::filePath(), bytes));
        Preferences::resetForTesting();
        auto& prefs = Preferences::instance();
        EXPECT_FALSE(prefs.contains(QStringLiteral("locale"))) << bytes.toStdString();
        prefs.setString(QStringLiteral("theme_mode"), QStringLiteral("dark"));
        EXPECT_EQ(readAll(Preferences::filePath()), QByteArray(R"({"theme_mode":"dark"})"));
    }
}

TEST(Preferences, ProtectedValuesOpenOnlyUnderTheSameProtection) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    prefs.setProtected(QStringLiteral("auth_token"), QStringLiteral("Bearer 令牌-123"));
    EXPECT_EQ(prefs.getProtected(QStringLiteral("auth_token")), QStringLiteral("Bearer 令牌-123"));
    // Stored as Base64 text, not as the value.
    const auto stored = prefs.getString(QStringLiteral("auth_token"));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors));
    Preferences::resetForTesting();
    EXPECT_EQ(prefs.getProtected(QStringLiteral("auth_token")), QStringLiteral("Bearer 令牌-123"));

    // What does not unprotect reads as absent: plain text, plain Base64 of the value, damage.
    const QString notProtected[] = {QStringLiteral("Bearer 令牌-123"),
                                    QString::fromLatin1(QByteArray("Bearer 123").toBase64()),
                                    stored->left(stored->size() - 4), QString()};
    for (const auto& value : notProtected) {
        prefs.setString(QStringLiteral("auth_token"), value);
        EXPECT_EQ(prefs.getProtected(QStringLiteral("auth_token")), std::nullopt) << value.toStdString();
    }

    // Another user's protection cannot open it.
    prefs.setString(QStringLiteral("auth_token"), *stored);
    data_protection::setProtector(std::make_unique<RefusingProtector>());
    EXPECT_EQ(prefs.getProtected(QStringLiteral("auth_token")), std::nullopt);
}

TEST(Preferences, ValueThatCannotBeProtectedIsNotStoredAtAll) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    prefs.setProtected(QStringLiteral("auth_token"), QStringLiteral("old"));
    data_protection::setProtector(std::make_unique<RefusingProtector>());
    prefs.setProtected(QStringLiteral("auth_token"), QStringLiteral("new-secret"));
    EXPECT_FALSE(prefs.contains(QStringLiteral("auth_token")));
    EXPECT_FALSE(readAll(Preferences::filePath()).contains("new-secret"));
}

// Credentials must never reach the disk in clear, in any file of the folder.
TEST(Preferences, NoCredentialInClearInAnyFile) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    const QString token = QStringLiteral("tok_9f8e7d6c5b4a39281706");
    const QString chain =
        QStringLiteral(R"([{"name":"up","type":"socks","server":"10.1.2.3","port":1080,"password":"chainpw77"}])");
    prefs.setProtected(QStringLiteral("auth_token"), token);
    prefs.setProtected(QStringLiteral("custom_chain_proxies"), chain);
    CryptoHelper::resetForTesting();  // as at a first start: the secret is created here
    const QString secret = CryptoHelper::localFilePassword();
    ASSERT_FALSE(secret.isEmpty());
    Preferences::resetForTesting();
    ASSERT_EQ(prefs.getProtected(QStringLiteral("auth_token")), token);
    ASSERT_EQ(prefs.getProtected(QStringLiteral("custom_chain_proxies")), chain);
    ASSERT_EQ(prefs.getProtected(QStringLiteral("local_file_secret")), secret);

    const QByteArray needles[] = {token.toUtf8(),
                                  chain.toUtf8(),
                                  QByteArray("chainpw77"),
                                  secret.toUtf8(),
                                  QByteArray::fromBase64(secret.toLatin1()),
                                  token.toUtf8().toBase64(),
                                  chain.toUtf8().toBase64()};
    int files = 0;
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        const QByteArray bytes = readAll(path);
        for (const auto& needle : needles)
            EXPECT_FALSE(bytes.contains(needle)) << path.toStdString() << " holds " << needle.toStdString();
    }
    EXPECT_GE(files, 2);  // the preferences and the key file
    CryptoHelper::resetForTesting();
}

TEST(Preferences, SettersTellWhetherTheFileHoldsTheValue) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    EXPECT_TRUE(prefs.setString(QStringLiteral("theme_mode"), QStringLiteral("dark")));
    EXPECT_TRUE(
        prefs.setStringList(QStringLiteral("cached_node_tags"), {QStringLiteral("HK 01"), QStringLiteral("日本")}));
    // The folder moves below a plain file: nothing can be written there.
    QFile blocker(dir.file("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    app_paths::setAppSupportDir(dir.file("blocked/sub"));
    EXPECT_FALSE(prefs.setBool(QStringLiteral("allow_lan"), true));
    EXPECT_FALSE(prefs.setInt(QStringLiteral("n"), 1));
    EXPECT_FALSE(prefs.setString(QStringLiteral("theme_mode"), QStringLiteral("light")));
    app_paths::setAppSupportDir(dir.path());
    Preferences::resetForTesting();
    EXPECT_EQ(prefs.getString(QStringLiteral("theme_mode")), QStringLiteral("dark"));
    EXPECT_FALSE(prefs.contains(QStringLiteral("allow_lan")));
}

TEST(Preferences, TextListsSurviveARestart) {
    TempAppDir dir;
    auto& prefs = Preferences::instance();
    const QString key = QStringLiteral("cached_node_tags");
    prefs.setStringList(key, {QStringLiteral("HK 01"), QStringLiteral("HK 01"), QStringLiteral("")});
    Preferences::resetForTesting();
    EXPECT_EQ(prefs.getStringList(key), QStringList({QStringLiteral("HK 01"), QStringLiteral("HK 01"), QString()}));
    // Anything but a list is absent, not converted.
    prefs.setString(key, QStringLiteral(R"(["a","b"])"));
    EXPECT_EQ(prefs.getStringList(key), std::nullopt);
    EXPECT_EQ(prefs.getStringList(QStringLiteral("missing")), std::nullopt);
}
