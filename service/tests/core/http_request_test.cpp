/*
 * Runs the service's HTTP handling on plain strings, without a socket. The tests follow a request
 * through its steps: FeedRequest collects pieces until the request is complete, ParseRequest
 * splits it, FindHeader and TokenMatches deal with the token, DecideRoute picks the action, and
 * the reply builders produce the head and the JSON bodies. The rest covers the text helpers for
 * escaping, UTF-8 repair and conversion, and the check of a configuration path. A RequestReader
 * keeps its buffer between calls, so each case starts with a new one.
 */
#include "core/http_request.h"

#include <gtest/gtest.h>

namespace {

using ostrel::RequestReader;

// Feeds the pieces in order and tells after how many the reader was done (0: never).
size_t PiecesUntilDone(RequestReader& r, const std::vector<std::string>& pieces) {
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Stops at the first true, so later pieces are not fed: in the "body waited for" case
        // "more" stays unread and the result is 2.
        if (ostrel::FeedRequest(r, pieces[i])) return i + 1;
    }
    return 0;
}

TEST(RequestReader, Framing) {
    const std::string head = "POST /start HTTP/1.1\r\nHost: x\r\n";
    // The blank line must be found in the collected buffer, since it can be split between pieces.
    // With a length of 9, "C:\a" brings 4 bytes and ".json" the other 5, so the second piece
    // completes the request. A length of 65536 is still waited for, while 70000 and -1 end the
    // reading as soon as the header is complete.
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        size_t doneAfter;
    } cases[] = {
        {"header in pieces", {"GET /sta", "tus HTTP/1.1\r\nx-auth-token: a\r", "\n", "\r\n"}, 4},
        {"no blank line never ends", {"GET / HTTP/1.1\r\n", "Host: x\r\n"}, 0},
        {"no content-length: body is what came along", {head + "\r\nC:\\a.json"}, 1},
        {"body waited for", {head + "Content-Length: 9\r\n\r\nC:\\a", ".json", "more"}, 2},
        {"content-length 70000 ends at once", {head + "content-length: 70000\r\n\r\nab"}, 1},
        {"negative content-length ends at once", {head + "content-length: -1\r\n\r\n"}, 1},
        {"content-length 65536 is waited for", {head + "content-length: 65536\r\n\r\nab", "cd"}, 0},
        {"blank line split across pieces", {"GET / HTTP/1.1\r\n\r", "\n"}, 2},
    };
    for (const auto& c : cases) {
        RequestReader r;
        EXPECT_EQ(PiecesUntilDone(r, c.pieces), c.doneAfter) << c.name;
    }
}

TEST(RequestReader, CapEndsReading) {
    RequestReader r;
    // The text has no blank line, so the cap alone can end the loop below.
    std::string piece(4096, 'a');
    size_t fed = 0;
    while (!ostrel::FeedRequest(r, piece)) fed += piece.size();
    EXPECT_EQ(r.buffer.size(), ostrel::kRequestCap);
    // Done does not mean that a complete header arrived; a caller has to look at headerFound as
    // well.
    EXPECT_FALSE(r.headerFound);
    // Once done, more input is not taken.
    ostrel::FeedRequest(r, piece);
    EXPECT_EQ(r.buffer.size(), ostrel::kRequestCap);
}

TEST(RequestParser, RequestLineAndBody) {
    // A length of 9 keeps "C:\a.json" and drops the rest, 70000 yields whatever arrived, and -5
    // yields an empty body. The request line needs two blanks of its own: those in a later Host
    // line don't count, but two in a row are accepted and give an empty path.
    struct Case {
        std::string received;
        bool ok;
        std::string method, path, body;
    } cases[] = {
        {"GET /status HTTP/1.1\r\nA: b\r\n\r\n", true, "GET", "/status", ""},
        {"GET /status?x HTTP/1.1\r\n\r\n", true, "GET", "/status?x", ""},
        // The body is exactly content-length bytes; without the header, what arrived.
        {"POST /start HTTP/1.1\r\ncontent-length: 2\r\n\r\nabcd", true, "POST", "/start", "ab"},
        {"POST /start HTTP/1.1\r\nContent-Length: 9\r\n\r\nC:\\a.json\r\nC:\\b", true, "POST", "/start", "C:\\a.json"},
        {"POST /start HTTP/1.1\r\ncontent-length: 70000\r\n\r\nabcd", true, "POST", "/start", "abcd"},
        {"POST /start HTTP/1.1\r\ncontent-length: 0\r\n\r\nabcd", true, "POST", "/start", ""},
        {"POST /start HTTP/1.1\r\ncontent-length: -5\r\n\r\nabcd", true, "POST", "/start", ""},
        {"POST /start HTTP/1.1\r\n\r\nabcd", true, "POST", "/start", "abcd"},
        {"GET /status\r\n\r\n", false, "", "", ""},
        {"GET\r\n\r\n", false, "", "", ""},
        {"GET  HTTP/1.1\r\n\r\n", true, "GET", "", ""},
        {"GET /x HTTP/1.1", false, "", "", ""},
        {"GET /a\r\nHost: b c\r\n\r\n", false, "", "", ""},
    };
    for (const auto& c : cases) {
        ostrel::HttpRequest req;
        ASSERT_EQ(ostrel::ParseRequest(c.received, req), c.ok) << c.received;
        // After a refusal the fields of req carry no promise, so they are compared only on
        // success.
        if (!c.ok) continue;
        EXPECT_EQ(req.method, c.method);
        EXPECT_EQ(req.path, c.path);
        EXPECT_EQ(req.body, c.body);
    }
}

