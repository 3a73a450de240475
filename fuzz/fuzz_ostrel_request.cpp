// Feeds arbitrary bytes, cut into receive-sized chunks, through the request reader and parser,
// and everything the handler would derive from them.
#include "core/core_process.h"
#include "core/http_request.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the chunk size, so pieces split the blank line in every way.
    const size_t chunk = 1 + data[0] % 64;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    ostrel::RequestReader reader;
    for (size_t pos = 0; pos < input.size() && !reader.done; pos += chunk) {
        ostrel::FeedRequest(reader, std::string_view(input).substr(pos, chunk));
    }
    if (reader.buffer.size() > ostrel::kRequestCap + chunk) std::abort();
    ostrel::HttpRequest req;
    if (!ostrel::ParseRequest(reader.buffer, req)) return 0;
    // The body is the announced length of what followed the header, or all of it.
    const size_t after = reader.buffer.size() - req.headerBlock.size() - 4;
    const std::string length = ostrel::FindHeader(req.headerBlock, "content-length");
    const int64_t announced = ostrel::ParseLong(length);
    const size_t expected = length.empty() ? after : announced <= 0 ? 0 : std::min(after, size_t(announced));
    if (req.body.size() != expected || reader.buffer.compare(req.headerBlock.size() + 4, expected, req.body) != 0) {
        std::abort();
    }
    const std::string token = ostrel::FindHeader(req.headerBlock, "x-auth-token");
    if (!token.empty() && (token.front() == ' ' || token.back() == '\t')) std::abort();
    ostrel::TokenMatches(token, "0123456789abcdef0123456789abcdef");
    ostrel::DecideRoute(req.method, req.path);
    const std::string path = ostrel::TrimConfigPathBody(req.body);
    const std::u16string wide = ostrel::Utf8ToUtf16(path);
    const std::u16string normal = ostrel::NormalizeConfigPath(wide);
    if (normal.find(u'/') != std::u16string::npos) std::abort();
    if (ostrel::CheckConfigPathText(normal).empty()) {
        // An accepted path names no device in any segment.
        for (size_t start = 3, end; start <= normal.size(); start = end + 1) {
            end = std::min(normal.find(u'\\', start), normal.size());
            if (ostrel::IsDosDeviceSegment(std::u16string_view(normal).substr(start, end - start))) std::abort();
        }
    }
    // A path taken as the client's own core stays inside the client's folder under the
    // core's own name, whatever segments it is made of.
    if (ostrel::IsClientsOwnCore(normal, u"C:\\app\\client.exe")) {
        std::u16string lower;
        for (char16_t c : normal) lower += (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
        const std::u16string_view name = u"\\sing-box.exe";
        if (lower.rfind(u"c:\\app\\", 0) != 0 || lower.size() < name.size() ||
            lower.compare(lower.size() - name.size(), name.size(), name) != 0 ||
            lower.find(u"\\..\\") != std::u16string::npos || lower.find(u"\\.\\") != std::u16string::npos) {
            std::abort();
        }
    }
    const std::string body = ostrel::StartErrorBody(req.body);
    // The error body must stay valid UTF-8 without raw control bytes.
    if (ostrel::SanitizeUtf8(body) != body) std::abort();
    for (char c : body) {
        if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    if (ostrel::Utf8ToUtf16(ostrel::Utf16ToUtf8(wide)) != wide) std::abort();
    return 0;
}
