#pragma once
// A streaming writer of indented JSON text: the core configuration is written straight into
// its text rather than built as a tree first, which at 10,000 nodes is most of the cost.
#include "models/json_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace json_out {

using Json = nlohmann::ordered_json;

// The text being written. It writes through a pointer into the string's own storage, kept
// ahead of the text by a margin, so most pieces cost a copy and no check of their own; the
// string is cut to the written length by finish(). The string's length runs ahead of the
// text a step at a time: a resize writes zeros over what it adds, and a step is overwritten
// by the text while it is still in the cache, where zeroing a whole reserve at once would be
// a pass over memory of its own.
class Sink {
public:
    explicit Sink(std::string& out) : m_out(out), m_length(out.size()) { grow(0); }

    // Room for n more bytes; the pointer to write them at.
    char* room(std::size_t n) {
        if (m_length + n > m_out.size()) grow(n);
        return m_out.data() + m_length;
    }
    void wrote(std::size_t n) { m_length += n; }
    void put(char c) {
        *room(1) = c;
        ++m_length;
    }
    void put(std::string_view text) {
        const std::size_t n = text.size();
        char* p = room(n);
        const char* t = text.data();
        // Most pieces are a few bytes: two fixed-size copies that overlap in the middle beat
        // a call to memcpy.
        if (n >= 8 && n <= 16) {
            std::memcpy(p, t, 8);
            std::memcpy(p + n - 8, t + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(p, t, 4);
            std::memcpy(p + n - 4, t + n - 4, 4);
        } else if (n < 4) {
            for (std::size_t i = 0; i < n; ++i) p[i] = t[i];
        } else {
            std::memcpy(p, t, n);
        }
        m_length += n;
    }
    void finish() { m_out.resize(m_length); }

private:
    void grow(std::size_t n) { m_out.resize(std::max(m_out.size() + kStep, m_length + n + kMargin)); }

    static constexpr std::size_t kMargin = 4096;
    static constexpr std::size_t kStep = 32 * 1024;
    std::string& m_out;
    std::size_t m_length;
};

// Writes exactly what nlohmann's dump(2) writes (the golden files hold that form), but
// several times faster for the common string without escapes, which is nearly all of a
// 10,000-node document. Anything unusual in a string falls back to the library.
class PrettyWriter {
public:
    explicit PrettyWriter(Sink& out) : m_out(out) {}

    void write(const Json& value, int depth) {
        switch (value.type()) {
        case Json::value_t::object: {
            if (value.empty()) {
                m_out.put("{}");
                return;
            }
            m_out.put('{');
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) m_out.put(',');
                first = false;
                newline(depth + 1);
                string(it.key());
                m_out.put(": ");
                write(it.value(), depth + 1);
            }
            newline(depth);
            m_out.put('}');
            return;
        }
        case Json::value_t::array: {
            if (value.empty()) {
                m_out.put("[]");
                return;
            }
            m_out.put('[');
            bool first = true;
            for (const Json& item : value) {
                if (!first) m_out.put(',');
                first = false;
                newline(depth + 1);
                write(item, depth + 1);
            }
            newline(depth);
            m_out.put(']');
            return;
        }
        case Json::value_t::string: string(value.get_ref<const std::string&>()); return;
        case Json::value_t::boolean:
            m_out.put(value.get<bool>() ? std::string_view("true") : std::string_view("false"));
            return;
        case Json::value_t::null: m_out.put("null"); return;
        case Json::value_t::number_integer: number(value.get<std::int64_t>()); return;
        case Json::value_t::number_unsigned: number(value.get<std::uint64_t>()); return;
        default:  // fractions (their shortest form is the library's), binary
            m_out.put(json_text::dump(value, -1, json_text::BadUtf8::replace));
            return;
        }
    }

    void newline(int depth) {
        // A line break and the indent in one piece for the depths documents have.
        static constexpr std::string_view kIndent =
            "\n                                                                ";
        const std::size_t length = 1 + static_cast<std::size_t>(depth) * 2;
        if (length <= kIndent.size()) {
            m_out.put(kIndent.substr(0, length));
            return;
        }
        m_out.put('\n');
        m_out.put(std::string(static_cast<std::size_t>(depth) * 2, ' '));
    }

    template <typename T>
    void number(T v) {
        char* p = m_out.room(24);
        m_out.wrote(static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - p));
    }

    // True when the text is well-formed UTF-8 with nothing JSON must escape.
    static bool plain(std::string_view text) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        while (p < end) {
            // Eight plain ASCII bytes at a time; a word with anything else is read byte by byte.
            while (end - p >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p, 8);
                constexpr std::uint64_t ones = 0x0101010101010101ULL;
                const std::uint64_t quote = w ^ (ones * '"');
                const std::uint64_t backslash = w ^ (ones * '\\');
                const std::uint64_t flags =
                    ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | (w - ones * 0x20) | w;
                if (flags & 0x8080808080808080ULL) break;
                p += 8;
            }
            if (p >= end) break;
            const unsigned c = *p;
            if (c < 0x80) {
                if (c < 0x20 || c == '"' || c == '\\') return false;
                ++p;
                continue;
            }
            std::size_t extra;
            unsigned min;
            unsigned cp;
            if (c >= 0xC2 && c <= 0xDF) {
                extra = 1;
                min = 0x80;
                cp = c & 0x1F;
            } else if (c >= 0xE0 && c <= 0xEF) {
                extra = 2;
                min = 0x800;
                cp = c & 0x0F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                extra = 3;
                min = 0x10000;
                cp = c & 0x07;
            } else return false;
            if (static_cast<std::size_t>(end - p) <= extra) return false;
            for (std::size_t i = 1; i <= extra; ++i) {
                if ((p[i] & 0xC0) != 0x80) return false;
                cp = (cp << 6) | (p[i] & 0x3F);
            }
            if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            p += extra + 1;
        }
        return true;
    }

    void string(std::string_view text) {
        if (!plain(text)) {
            m_out.put(json_text::dump(Json(std::string(text)), -1, json_text::BadUtf8::replace));
            return;
        }
        plainString(text);
    }
    void plainString(std::string_view text) {
        char* p = m_out.room(text.size() + 2);
        *p = '"';
        // An empty view may carry no pointer at all, and memcpy from null is undefined even
        // for no bytes.
        if (!text.empty()) std::memcpy(p + 1, text.data(), text.size());
        p[text.size() + 1] = '"';
        m_out.wrote(text.size() + 2);
    }

