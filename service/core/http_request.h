#pragma once
// The loopback API's wire format: request framing, request line, headers, token compare,
// replies and routes. Free of any OS call; the socket side feeds received chunks in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

constexpr size_t kReceiveChunk = 4096;
constexpr size_t kRequestCap = 65536;
constexpr int kProtocolVersion = 1;

// Reading state of one connection. Feed every received chunk; stop receiving once it is done.
struct RequestReader {
    std::string buffer;
    bool headerFound = false;
    size_t headerEnd = 0;  // position of the blank line "\r\n\r\n" when found
    bool done = false;
};

// Appends a chunk and decides whether reading is over: the header block is complete and the
// announced body (at most kRequestCap) has arrived, the content-length cannot be waited for,
// or the buffer reached kRequestCap. Returns `done`.
bool FeedRequest(RequestReader& reader, std::string_view chunk);

struct HttpRequest {
    std::string method;
    std::string path;
    std::string headerBlock;  // bytes before the first "\r\n\r\n"
    // The bytes after it: exactly content-length of them when the header is given (fewer
    // when fewer arrived), else everything that arrived.
    std::string body;
};

// False when no header block arrived or the request line lacks two blanks: the connection
// is then closed without an answer.
bool ParseRequest(const std::string& received, HttpRequest& out);

// Value of the first header line "name:" (name compared lower-cased, no blank before the
// colon), trimmed of blanks and tabs; empty when absent. `lowerName` must be lower case.
std::string FindHeader(std::string_view headerBlock, std::string_view lowerName);

// atol as the C library reads, saturating instead of overflowing.
int64_t ParseLong(std::string_view text);

// Exact compare that always runs over the whole expected length.
bool TokenMatches(std::string_view given, std::string_view expected);

std::string JsonEscape(std::string_view text);

// Replaces every malformed UTF-8 sequence with U+FFFD, so a text cut inside a character
// still makes valid JSON.
std::string SanitizeUtf8(std::string_view text);

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

const char* ReasonPhrase(int status);
std::string ResponseHead(int status, size_t bodyLength);

enum class Route { Version, Status, Start, Stop, NotFound };
Route DecideRoute(std::string_view method, std::string_view path);

// Reply bodies.
extern const char kBodyUntrusted[];
extern const char kBodyUnauthorized[];
extern const char kBodyNotFound[];
extern const char kBodyEmptyConfigPath[];
extern const char kBodyStartOk[];
std::string VersionBody();
std::string StatusBody(bool running);
std::string StopBody(bool graceful);
std::string StartErrorBody(std::string_view error);

// The body of "/start" without its trailing LF, CR and blank bytes.
std::string TrimConfigPathBody(std::string_view body);

// "/" separators become "\\": the core's working folder is cut at the last backslash, so a
// path written with slashes would otherwise run the core in the service's own folder.
std::u16string NormalizeConfigPath(std::u16string_view path);

// The configuration path is outside input handed to a SYSTEM process: only a local absolute
// path (drive letter, backslashes, no UNC or device form) without double quotes, control
// characters, a trailing backslash or a segment naming a DOS device (CON, AUX.json, COM1 .x,
// CONIN$, ...) is taken. Expects a normalised path. Returns the empty text when acceptable,
// else the reason. Whether the file exists is the caller's check.
std::string CheckConfigPathText(std::u16string_view path);

// A path segment that Windows opens as a device whatever folder it stands in.
bool IsDosDeviceSegment(std::u16string_view segment);

}  // namespace ostrel
