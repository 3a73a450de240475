#include "platform/app_logger.h"
#include "support/gunzip.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

using app_logger::BufferedOutput;

class LogBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogBuffer::instance().clear();
        app_logger::appLogger().setConsoleEnabled(false);
    }
    void TearDown() override {
        LogBuffer::instance().clear();
        app_logger::appLogger().setConsoleEnabled(true);
    }
};

using test_support::gunzip;

TEST_F(LogBufferTest, BoundedAtFiveHundredDroppingTheOldest) {
    for (int i = 1; i <= 501; ++i) LogBuffer::instance().add(LogLevel::info, QString::number(i));
    const auto entries = LogBuffer::instance().entries();
    ASSERT_EQ(entries.size(), 500u);
    EXPECT_EQ(entries.front().message, QStringLiteral("2"));
    EXPECT_EQ(entries.back().message, QStringLiteral("501"));
}

TEST_F(LogBufferTest, EntriesAreASnapshot) {
    LogBuffer::instance().add(LogLevel::info, QStringLiteral("a"));
    const auto copy = LogBuffer::instance().entries();
    LogBuffer::instance().add(LogLevel::info, QStringLiteral("b"));
    EXPECT_EQ(copy.size(), 1u);
}

TEST_F(LogBufferTest, CleaningOfPrintedLines) {
    struct Case {
        const char* name;
        QStringList lines;
        QStringList expected;
    } cases[] = {
        {"colour codes are stripped", {QStringLiteral("\x1B[38;5;12mhello\x1B[0m")}, {QStringLiteral("hello")}},
        {"a line of dashes is dropped", {QStringLiteral("-----"), QStringLiteral("kept")}, {QStringLiteral("kept")}},
        {"only decoration adds nothing", {QStringLiteral("+--+"), QStringLiteral("|||  ")}, {}},
        {"box border after a colour code",
         {QStringLiteral("\x1B[31m┌────"), QStringLiteral("x")},
         {QStringLiteral("x")}},
        {"leading bar and one space go", {QStringLiteral("|  two spaces")}, {QStringLiteral(" two spaces")}},
        {"box edge goes", {QStringLiteral("│ 💡 msg")}, {QStringLiteral("💡 msg")}},
        {"blank lines are dropped", {QStringLiteral("   "), QString()}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(BufferedOutput::clean(c.lines), c.expected) << c.name;
}

TEST_F(LogBufferTest, EventsThroughTheLogger) {
    auto& log = app_logger::appLogger();
    log.info(QStringLiteral("[API] one"));
    log.warning(QStringLiteral("a\nb\nc"));
    log.error(QStringLiteral("bad"));
    log.debug(QStringLiteral("dbg"));
    const auto entries = LogBuffer::instance().entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].message, QStringLiteral("💡 [API] one"));
    EXPECT_EQ(entries[0].level, LogLevel::info);
    EXPECT_EQ(entries[1].message.count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(entries[1].message.startsWith(QString::fromUtf8("\u26A0\uFE0F a")));
    EXPECT_EQ(entries[2].message, QStringLiteral("⛔ bad"));
    EXPECT_EQ(entries[3].message, QStringLiteral("🐛 dbg"));

    const QString exported = LogBuffer::instance().exportText();
    const QStringList lines = exported.split(QLatin1Char('\n'));
    // Four events, one of three lines, and the trailing line end.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" [I] 💡 [API] one")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" [W] ")));
    // Continuation lines carry the printer's symbol but no time or letter.
    EXPECT_EQ(lines[2], QString::fromUtf8("\u26A0\uFE0F b"));
    EXPECT_EQ(lines[3], QString::fromUtf8("\u26A0\uFE0F c"));
    EXPECT_TRUE(lines[4].contains(QStringLiteral(" [E] ")));
    EXPECT_TRUE(lines[5].contains(QStringLiteral(" [D] ")));
}

TEST_F(LogBufferTest, BoxedFormat) {
    const QStringList lines = app_logger::formatBoxed(LogLevel::info, QStringLiteral("x"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("┌") + QString(119, QChar(0x2500))));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("│ 💡 x")));
    for (const QString& l : lines) EXPECT_TRUE(l.endsWith(QStringLiteral("\x1B[0m")));
}

TEST_F(LogBufferTest, ExportCompressed) {
    EXPECT_FALSE(LogBuffer::instance().exportCompressed().has_value());
    EXPECT_EQ(LogBuffer::instance().exportText(), QString());
    LogBuffer::instance().add(LogLevel::warning, QStringLiteral("节点 down"));
    const auto packed = LogBuffer::instance().exportCompressed();
    ASSERT_TRUE(packed.has_value());
    const QByteArray raw = QByteArray::fromBase64(packed->toLatin1());
    ASSERT_GE(raw.size(), 2);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8b);
    EXPECT_EQ(QString::fromUtf8(gunzip(raw)), LogBuffer::instance().exportText());
}

TEST(LogEntry, TimeIsTwoDigitFields) {
    LogEntry e{QDateTime(QDate(2026, 1, 2), QTime(9, 5, 3)), LogLevel::info, QString()};
    EXPECT_EQ(e.timeStr(), QStringLiteral("09:05:03"));
    e.time = QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59));
    EXPECT_EQ(e.timeStr(), QStringLiteral("23:59:59"));
}

