/*
 * Exercises the offline copy of nodes and subscription data: save() writes compact JSON, encrypted
 * with the local file password, to one file, and keeps a digest of the plain text and a saved-at
 * time in the preferences. load() decrypts and checks the file, while peek() tells just the
 * saved-at time. The tests lay files and preference values by hand to bring these two stores out
 * of step, then check what a load or save makes of it. A save whose digest matches and whose file
 * exists moves the time without writing the file.
 */
#include "services/offline_cache.h"
#include "models/json_text.h"
#include "platform/atomic_file.h"
#include "services/crypto_helper.h"
#include "services/preferences.h"
#include "services/singbox/subscription_parser.h"
#include "support/off_loop_work.h"
#include "support/temp_app_dir.h"
#include "support/wait.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

const QString kHash = QStringLiteral("offline_cache_hash");
const QString kSavedAt = QStringLiteral("offline_cache_saved_at");

QByteArray fileBytes() {
    QFile f(OfflineCache::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeCacheFile(const QByteArray& bytes) { ASSERT_TRUE(atomic_file::writeFile(OfflineCache::filePath(), bytes)); }

// With the default password load() can open the result; another password yields a well-formed
// envelope that it must refuse.
QByteArray envelopeOf(const QByteArray& plain, const QString& password = CryptoHelper::localFilePassword()) {
    return CryptoHelper::encrypt(plain, password).toUtf8();
}

class OfflineCacheTest : public ::testing::Test {
protected:
    void save(const NodeList& list, const Json& subscribe = Json{{"plan_id", 1}, {"token", "t"}}) {
        test_support::waitFor(OfflineCache::save(list, subscribe));
    }
    std::optional<OfflineSnapshot> load() { return test_support::waitFor(OfflineCache::load()); }
    std::optional<QDateTime> peek() { return test_support::waitFor(OfflineCache::peek()); }
    Preferences& prefs() { return Preferences::instance(); }

    TempAppDir dir;
    // Parsed from links, so percent-escapes are already undone: HK%2001 is the name HK 01 and
    // p%40ss the password p@ss.
    const NodeList nodes{*SubscriptionParser::parseNodeUri("vless://u-1@h.example:443?type=ws&security=tls#HK%2001"),
                         *SubscriptionParser::parseNodeUri("trojan://p%40ss@j.example:8443?sni=s#JP%2002")};
};

// The compact plain text of a snapshot as the previous version of the client wrote it.
QByteArray plainWrittenBefore() {
    QFile f(QStringLiteral(TOVRA_SOURCE_DIR "/client/tests/data/offline_cache_plain_before.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(OfflineCacheTest, SavesAnEnvelopeOfCompactOrderedJsonAndLoadsIt) {
    const Json subscribe = json_text::parse(R"({"plan_id":3,"u":"10","plan":{"name":"Pro"}})");
    save(nodes, subscribe);

    // Encrypted bytes differ from save to save, so the decrypted text is compared. It pins the key
    // order and the explicit nulls for settings the link does not have, since the digest is taken
    // over this exact text.
    const QByteArray plain = CryptoHelper::decrypt(QString::fromUtf8(fileBytes()), CryptoHelper::localFilePassword());
    EXPECT_EQ(plain.toStdString(),
              R"({"v":1,"subscribe":{"plan_id":3,"u":"10","plan":{"name":"Pro"}},"nodes":[)"
              R"({"protocol":"vless","name":"HK 01","address":"h.example","port":443,"uuid":"u-1","rawConfig":)"
              R"({"type":"ws","security":"tls","sni":null,"host":null,"path":null,"fp":null,"pbk":null,"sid":null,)"
              R"("flow":null,"alpn":null,"serviceName":null}},)"
              R"({"protocol":"trojan","name":"JP 02","address":"j.example","port":8443,"rawConfig":)"
              R"({"password":"p@ss","sni":"s","type":"tcp","host":null,"path":null,"serviceName":null,)"
              R"("allowInsecure":false}}]})");
    EXPECT_EQ(prefs().getString(kHash),
              QString::fromLatin1(QCryptographicHash::hash(plain, QCryptographicHash::Sha256).toHex()));
    const auto savedAt = prefs().getInt(kSavedAt);
    ASSERT_TRUE(savedAt);
    // The clock is read again after the save, so the two times differ a little; a minute leaves
    // room for a slow run.
    EXPECT_LE(std::abs(*savedAt - QDateTime::currentMSecsSinceEpoch()), 60000);

    const auto snapshot = load();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(json_text::dump(snapshot->subscribe), json_text::dump(subscribe));
    ASSERT_EQ(snapshot->nodes.size(), 2u);
    EXPECT_EQ(snapshot->nodes[0], nodes[0]);
    EXPECT_EQ(snapshot->nodes[1], nodes[1]);
    EXPECT_EQ(snapshot->cachedAt, QDateTime::fromMSecsSinceEpoch(*savedAt));
    EXPECT_EQ(peek(), QDateTime::fromMSecsSinceEpoch(*savedAt));
}

TEST_F(OfflineCacheTest, AFileWrittenBeforeLoadsAndSavesBackByteForByte) {
    const QByteArray plain = plainWrittenBefore();
    ASSERT_FALSE(plain.isEmpty());
    writeCacheFile(envelopeOf(plain));
    // Digest and time are laid as a finished save leaves them; without a matching digest the save
    // further down would write the file anew.
    prefs().setString(kHash, QString::fromLatin1(QCryptographicHash::hash(plain, QCryptographicHash::Sha256).toHex()));
    prefs().setInt(kSavedAt, 1765800000000);

    const auto snapshot = load();
    ASSERT_TRUE(snapshot);
    const Json stored = json_text::parse(plain.toStdString());
    ASSERT_EQ(snapshot->nodes.size(), stored["nodes"].size());
    for (std::size_t i = 0; i < snapshot->nodes.size(); ++i)
        EXPECT_EQ(json_text::dump(snapshot->nodes[i].toJson()), json_text::dump(stored["nodes"][i])) << "record " << i;

    // What the list shows, and values kept as the link had them.
    const NodeRecord& vless = snapshot->nodes[0];
    EXPECT_EQ(vless.protocol(), NodeProtocol::Vless);
    EXPECT_EQ(vless.name, "香港 01");
    EXPECT_EQ(vless.address, "v.example");
    EXPECT_EQ(vless.port, 443);
    EXPECT_EQ(vless.as<VlessSettings>()->alpn, (std::vector<std::string>{"h2", "http/1.1"}));
    const VmessSettings* odd = snapshot->nodes[2].as<VmessSettings>();
    ASSERT_NE(odd, nullptr);
    EXPECT_FALSE(odd->sni.isText());
    // The stored sni is not text, and its written form is kept: 443.0 must not become 443, or the
    // digest would change.
    EXPECT_EQ(odd->sni.textOf(), "443.0");
    EXPECT_EQ(snapshot->nodes[3].as<TrojanSettings>()->password, "p%40ss") << "stored records are not read again";

    // The same content again is only confirmed: the digest of the new form is the old one.
    const QByteArray before = fileBytes();
    save(snapshot->nodes, snapshot->subscribe);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_GT(*prefs().getInt(kSavedAt), 1765800000000);
}

TEST_F(OfflineCacheTest, ElementsThatAreNoNodeRecordAreLeftOut) {
    Json doc = json_text::parse(plainWrittenBefore().toStdString());
    Json& list = doc["nodes"];
    // The insert positions count the elements added before: after the first insert the list is
    // record 0, the text, record 1, record 2, so begin + 3 lands before record 2. With the extras
    // dropped, records 1 and 2 are again at indexes 1 and 2.
    list.insert(list.begin() + 1, Json("not a node"));
    list.insert(list.begin() + 3, Json{{"protocol", "tuic"}, {"name", "x"}, {"address", "u.example"}});
    list.push_back(Json::array());
    // No digest is stored in this test, so load() also has to do without one.
    writeCacheFile(envelopeOf(QByteArray::fromStdString(json_text::dump(doc))));
    const auto snapshot = load();
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->nodes.size(), 8u);
    EXPECT_EQ(snapshot->nodes[1].name, "vm 🇭🇰");
    EXPECT_EQ(snapshot->nodes[2].name, "odd");
}

// The file and the preferences that vouch for it are written off the event loop, either way.
TEST_F(OfflineCacheTest, UnchangedContentOnlyMovesTheSavedAtTime) {
    const test_support::OffLoopWork work;
    save(nodes);
    const QByteArray first = fileBytes();
    // A time far in the past makes the move visible; two saves within one millisecond could
    // otherwise leave equal values.
    prefs().setInt(kSavedAt, 1000);
    save(nodes);
    EXPECT_EQ(fileBytes(), first) << "no second encryption or write";
    EXPECT_GT(*prefs().getInt(kSavedAt), 1000);

    // Changed content writes anew; so does the same content once the file is gone.
    save({nodes[0]});
    const QByteArray changed = fileBytes();
    EXPECT_NE(changed, first);
    // The digest in the preferences still matches here, so the missing file alone must cause the
    // write.
    ASSERT_TRUE(QFile::remove(OfflineCache::filePath()));
    save({nodes[0]});
    EXPECT_FALSE(fileBytes().isEmpty());
    // Encrypting the same text again gives other bytes, which is why equal bytes above prove that
    // nothing was written.
    EXPECT_NE(fileBytes(), changed);
    EXPECT_TRUE(load());
    // Four saves make four runs, the one that only confirmed included; the load adds none under
    // this name.
    EXPECT_EQ(work.offLoopRuns(OfflineCache::kStoreWork), 4);
}

TEST_F(OfflineCacheTest, FailedWriteIsNeverConfirmedByALaterSaveOfTheSameContent) {
    save(nodes);
    const auto savedAt = prefs().getInt(kSavedAt);
    // The next write cannot replace the file (a folder sits in its place) ...
    ASSERT_TRUE(QFile::remove(OfflineCache::filePath()));
    ASSERT_TRUE(QDir().mkpath(OfflineCache::filePath()));
    save({nodes[1]});
    EXPECT_FALSE(prefs().contains(kHash)) << "the digest went before the write";
    // The time stays that of the first save, since a failed save does not move it.
    EXPECT_EQ(prefs().getInt(kSavedAt), savedAt);
    // ... and a damaged file is left where the snapshot was.
    ASSERT_TRUE(QDir().rmdir(OfflineCache::filePath()));
    writeCacheFile(fileBytes() + "half-written envelope");
    // Saving the old content again must write it, not confirm the damaged file.
    save(nodes);
    // Had the first save's digest survived the failed write, the save above would have matched it,
    // found a file and left the damaged bytes, and this load would find no snapshot.
    const auto snapshot = load();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->nodes.size(), 2u);
}

TEST_F(OfflineCacheTest, CorruptOrForeignFileCountsAsAbsentAndIsCleaned) {
    struct Case {
        const char* name;
        QByteArray file;
    };
    // The second case holds valid content, so the password alone makes it unreadable; the later
    // ones decrypt well and fail on the JSON or its shape.
    const Case cases[] = {
        {"not an envelope", "garbage"},
        {"another password", envelopeOf(R"({"v":1,"subscribe":{},"nodes":[]})", QStringLiteral("other"))},
        {"damaged JSON", envelopeOf(R"({"v":1,"subscribe":{})")},
        {"a list", envelopeOf("[1,2]")},
        {"subscribe not a map", envelopeOf(R"({"v":1,"subscribe":[],"nodes":[]})")},
        {"nodes not a list", envelopeOf(R"({"v":1,"subscribe":{},"nodes":{}})")},
        {"nodes missing", envelopeOf(R"({"v":1,"subscribe":{}})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeCacheFile(c.file);
        // A left-over digest makes the cleaning visible: a load that refuses the file has to drop
        // it along with the file.
        prefs().setString(kHash, QStringLiteral("stale"));
        prefs().setInt(kSavedAt, 5);
        EXPECT_FALSE(load());
        EXPECT_FALSE(QFile::exists(OfflineCache::filePath()));
        EXPECT_FALSE(prefs().contains(kHash));
        EXPECT_FALSE(peek());
    }
}

TEST_F(OfflineCacheTest, PeekNeedsTheSavedAtTimeAndTheFile) {
    EXPECT_FALSE(peek());
    EXPECT_FALSE(load());
    save(nodes);
    prefs().remove(kSavedAt);
    EXPECT_FALSE(peek());
    const auto snapshot = load();
    ASSERT_TRUE(snapshot) << "a load does not need the saved-at time";
    // Without the time in the preferences, the file's own modification time stands in.
    EXPECT_EQ(snapshot->cachedAt, QFileInfo(OfflineCache::filePath()).lastModified());

    prefs().setInt(kSavedAt, 1765800000000);
    EXPECT_EQ(peek(), QDateTime::fromMSecsSinceEpoch(1765800000000));
    // The time alone is not enough either: a snapshot whose file is gone must not be offered.
    ASSERT_TRUE(QFile::remove(OfflineCache::filePath()));
    EXPECT_FALSE(peek());
}

TEST_F(OfflineCacheTest, EmptyNodeListDoesNothingAndClearRemovesEverything) {
    save({});
    EXPECT_FALSE(QFile::exists(OfflineCache::filePath()));
    EXPECT_FALSE(prefs().contains(kSavedAt));

    save(nodes);
    test_support::waitFor(OfflineCache::clear());
    EXPECT_FALSE(QFile::exists(OfflineCache::filePath()));
    EXPECT_FALSE(prefs().contains(kHash));
    EXPECT_FALSE(prefs().contains(kSavedAt));
    test_support::waitFor(OfflineCache::clear());  // nothing there: still fine
}

TEST(OfflineCacheFormat, FormatTime) {
    EXPECT_EQ(OfflineCache::formatTime(QDateTime(QDate(2026, 3, 7), QTime(21, 5))), QStringLiteral("2026-03-07 21:05"));
    // The year is not padded to four digits and the seconds are cut, not rounded: 00:00:59 becomes
    // 00:00.
    EXPECT_EQ(OfflineCache::formatTime(QDateTime(QDate(987, 12, 31), QTime(0, 0, 59))),
              QStringLiteral("987-12-31 00:00"));
}
