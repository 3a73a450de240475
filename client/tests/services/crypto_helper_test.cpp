/*
 * Checks password-based encryption of text into Base64 envelopes, and the password kept for local
 * files. An envelope holds a 16-byte salt, a 16-byte IV and then the padded ciphertext. The strict
 * decrypt throws with a message that names the kind of failure, while the forgiving form returns
 * its input unchanged. The asynchronous forms must agree with the direct ones. The local password
 * lives both in memory and in the preferences, so its test drops one or both to see where the
 * value comes from.
 */
#include "services/crypto_helper.h"
#include "services/preferences.h"
#include "support/temp_app_dir.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

QByteArray decoded(const QString& envelope) { return QByteArray::fromBase64(envelope.toLatin1()); }

// Returns the message of the failure, or a marker that matches none of the expected prefixes, so a
// decryption that wrongly succeeds fails the check.
std::string decryptError(const QString& envelope, const QString& password) {
    try {
        CryptoHelper::decrypt(envelope, password);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

// Only the start of the message; the underlying cause follows it.
const std::string kBadDecrypt = "解密失败（密码错误或数据损坏）: ";

}  // namespace

TEST(CryptoHelper, RoundTripsAndEachEnvelopeIsFresh) {
    struct Case {
        const char* name;
        QByteArray plain;
        QString password;
    };
    const Case cases[] = {
        {"empty text", QByteArray(), QStringLiteral("pw")},
        {"one block less one", QByteArray(15, 'a'), QStringLiteral("pw")},
        {"exact block", QByteArray(16, 'b'), QStringLiteral("pw")},
        {"unicode text and password", QStringLiteral("节点 ✓ {\"a\":1}").toUtf8(), QStringLiteral("密码")},
        {"empty password", QByteArray("plain"), QString()},
        {"not UTF-8", QByteArray("\xff\xfe\x00\x80", 4), QStringLiteral("pw")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString a = CryptoHelper::encrypt(c.plain, c.password);
        const QString b = CryptoHelper::encrypt(c.plain, c.password);
        EXPECT_NE(a, b);
        const QByteArray bytes = decoded(a);
        // Padding always adds 1 to 16 bytes, so a full last block gains a whole extra one: 15
        // bytes of text give 32 + 16 = 48, while 16 bytes give 32 + 32 = 64.
        EXPECT_EQ(bytes.size(), 32 + (c.plain.size() / 16 + 1) * 16);
        // Two envelopes of the same text must differ in their salt, and the next check makes sure
        // that the IV is not simply a copy of the salt.
        EXPECT_NE(bytes.left(16), decoded(b).left(16));
        EXPECT_NE(bytes.mid(16, 16), bytes.left(16));
        EXPECT_EQ(CryptoHelper::decrypt(a, c.password), c.plain);
        EXPECT_EQ(CryptoHelper::decrypt(b, c.password), c.plain);
    }
    // Malformed UTF-8 comes back as text with replacement characters, not as a failure.
    const QString envelope = CryptoHelper::encrypt(QByteArray("ok\xff", 3), QStringLiteral("pw"));
    EXPECT_EQ(CryptoHelper::decryptOrPassthrough(envelope, QStringLiteral("pw")), QStringLiteral("ok\uFFFD"));
}

TEST(CryptoHelper, FormatErrors) {
    // A fixed envelope (salt 00..0f, IV 10..1f): the format carries no MAC, so under a wrong password
    // about one fresh envelope in 256 still ends in valid padding. This one is known to fail under
    // "wrong" and under the empty password.
    const QString good =
        QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh+nuttU2YP9utMkQsRml5WPo5/ARJtajJGMne2NEPWQFQ==");
    // Shows first that the envelope opens under its own password; otherwise the failures below
    // would prove nothing about the wrong one.
    ASSERT_EQ(CryptoHelper::decrypt(good, QStringLiteral("right")), QByteArray("secret data of two blocks!"));
    // 32 bytes are salt and IV with no ciphertext, which counts as too short. One byte more passes
    // the length check and fails only in the decryption itself.
    const QString b32 = QString::fromLatin1(QByteArray(32, 'x').toBase64());
    const QString b33 = QString::fromLatin1(QByteArray(33, 'x').toBase64());
    QByteArray truncated = decoded(good);
    // Leaves 63 of 64 bytes, so the ciphertext is 31 bytes long and no longer a whole number of
    // 16-byte blocks.
    truncated.chop(1);
    struct Case {
        const char* name;
        QString envelope;
        QString password;
        std::string prefix;
    };
    const Case cases[] = {
        {"not Base64", QStringLiteral("@@not base64@@"), QStringLiteral("right"), "Invalid Base64"},
        {"non-ASCII", QStringLiteral("密文"), QStringLiteral("right"), "Invalid Base64"},
        {"32 bytes", b32, QStringLiteral("right"), "密文数据太短"},
        {"empty", QString(), QStringLiteral("right"), "密文数据太短"},
        {"33 bytes", b33, QStringLiteral("right"), kBadDecrypt},
        {"cut ciphertext", QString::fromLatin1(truncated.toBase64()), QStringLiteral("right"), kBadDecrypt},
        {"wrong password", good, QStringLiteral("wrong"), kBadDecrypt},
        {"empty password for non-empty", good, QString(), kBadDecrypt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = decryptError(c.envelope, c.password);
        // rfind() from position 0 can match only at the very start, which makes this a "starts
        // with" check.
        EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
        if (c.prefix == kBadDecrypt) {
            EXPECT_GT(error.size(), kBadDecrypt.size()) << "carries the cause";
        }
        // The forgiving form hands the input back unchanged.
        EXPECT_EQ(CryptoHelper::decryptOrPassthrough(c.envelope, c.password), c.envelope);
    }
}

TEST(CryptoHelper, DecryptOrPassthrough) {
    const QString envelope = CryptoHelper::encrypt(R"({"a":1})", QStringLiteral("k"));
    EXPECT_EQ(CryptoHelper::decryptOrPassthrough(envelope, QStringLiteral("k")), QStringLiteral(R"({"a":1})"));
    // An empty password leaves even a valid envelope alone.
    const QString underEmpty = CryptoHelper::encrypt("x", QString());
    EXPECT_EQ(CryptoHelper::decryptOrPassthrough(underEmpty, QString()), underEmpty);
    // Text that is not an envelope comes back as it is, even with a password given.
    EXPECT_EQ(CryptoHelper::decryptOrPassthrough(QStringLiteral(R"({"plain":true})"), QStringLiteral("k")),
              QStringLiteral(R"({"plain":true})"));
}

TEST(CryptoHelper, AsyncFormsGiveTheSameResultsAndFailures) {
    const QByteArray plain(100000, 'z');
    const QString envelope = QCoro::waitFor(CryptoHelper::encryptAsync(plain, QStringLiteral("pw")));
    EXPECT_EQ(CryptoHelper::decrypt(envelope, QStringLiteral("pw")), plain);
    EXPECT_EQ(QCoro::waitFor(CryptoHelper::decryptAsync(envelope, QStringLiteral("pw"))), plain);
    try {
        test_support::waitFor(
            CryptoHelper::decryptAsync(QString::fromLatin1(QByteArray(32, 'x').toBase64()), QStringLiteral("pw")));
        // Reached only if nothing was thrown; without it a missing failure would pass unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "密文数据太短");
    }
}

// Follows the password through its life: created on first use, served from memory, read back from
// the preferences, and replaced when the stored value cannot be used. The digest under hashKey
// tells the cases apart, because it is removed only when a new password is made.
TEST(CryptoHelper, LocalFilePasswordIsCreatedOnceAndKeptProtected) {
    TempAppDir dir;
    CryptoHelper::resetForTesting();
    auto& prefs = Preferences::instance();
    const QString hashKey = QStringLiteral("offline_cache_hash");
    prefs.setString(hashKey, QStringLiteral("abc"));
    const QString password = CryptoHelper::localFilePassword();
    EXPECT_EQ(QByteArray::fromBase64(password.toLatin1()).size(), 32);
    EXPECT_FALSE(prefs.contains(hashKey)) << "a new password invalidates the cache digest";
    EXPECT_EQ(prefs.getProtected(QStringLiteral("local_file_secret")), password);
    // The raw preference must not be the password itself; only getProtected() gives it back.
    EXPECT_NE(prefs.getString(QStringLiteral("local_file_secret")), password);

    // Held in memory, and read back (not recreated) by the next process.
    prefs.setString(hashKey, QStringLiteral("abc"));
    EXPECT_EQ(CryptoHelper::localFilePassword(), password);
    CryptoHelper::resetForTesting();
    Preferences::resetForTesting();
    EXPECT_EQ(CryptoHelper::localFilePassword(), password);
    EXPECT_TRUE(prefs.contains(hashKey));

    // A stored secret that no longer unprotects gives a new password.
    CryptoHelper::resetForTesting();
    prefs.setString(QStringLiteral("local_file_secret"), QStringLiteral("bm12NPZke5UdG0ZrJX=="));
    const QString fresh = CryptoHelper::localFilePassword();
    EXPECT_NE(fresh, password);
    EXPECT_FALSE(prefs.contains(hashKey));
    // Drops the password made in this temporary directory, so that later tests do not pick it up
    // from memory.
    CryptoHelper::resetForTesting();
}