TEST(Redaction, EveryFormIsMaskedAndOrdinaryTextKept) {
    app_logger::forgetSecrets();
    app_logger::registerSecret(app_logger::SecretKind::signInToken, QStringLiteral("Bearer 9f8e7d6c5b4a"));
    app_logger::registerSecret(app_logger::SecretKind::subscriptionToken, QStringLiteral("subTok3n42"));
    struct Case {
        const char* what;
        const char* input;
        const char* expected;
    } cases[] = {
        {"query values", "https://panel.example/api/v1/client/subscribe?token=abc123&flag=clash",
         "https://panel.example/api/v1/client/subscribe?token=***&flag=***"},
        {"user information", "https://user:pa55@host.example:8443/path", "https://***@host.example:8443/path"},
        {"bare query key", "https://a.example/?secret", "https://a.example/?***"},
        {"fragment kept", "https://a.example/p?x=1#frag", "https://a.example/p?x=***#frag"},
        {"token in the path", "GET https://panel.example/s/0a1b2c3d4e5f failed",
         "GET https://panel.example/s/*** failed"},
        {"token in the path before a query", "https://u:p@h.example/s/abc?x=1", "https://***@h.example/s/***?x=***"},
        {"path token without a scheme", "fetch /s/0a1b2c3d4e5f: timeout", "fetch /s/***: timeout"},
        {"token query without a scheme", "api/v1/client/subscribe?token=abc123&x=1 failed",
         "api/v1/client/subscribe?token=***&x=1 failed"},
        {"share link", "bad node trojan://pw@h.example:443?sni=x#HK and more", "bad node trojan://*** and more"},
        {"share link, Base64 body", "vmess://eyJpZCI6InMzY3JldCJ9", "vmess://***"},
        {"share link, any case", "SS://YWVzOnB3@h:1", "SS://***"},
        {"several links", "[vless://u@h:1, hy2://p@h:2]", "[vless://***, hy2://***]"},
        {"e-mail", "login failed for alice.smith@mail.example.com (401)",
         "login failed for a***@mail.example.com (401)"},
        {"e-mail, one character", "x@b.co", "x***@b.co"},
        {"registered sign-in token, bare and in a header", "Authorization: Bearer 9f8e7d6c5b4a; again 9f8e7d6c5b4a",
         "Authorization: Bearer ***; again ***"},
        {"registered subscription token anywhere", "cache key=subTok3n42.json", "cache key=***.json"},
        {"registered token inside a URL path", "https://h.example/sub/subTok3n42/clash",
         "https://h.example/sub/***/clash"},
        {"ordinary text", "[SingboxService] stop called", "[SingboxService] stop called"},
        {"plain URL", "http://127.0.0.1:17880/api/v1/user/info", "http://127.0.0.1:17880/api/v1/user/info"},
        {"ordinary text with at and slashes", "3 nodes @ 12:00, 50% done (a/b), [x] {y}: z.",
         "3 nodes @ 12:00, 50% done (a/b), [x] {y}: z."},
        {"ordinary Chinese text", "[节点获取] 原生接口返回 3 个节点", "[节点获取] 原生接口返回 3 个节点"},
        {"not a url", "not a url", "not a url"},
        {"already masked", "https://***@h/s/***?t=*** a***@b.example", "https://***@h/s/***?t=*** a***@b.example"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app_logger::redact(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.what;
    }
    EXPECT_EQ(app_logger::redactUrl(QStringLiteral("https://a.example/s?token=t1")),
              QStringLiteral("https://a.example/s?token=***"));

    // A new value replaces the old one; an empty one, or one too short to mask safely, forgets.
    app_logger::registerSecret(app_logger::SecretKind::subscriptionToken, QStringLiteral("newT0ken77"));
    EXPECT_EQ(app_logger::redact(QStringLiteral("subTok3n42 newT0ken77")), QStringLiteral("subTok3n42 ***"));
    app_logger::registerSecret(app_logger::SecretKind::subscriptionToken, QStringLiteral("abc"));
    EXPECT_EQ(app_logger::redact(QStringLiteral("abc newT0ken77")), QStringLiteral("abc newT0ken77"));
    app_logger::forgetSecrets();
    EXPECT_EQ(app_logger::redact(QStringLiteral("9f8e7d6c5b4a")), QStringLiteral("9f8e7d6c5b4a"));
}

TEST_F(LogBufferTest, EveryLineIsMaskedOnItsWayOut) {
    app_logger::registerSecret(app_logger::SecretKind::signInToken, QStringLiteral("tok-123456"));
    // Lines no caller masked, such as the core's own check output.
    app_logger::appLogger().error(
        QStringLiteral("sing-box check: stderr=FATAL outbound trojan://pw@h:1 token tok-123456"));
    app_logger::appLogger().info(QStringLiteral("user bob@example.org signed in"));
    app_logger::forgetSecrets();
    const auto entries = LogBuffer::instance().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, QStringLiteral("⛔ sing-box check: stderr=FATAL outbound trojan://*** token ***"));
    EXPECT_EQ(entries[1].message, QStringLiteral("💡 user b***@example.org signed in"));
}

}  // namespace