TEST(FindHeader, Matching) {
    // Names match in any case but are not trimmed, so the line with a blank and tab before its
    // colon is passed over. Values lose blanks and tabs at both ends, and the first of two
    // matching lines wins.
    const std::string block =
        "GET / HTTP/1.1\r\n"
        "X-Auth-Token \t: spaced\r\n"
        "Content-Length: 12\r\n"
        "X-AUTH-TOKEN:\t first \t\r\n"
        "x-auth-token: second\r\n"
        "x-auth-tokenx: no\r\n"
        "host:";
    EXPECT_EQ(ostrel::FindHeader(block, "x-auth-token"), "first");
    EXPECT_EQ(ostrel::FindHeader(block, "content-length"), "12");
    // An empty value and a missing header both give an empty string, so a caller can't tell them
    // apart.
    EXPECT_EQ(ostrel::FindHeader(block, "host"), "");
    EXPECT_EQ(ostrel::FindHeader(block, "missing"), "");
    // The request line itself is never a header.
    EXPECT_EQ(ostrel::FindHeader("x-auth-token: a\r\nb: c", "x-auth-token"), "");
}

TEST(TokenCompare, ExactAndWholeLength) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(ostrel::TokenMatches(token, token));
    EXPECT_FALSE(ostrel::TokenMatches("0123456789ABCDEF0123456789abcdef", token));
    EXPECT_FALSE(ostrel::TokenMatches(token.substr(0, 31), token));
    EXPECT_FALSE(ostrel::TokenMatches(token + "0", token));
    EXPECT_FALSE(ostrel::TokenMatches("", token));
    // Has the right length and differs in the last character alone, so the comparison must reach
    // the end.
    EXPECT_FALSE(ostrel::TokenMatches(token.substr(0, 31) + "0", token));
}

TEST(Routes, Decisions) {
    using ostrel::Route;
    // /version answers whatever the method, even an empty one; the other routes need the exact
    // method and path. ParseRequest leaves a query in the path, which is why "/status?x" is not
    // found.
    struct Case {
        const char* method;
        const char* path;
        Route route;
    } cases[] = {
        {"GET", "/version", Route::Version},   {"DELETE", "/version", Route::Version},
        {"", "/version", Route::Version},      {"GET", "/status", Route::Status},
        {"POST", "/status", Route::NotFound},  {"GET", "/status?x", Route::NotFound},
        {"get", "/status", Route::NotFound},   {"POST", "/start", Route::Start},
        {"GET", "/start", Route::NotFound},    {"POST", "/stop", Route::Stop},
        {"POST", "/Stop", Route::NotFound},    {"GET", "/", Route::NotFound},
        {"GET", "/version/", Route::NotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ostrel::DecideRoute(c.method, c.path), c.route) << c.method << " " << c.path;
    }
}

TEST(Replies, HeadAndBodies) {
    // 14 is the byte count of the version body checked below.
    EXPECT_EQ(ostrel::ResponseHead(200, 14),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 14\r\n"
              "Connection: close\r\n\r\n");
    // The compared part includes the CR, so a longer reason phrase would fail too.
    EXPECT_EQ(ostrel::ResponseHead(401, 0).substr(0, 26), "HTTP/1.1 401 Unauthorized\r");
    EXPECT_EQ(ostrel::ResponseHead(404, 0).substr(0, 23), "HTTP/1.1 404 Not Found\r");
    EXPECT_EQ(ostrel::ResponseHead(500, 0).substr(0, 35), "HTTP/1.1 500 Internal Server Error\r");
    EXPECT_EQ(ostrel::ResponseHead(503, 0).substr(0, 35), "HTTP/1.1 503 Internal Server Error\r");
    EXPECT_EQ(ostrel::VersionBody(), "{\"protocol\":1}");
    EXPECT_EQ(ostrel::StatusBody(false), "{\"running\":false}");
    EXPECT_EQ(ostrel::StopBody(true), "{\"ok\":true,\"graceful\":true}");
    // Quote, backslash, tab and line feed become escapes, while the CR between d and e is dropped.
    EXPECT_EQ(ostrel::StartErrorBody("a\"b\\c\td\re\nf"), "{\"ok\":false,\"error\":\"a\\\"b\\\\c\\tde\\nf\"}");
}

