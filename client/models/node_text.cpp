#include "models/node_text.h"

#include <algorithm>
#include <optional>
#include <ostream>

namespace {

// The first block suits one record's texts; a list's blocks grow to this size, which the
// allocator serves from its heap (far below the size it maps on its own), so a list of any
// length is made of blocks that are handed back and taken again like any other.
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = 64 * 1024;

// Texts are looked up among those stored before once the store holds this much (a list's
// store, not one record's), and only texts this short: longer ones are names and the like,
// which seldom repeat. The table of recent texts has this many slots.
constexpr std::size_t kListStore = 16 * 1024;
constexpr std::size_t kShortText = 64;
constexpr std::size_t kRecentSlots = 1024;  // the hash below gives 10 bits

// The first and last eight bytes of a short text (all of one up to 16 bytes long; a shorter
// one's bytes in the first word, in an order fixed by its length), and a hash of them and the length, whose top bits
// pick its slot among the recent texts.
struct ShortText {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::uint64_t hash = 0;
    explicit ShortText(std::string_view text) {
        const std::size_t n = text.size();
        if (n >= 8) {
            std::memcpy(&head, text.data(), 8);
            std::memcpy(&tail, text.data() + n - 8, 8);
        } else if (n >= 4) {
            // Two overlapping words hold every byte (a copy of n bytes would be a library call,
            // and the word read back from it would wait for the bytes).
            std::uint32_t first = 0, last = 0;
            std::memcpy(&first, text.data(), 4);
            std::memcpy(&last, text.data() + n - 4, 4);
            head = first | std::uint64_t(last) << 32;
        } else {
            const auto byte = [&](std::size_t i) { return std::uint64_t(static_cast<unsigned char>(text[i])); };
            head = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
        }
        std::uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail + n) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
        hash = h * 0x165667B19E3779F9ull;
    }
    std::size_t slot() const { return static_cast<std::size_t>(hash >> 54); }  // 10 bits: kRecentSlots
};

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
    std::optional<ShortText> shortText;
    if (m_recent && text.size() <= kShortText) {
        const ShortText& t = shortText.emplace(text);
        const Recent& seen = m_recent[t.slot()];
        if (seen.head == t.head && seen.tail == t.tail && seen.length == text.size() &&
            (text.size() <= 16 || std::memcmp(seen.bytes + 8, text.data() + 8, text.size() - 16) == 0))
            return NodeText(seen.bytes);
    } else if (!m_recent && m_held >= kListStore) {
        m_recent = std::make_unique<Recent[]>(kRecentSlots);
    }
    // The length, the bytes, and room up to the next 4-byte boundary, which keeps every
    // text's address even (NodeValue uses its low bit).
    const std::size_t bytes = (4 + text.size() + 3) & ~std::size_t(3);
    char* entry = room(bytes, 4);
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(entry, &length, sizeof length);
    std::memcpy(entry + 4, text.data(), text.size());
    if (shortText) m_recent[shortText->slot()] = {shortText->head, shortText->tail, text.size(), entry + 4};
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
