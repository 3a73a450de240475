#pragma once
// The texts of node records. A subscription holds thousands of records with a dozen texts
// each; a heap block per text and room for a dozen strings in every record made a long list
// slow to read, and slower per node the longer it grew. The texts of a list go one after
// another into one store instead, in blocks that never move, and a record holds one pointer
// per text. A record keeps the store of its texts alive, so it is copied, moved and kept on
// its own like any value; the store is only ever added to by the one record or list that
// holds it alone.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NodeTextStore;

namespace node_text_detail {

// A text's length (4 bytes, machine order) sits just before its bytes; handles point at the
// bytes, so a text is read from its handle alone.
inline std::uint32_t lengthBefore(const char* bytes) {
    std::uint32_t length = 0;
    std::memcpy(&length, bytes - sizeof length, sizeof length);
    return length;
}

// A text with its length in static storage, for the texts a record has before anything is
// read (the "tcp" of a network never named).
template <std::size_t N>
struct Literal {
    alignas(8) std::array<char, 4 + N - 1> bytes{};
    constexpr Literal(const char (&text)[N]) {  // NOLINT: made from string literals only
        const auto length = std::bit_cast<std::array<char, 4>>(static_cast<std::uint32_t>(N - 1));
        for (std::size_t i = 0; i < 4; ++i) bytes[i] = length[i];
        for (std::size_t i = 0; i + 1 < N; ++i) bytes[4 + i] = text[i];
    }
    constexpr const char* text() const { return bytes.data() + 4; }
};

inline constexpr Literal kEmpty("");

}  // namespace node_text_detail

// A text, perhaps empty.
class NodeText {
public:
    constexpr NodeText() = default;  // the empty text
    template <std::size_t N>
    static constexpr NodeText literal(const node_text_detail::Literal<N>& text) {
        return NodeText(text.text());
    }

    std::string_view view() const {
        return m_bytes ? std::string_view(m_bytes, node_text_detail::lengthBefore(m_bytes)) : std::string_view();
    }
    operator std::string_view() const { return view(); }  // NOLINT: a text reads as one
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return m_bytes ? node_text_detail::lengthBefore(m_bytes) : 0; }
    bool empty() const { return size() == 0; }

    friend bool operator==(const NodeText& a, const NodeText& b) { return a.view() == b.view(); }
    friend bool operator==(const NodeText& a, std::string_view b) { return a.view() == b; }

private:
    friend class NodeTextStore;
    friend class NodeTextOpt;
    constexpr explicit NodeText(const char* bytes) : m_bytes(bytes) {}
    const char* m_bytes = nullptr;
};

// A text, or none.
class NodeTextOpt {
public:
    constexpr NodeTextOpt() = default;        // none
    constexpr NodeTextOpt(std::nullopt_t) {}  // NOLINT: as std::optional
    NodeTextOpt(NodeText text)                // NOLINT: a text is a present value
        : m_bytes(text.m_bytes ? text.m_bytes : node_text_detail::kEmpty.text()) {}

    bool has_value() const { return m_bytes != nullptr; }
    explicit operator bool() const { return has_value(); }
    // The text; empty when there is none.
    std::string_view operator*() const { return NodeText(m_bytes).view(); }
    struct Arrow {
        std::string_view text;
        const std::string_view* operator->() const { return &text; }
    };
    Arrow operator->() const { return {**this}; }
    NodeText text() const { return NodeText(m_bytes); }
    std::string_view value_or(std::string_view fallback) const { return has_value() ? **this : fallback; }
    std::optional<std::string_view> view() const {
        return has_value() ? std::optional<std::string_view>(**this) : std::nullopt;
    }
    operator std::optional<std::string_view>() const { return view(); }  // NOLINT: reads as one

    friend bool operator==(const NodeTextOpt& a, const NodeTextOpt& b) {
        return a.has_value() == b.has_value() && *a == *b;
    }
    friend bool operator==(const NodeTextOpt& a, const NodeText& b) { return a.has_value() && *a == b.view(); }
    // Never equal when there is none, as std::optional.
    friend bool operator==(const NodeTextOpt& a, std::string_view b) { return a.has_value() && *a == b; }

private:
    friend class NodeTextStore;
    const char* m_bytes = nullptr;
};

// A list of texts, or none.
class NodeTextList {
public:
    NodeTextList() = default;  // none

    bool has_value() const { return m_entry != nullptr; }
    explicit operator bool() const { return has_value(); }
    std::size_t size() const {
        if (!m_entry) return 0;
        std::uint64_t count = 0;
        std::memcpy(&count, m_entry, sizeof count);
        return static_cast<std::size_t>(count);
    }
    bool empty() const { return size() == 0; }
    NodeText operator[](std::size_t i) const {
        NodeText text;
        std::memcpy(static_cast<void*>(&text), m_entry + 8 + i * sizeof(NodeText), sizeof text);
        return text;
    }
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = NodeText;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = NodeText;
        Iterator() = default;
        Iterator(const NodeTextList& list, std::size_t i) : m_list(&list), m_i(i) {}
        NodeText operator*() const { return (*m_list)[m_i]; }
        Iterator& operator++() {
            ++m_i;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++m_i;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_i == other.m_i; }

