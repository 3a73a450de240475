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
#include <vector>

class FlatJsonObject {
public:
    enum class Kind : unsigned char { Text, Integer, Boolean, Null };
    struct Value {
        Kind kind = Kind::Null;
        std::string_view text;    // Text: the unescaped text
        std::int64_t integer = 0;
        bool boolean = false;
    };

    // The object, or nothing when the text is not a flat object this reader takes.
    static std::optional<FlatJsonObject> read(std::string_view json);

    // The value of the key's last occurrence (the full parser keeps the last one too).
    const Value* find(std::string_view key) const;

private:
    struct Member {
        std::string_view key;
        Value value;
    };
    std::vector<Member> m_members;
    // Texts that had escapes, unescaped, one after another. It is given its whole capacity
    // before the first is written (no text grows when unescaped), so its storage never
    // moves, not even when the object does, and the views above stay valid.
    std::string m_unescaped;
};
