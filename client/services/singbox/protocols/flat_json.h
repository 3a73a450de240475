#pragma once
// A one-pass reader for the flat JSON object inside a vmess link: members whose values are
// texts, whole numbers, booleans or null. Building a JSON tree for it costs more than the
// rest of reading the link; this reads it in place. Anything it does not handle in exactly
// the way the full parser would (a nested value, a fraction, a number beyond 18 digits, a
// byte-order mark, malformed JSON) makes it decline, and the caller parses the text fully.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class FlatJsonObject {
public:
    FlatJsonObject() = default;
    FlatJsonObject(const FlatJsonObject&) = delete;
    FlatJsonObject& operator=(const FlatJsonObject&) = delete;

    enum class Kind : unsigned char { Text, Integer, Boolean, Null };
    struct Value {
        Kind kind = Kind::Null;
        std::string_view text;  // Text: the unescaped text
        std::int64_t integer = 0;
        bool boolean = false;
    };

    // Reads the object into `out` (a fresh one); false when the text is not a flat object
    // this reader takes.
    static bool read(std::string_view json, FlatJsonObject& out);

    // The value of the key's last occurrence (the full parser keeps the last one too).
    const Value* find(std::string_view key) const;
    // The members in the order read, a key that occurs more than once at each place.
    std::size_t size() const { return m_count; }
    std::string_view keyAt(std::size_t i) const { return m_members[i].member.key; }
    const Value& valueAt(std::size_t i) const { return m_members[i].member.value; }

private:
    struct Member {
        std::string_view key;
        Value value;
    };
    // Vmess objects have about fifteen members; one with more is left to the full parser.
    static constexpr std::size_t kCapacity = 32;
    // Left unset until read fills them: setting all of them first would cost more than
    // reading a short object.
    union Slot {
        Slot() {}
        Member member;
    };
    Slot m_members[kCapacity];
    std::size_t m_count = 0;
    // Texts that had escapes, unescaped, one after another. It is given its whole capacity
    // before the first is written (no text grows when unescaped), so its storage never
    // moves and the views above stay valid.
    std::string m_unescaped;
};
