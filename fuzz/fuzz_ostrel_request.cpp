// Feeds arbitrary bytes, cut into receive-sized chunks, through the request reader and parser,
// and everything the handler would derive from them.
#include "core/http_request.h"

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
    if (req.headerBlock.size() + 4 + req.body.size() != reader.buffer.size()) std::abort();
    const std::string token = ostrel::FindHeader(req.headerBlock, "x-auth-token");
    if (!token.empty() && (token.front() == ' ' || token.back() == '\t')) std::abort();
    ostrel::TokenMatches(token, "0123456789abcdef0123456789abcdef");
    ostrel::DecideRoute(req.method, req.path);
    const std::string path = ostrel::TrimConfigPathBody(req.body);
    const std::u16string wide = ostrel::Utf8ToUtf16(path);
    ostrel::CheckConfigPathText(wide);
    const std::string body = ostrel::StartErrorBody(req.body);
    // The error body must stay valid UTF-8 without raw control bytes.
    if (ostrel::SanitizeUtf8(body) != body) std::abort();
    for (char c : body) {
        if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    if (ostrel::Utf8ToUtf16(ostrel::Utf16ToUtf8(wide)) != wide) std::abort();
    return 0;
}
