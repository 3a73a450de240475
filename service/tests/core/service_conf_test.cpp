/*
 * Checks the text form of the service configuration and the values that go into it.
 * ParseServiceConf fills port and token from the lines and says whether the pair is usable, and
 * FormatServiceConf writes text that it reads back unchanged. The other tests pin the port derived
 * from a name and the hex text made from four 32-bit words.
 */
#include "core/service_conf.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using ostrel::ServiceConf;

TEST(ServiceConf, ParseCases) {
    // The fields are filled even when the result is false, as with port 70000, so callers must
    // test the return value before using them.
    struct Case {
        const char* name;
        std::string file;
        bool valid;
        int port;
        std::string token;
    } cases[] = {
        {"plain", "port=17900\ntoken=abc\n", true, 17900, "abc"},
        {"CR LF reads like LF", "port=17900\r\ntoken=abc\r\n", true, 17900, "abc"},
        {"port 0 is invalid", "port=0\ntoken=abc\n", false, 0, "abc"},
        {"empty token is invalid", "port=17900\ntoken=\n", false, 17900, ""},
        {"no token line", "port=17900\n", false, 17900, ""},
        {"second port line wins", "port=1\nport=2\ntoken=t\n", true, 2, "t"},
        {"blanks after the token stay", "port=5\ntoken=ab  \n", true, 5, "ab  "},
        {"atoi reading", "port=  +42xyz\ntoken=t", true, 42, "t"},
        {"negative port", "port=-5\ntoken=t\n", false, -5, "t"},
        {"port beyond 65535 is invalid", "port=70000\ntoken=t\n", false, 70000, "t"},
        {"port 65535", "port=65535\ntoken=t\n", true, 65535, "t"},
        {"other lines are ignored", "# x\n port=1\nPORT=2\nport=3\ntoken=t\n", true, 3, "t"},
        {"huge port saturates", "port=99999999999999\ntoken=t\n", false, 2147483647, "t"},
    };
    for (const auto& c : cases) {
        ServiceConf conf;
        EXPECT_EQ(ostrel::ParseServiceConf(c.file, conf), c.valid) << c.name;
        EXPECT_EQ(conf.port, c.port) << c.name;
        EXPECT_EQ(conf.token, c.token) << c.name;
    }
}

TEST(ServiceConf, LongLinesArriveInPieces) {
    // The 256-byte line buffer hands over 255 bytes at a time; the rest is a line of its own.
    const std::string longToken(300, 'a');
    ServiceConf conf;
    EXPECT_TRUE(ostrel::ParseServiceConf("port=1\ntoken=" + longToken + "\n", conf));
    // "token=" takes 6 of the 255 bytes, leaving room for 249; the other 51 form a line without a
    // key and are ignored.
    EXPECT_EQ(conf.token, std::string(255 - 6, 'a'));
    // A piece that happens to begin with "port=" counts as a port line.
    conf = {};
    // 6 + 249 bytes fill the first piece exactly, so "port=7" starts the next.
    ostrel::ParseServiceConf("token=" + std::string(249, 'x') + "port=7\n", conf);
    EXPECT_EQ(conf.port, 7);
}

TEST(ServiceConf, FormatRoundTrips) {
    ServiceConf conf{17888, "0123456789abcdef0123456789abcdef"};
    const std::string text = ostrel::FormatServiceConf(conf);
    EXPECT_EQ(text, "port=17888\ntoken=0123456789abcdef0123456789abcdef\n");
    ServiceConf back;
    EXPECT_TRUE(ostrel::ParseServiceConf(text, back));
    EXPECT_EQ(back.port, conf.port);
    EXPECT_EQ(back.token, conf.token);
}

TEST(ServiceConf, DefaultPortHashesWholeUtf16Units) {
    // The expected ports equal 17800 plus the 32-bit FNV-1a hash modulo 400, taken over 16-bit
    // units. An empty name keeps the start value 2166136261, whose remainder 261 gives 18061.
    EXPECT_EQ(ostrel::DefaultPortFor(u"abc"), 18131);
    EXPECT_EQ(ostrel::DefaultPortFor(u"\u4E2D"), 17888);
    EXPECT_EQ(ostrel::DefaultPortFor(u""), 18061);
    for (auto name : {u"myclient-ostrel", u"x", u"\u4E2D\u6587"}) {
        const int p = ostrel::DefaultPortFor(name);
        EXPECT_GE(p, 17800);
        EXPECT_LE(p, 18199);
    }
}

TEST(ServiceConf, TokenFormat) {
    // 0x1 and 0x0 show the padding: each word gives eight lowercase digits, so the token always
    // has 32.
    const uint32_t words[4] = {0x1, 0xDEADBEEF, 0x0, 0xFFFFFFFF};
    EXPECT_EQ(ostrel::FormatToken(words), "00000001deadbeef00000000ffffffff");
}

}  // namespace