TEST(JsonEscape, Bytes) {
    // The control bytes 01 and 1F vanish; 7F and the two UTF-8 bytes pass unchanged.
    EXPECT_EQ(ostrel::JsonEscape(std::string("\x01\x1f\x7f\xc3\xa9", 5)), "\x7f\xc3\xa9");
    EXPECT_EQ(ostrel::JsonEscape("\"\\\t\r"), "\\\"\\\\\\t");
}

TEST(Utf8, SanitizeAndConvert) {
    // A tail cut inside a character, a stray continuation byte, an overlong form, a surrogate.
    EXPECT_EQ(ostrel::SanitizeUtf8("\xa9 ok \xe4\xb8"), "\xEF\xBF\xBD ok \xEF\xBF\xBD\xEF\xBF\xBD");
    // Each bad byte gets its own replacement character, not each bad sequence: two here, three for
    // the surrogate below.
    EXPECT_EQ(ostrel::SanitizeUtf8("\xc0\xaf"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(ostrel::SanitizeUtf8("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(ostrel::SanitizeUtf8("\xe4\xb8\xad\xf0\x9f\x98\x80"), "\xe4\xb8\xad\xf0\x9f\x98\x80");
    EXPECT_EQ(ostrel::Utf8ToUtf16("C:\\\xe4\xb8\xad\xf0\x9f\x98\x80\xff"), u"C:\\\u4E2D\U0001F600\uFFFD");
    // The surrogate pair has to be joined into one four-byte character, not written as two
    // three-byte ones.
    EXPECT_EQ(ostrel::Utf16ToUtf8(u"\u4E2D\U0001F600"), "\xe4\xb8\xad\xf0\x9f\x98\x80");
}

TEST(StartBody, TrimAndPathCheck) {
    EXPECT_EQ(ostrel::TrimConfigPathBody(" \r\n \n"), "");
    // Trailing blanks, CR and LF go, but the tab stops the trimming and the leading blank stays.
    EXPECT_EQ(ostrel::TrimConfigPathBody(" C:\\a.json\t \r\n"), " C:\\a.json\t");
    struct Case {
        const char16_t* path;
        bool ok;
    } cases[] = {
        {u"C:\\Users\\a\\config.json", true},
        {u"d:/cfg/config.json", true},
        {u"config.json", false},
        {u"\\config.json", false},
        {u"C:config.json", false},
        {u"\\\\server\\share\\config.json", false},
        {u"\\\\?\\C:\\config.json", false},
        {u"\\\\.\\pipe\\x", false},
        {u"C:\\a\" --evil \"b.json", false},
        {u"C:\\a\nb.json", false},
        {u"C:\\dir\\", false},
        {u"C:\\", false},
        // A segment naming a device opens the device, in any folder.
        {u"C:\\x\\CON", false},
        {u"C:\\x\\con", false},
        {u"C:\\COM1", false},
        {u"C:\\x\\AUX.json", false},
        {u"C:\\CONIN$", false},
        {u"C:\\conout$.json", false},
        {u"C:\\x\\LPT9.tar.gz", false},
        {u"C:\\x\\com\u00B9", false},
        {u"C:\\x\\NUL \\config.json", false},
        {u"C:\\x\\prn. .", false},
        {u"C:\\x\\aux:stream", false},
        {u"d:/x/con.json", false},
        // Names that only begin like a device are files.
        {u"C:\\x\\CONFIG.json", true},
        {u"C:\\console\\nul_x.json", true},
        {u"C:\\x\\COM10.json", true},
        {u"C:\\x\\LPT", true},
        {u"C:\\x\\my CON.json", true},
    };
    for (const auto& c : cases) {
        // The check returns an error text, empty when the path is accepted. Normalizing comes
        // first, so "d:/cfg/config.json" reaches it with backslashes.
        EXPECT_EQ(ostrel::CheckConfigPathText(ostrel::NormalizeConfigPath(c.path)).empty(), c.ok)
            << ostrel::Utf16ToUtf8(c.path);
    }
    EXPECT_EQ(ostrel::CheckConfigPathText(ostrel::NormalizeConfigPath(u"C:\\x\\CON")), "config path names a device");
    // Slashes become backslashes, so the core's folder is the configuration's own.
    EXPECT_EQ(ostrel::NormalizeConfigPath(u"d:/cfg\\sub/config.json"), u"d:\\cfg\\sub\\config.json");
}

}  // namespace
