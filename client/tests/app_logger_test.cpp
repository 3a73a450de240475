#include "services/app_logger.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <zlib.h>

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

QByteArray gunzip(const QByteArray& in) {
    z_stream zs{};
    inflateInit2(&zs, 15 + 16);
    QByteArray out(1 << 20, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    out.resize(static_cast<qsizetype>(zs.total_out));
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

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
        {"box border after a colour code", {QStringLiteral("\x1B[31m┌────"), QStringLiteral("x")}, {QStringLiteral("x")}},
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

TEST(Redaction, UrlsLoseCredentialsAndQueryValues) {
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"https://panel.example/api/v1/client/subscribe?token=abc123&flag=clash",
         "https://panel.example/api/v1/client/subscribe?token=***&flag=***"},
        {"https://user:pa55@host.example:8443/path", "https://***@host.example:8443/path"},
        {"http://127.0.0.1:17880/api/v1/user/info", "http://127.0.0.1:17880/api/v1/user/info"},
        {"https://a.example/?secret", "https://a.example/?***"},
        {"https://a.example/p?x=1#frag", "https://a.example/p?x=***#frag"},
        {"not a url", "not a url"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app_logger::redactUrl(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    }
    EXPECT_EQ(app_logger::redact(QStringLiteral("GET https://a.example/s?token=t1 failed: host https://b/x?k=v")),
              QStringLiteral("GET https://a.example/s?token=*** failed: host https://b/x?k=***"));
}

}  // namespace