private:
    Sink& m_out;
};

// Streams a document in the same form as PrettyWriter, so the 10,000-node parts never
// become a tree: members and items go straight into the text, small fixed parts go in as
// trees through value(Json). finish() ends the text.
class JsonOut {
public:
    explicit JsonOut(std::string& out) : m_sink(out), m_pretty(m_sink) {}

    void finish() { m_sink.finish(); }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // Keys are this program's own literals, which need no escaping.
    void key(std::string_view name) {
        separator();
        char* p = m_sink.room(name.size() + 4);
        *p = '"';
        std::memcpy(p + 1, name.data(), name.size());
        p[name.size() + 1] = '"';
        p[name.size() + 2] = ':';
        p[name.size() + 3] = ' ';
        m_sink.wrote(name.size() + 4);
        m_afterKey = true;
    }
    void value(std::string_view text) {
        prefix();
        m_pretty.string(text);
    }
    // A text already known to be plain (PrettyWriter::plain), written without the check.
    void plainValue(std::string_view text) {
        prefix();
        m_pretty.plainString(text);
    }
    // A C string is one of this program's literals, which need no escaping.
    void value(const char* literal) { plainValue(literal); }
    void value(const std::string& text) { value(std::string_view(text)); }
    // Anything else that reads as a text (the texts of a node record).
    template <typename T>
    requires(std::is_convertible_v<const T&, std::string_view> &&
             !std::is_convertible_v<const T&, const char*>) void value(const T& text) {
        value(std::string_view(text));
    }
    void value(bool flag) {
        prefix();
        m_sink.put(flag ? std::string_view("true") : std::string_view("false"));
    }
    void value(std::int64_t number) {
        prefix();
        m_pretty.number(number);
    }
    void value(int number) { value(static_cast<std::int64_t>(number)); }
    void value(const Json& tree) {
        prefix();
        m_pretty.write(tree, static_cast<int>(m_empty.size()));
    }
    template <typename T>
    void member(std::string_view name, const T& v) {
        key(name);
        value(v);
    }

private:
    Sink m_sink;
    PrettyWriter m_pretty;
    std::vector<unsigned char> m_empty;  // per open container: nothing in it yet
    bool m_afterKey = false;

    void separator() {
        if (m_empty.empty()) return;
        if (!m_empty.back()) m_sink.put(',');
        m_empty.back() = false;
        m_pretty.newline(static_cast<int>(m_empty.size()));
    }
    void prefix() {
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        separator();
    }
    void open(char bracket) {
        prefix();
        m_sink.put(bracket);
        m_empty.push_back(true);
    }
    void close(char bracket) {
        const bool empty = m_empty.back();
        m_empty.pop_back();
        if (!empty) m_pretty.newline(static_cast<int>(m_empty.size()));
        m_sink.put(bracket);
    }
};

}  // namespace json_out