    private:
        const NodeTextList* m_list = nullptr;
        std::size_t m_i = 0;
    };
    Iterator begin() const { return Iterator(*this, 0); }
    Iterator end() const { return Iterator(*this, size()); }
    std::vector<std::string> strings() const;

    friend bool operator==(const NodeTextList& a, const NodeTextList& b);
    friend bool operator==(const NodeTextList& a, const std::vector<std::string>& b);

private:
    friend class NodeTextStore;
    // The count (8 bytes), then the handles.
    const char* m_entry = nullptr;
};

// A member of a vmess link's JSON kept as the link has it. Nearly always a text; any other
// JSON value (a number, a list, a map) is held as its compact JSON, so it is written back
// exactly as it came.
class NodeValue {
public:
    NodeValue() = default;  // absent
    template <std::size_t N>
    static NodeValue literal(const node_text_detail::Literal<N>& text) {
        return NodeValue(text.text(), false);
    }

    bool isAbsent() const { return m_bits == 0; }
    bool isText() const { return m_bits != 0 && (m_bits & kJson) == 0; }
    // The text of the value: a text as it is, anything else as its compact JSON (a number in
    // decimal, a boolean as true or false); empty when absent.
    std::string_view textOf() const {
        if (m_bits == 0) return {};
        const char* bytes = reinterpret_cast<const char*>(m_bits & ~kJson);
        return std::string_view(bytes, node_text_detail::lengthBefore(bytes));
    }
    bool isText(std::string_view text) const { return isText() && textOf() == text; }

    friend bool operator==(const NodeValue& a, const NodeValue& b) {
        return a.isAbsent() == b.isAbsent() && a.isText() == b.isText() && a.textOf() == b.textOf();
    }

private:
    friend class NodeTextStore;
    // Stored bytes are 4-aligned, which leaves the low bit of their address to tell a JSON
    // value from a text.
    static constexpr std::uintptr_t kJson = 1;
    NodeValue(const char* bytes, bool json) : m_bits(reinterpret_cast<std::uintptr_t>(bytes) | (json ? kJson : 0)) {}
    std::uintptr_t m_bits = 0;
};

// Where the texts live. Added to, never changed: a handle stays valid as long as its store.
// A store made on top of another keeps that one alive too, so a record that gains a text
// after it was copied leaves the texts it shares as they are.
class NodeTextStore {
public:
    explicit NodeTextStore(std::shared_ptr<const NodeTextStore> below = nullptr) : m_below(std::move(below)) {}
    NodeTextStore(const NodeTextStore&) = delete;
    NodeTextStore& operator=(const NodeTextStore&) = delete;

    NodeText text(std::string_view text);
    NodeTextOpt optional(std::optional<std::string_view> text) {
        return text ? NodeTextOpt(this->text(*text)) : NodeTextOpt();
    }
    NodeValue textValue(std::string_view text) { return NodeValue(this->text(text).m_bytes, false); }
    // A value that is not a text, given as its compact JSON ("443", "true", "[\"h2\"]").
    NodeValue jsonValue(std::string_view compactJson) { return NodeValue(this->text(compactJson).m_bytes, true); }
    template <class Texts>
    NodeTextList list(const Texts& texts) {
        std::size_t count = 0;
        for (const auto& t : texts) {
            (void)t;
            ++count;
        }
        char* entry = beginList(count);
        std::size_t i = 0;
        for (const auto& t : texts) putListItem(entry, i++, text(std::string_view(t)));
        NodeTextList list;
        list.m_entry = entry;
        return list;
    }

    // The bytes held, for the memory figures.
    std::size_t bytesHeld() const { return m_held; }

private:
    // Room for `bytes` at an address that is a multiple of `align` (a power of two).
    char* room(std::size_t bytes, std::size_t align) {
        const auto free = reinterpret_cast<std::uintptr_t>(m_free);
        const std::uintptr_t at = (free + align - 1) & ~std::uintptr_t(align - 1);
        if (m_free && at + bytes <= reinterpret_cast<std::uintptr_t>(m_end)) {
            m_free = reinterpret_cast<char*>(at + bytes);
            return reinterpret_cast<char*>(at);
        }
        return roomInNewBlock(bytes);
    }
    char* roomInNewBlock(std::size_t bytes);
    char* beginList(std::size_t count);
    static void putListItem(char* entry, std::size_t i, NodeText text) {
        std::memcpy(entry + 8 + i * sizeof(NodeText), static_cast<const void*>(&text), sizeof text);
    }

    // A text stored before, with its length and its first and last eight bytes (all of a
    // text up to 16 bytes long): a text that is not the same is told without reading this one,
    // stored far back.
    struct Recent {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::uint64_t length = 0;
        const char* bytes = nullptr;
    };

    std::shared_ptr<const NodeTextStore> m_below;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    // The short texts last stored, by a hash of their bytes, once the store holds a list: most
    // of a list's short texts (server names, keys, paths, methods, flows) are the same from
    // node to node, and one copy of each keeps a long list within far less memory.
    std::unique_ptr<Recent[]> m_recent;
    char* m_free = nullptr;
    char* m_end = nullptr;
    std::size_t m_held = 0;
};

std::ostream& operator<<(std::ostream& out, const NodeText& text);
std::ostream& operator<<(std::ostream& out, const NodeTextOpt& text);
