#include "models/node_text.h"

#include <algorithm>
#include <ostream>

namespace {

// The first block suits one record's texts; a list's blocks grow to this size, which the
// allocator serves from its heap (far below the size it maps on its own), so a list of any
// length is made of blocks that are handed back and taken again like any other.
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = 64 * 1024;

}  // namespace

char* NodeTextStore::roomInNewBlock(std::size_t bytes) {
    // Blocks come from new[], aligned for any of the entries.
    const std::size_t grown = m_blocks.empty() ? kFirstBlock : std::min(kLargestBlock, 2 * m_held);
    if (bytes > grown / 2) {
        // A long text gets a block of its own; the current one goes on being filled.
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(bytes));
        m_held += bytes;
        return m_blocks.back().get();
    }
    m_blocks.push_back(std::make_unique_for_overwrite<char[]>(grown));
    m_held += grown;
    m_free = m_blocks.back().get() + bytes;
    m_end = m_blocks.back().get() + grown;
    return m_blocks.back().get();
}

NodeText NodeTextStore::text(std::string_view text) {
    if (text.empty()) return NodeText(node_text_detail::kEmpty.text());
    // The length, the bytes, and room up to the next 4-byte boundary, which keeps every
    // text's address even (NodeValue uses its low bit).
    const std::size_t bytes = (4 + text.size() + 3) & ~std::size_t(3);
    char* entry = room(bytes, 4);
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(entry, &length, sizeof length);
    std::memcpy(entry + 4, text.data(), text.size());
    return NodeText(entry + 4);
}

char* NodeTextStore::beginList(std::size_t count) {
    char* entry = room(8 + count * sizeof(NodeText), 8);
    const auto n = static_cast<std::uint64_t>(count);
    std::memcpy(entry, &n, sizeof n);
    return entry;
}

std::vector<std::string> NodeTextList::strings() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (const NodeText text : *this) out.push_back(text.str());
    return out;
}

bool operator==(const NodeTextList& a, const NodeTextList& b) {
    if (a.has_value() != b.has_value() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

bool operator==(const NodeTextList& a, const std::vector<std::string>& b) {
    if (!a.has_value() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

std::ostream& operator<<(std::ostream& out, const NodeText& text) { return out << text.view(); }

std::ostream& operator<<(std::ostream& out, const NodeTextOpt& text) {
    if (!text) return out << "(none)";
    return out << *text;
}
