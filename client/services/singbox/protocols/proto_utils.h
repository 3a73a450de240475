#pragma once
// Routines shared by the share-link parsers and by the builders that turn panel server
// entries into share links. Everything works on UTF-8 bytes (std::string) rather than
// QString: a subscription holds thousands of links and each is read in one pass.
#include "config.h"
#include "models/node_record.h"
#include "services/singbox/protocols/outbound_parts.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <forward_list>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Panel server entries and the JSON inside vmess links.
using JsonValue = nlohmann::ordered_json;

// Which layout the panel uses for its server entries.
enum class PanelFlavour { V2Board, XBoard };

// Query parameters of a link being built: keys keep the place where they were first set.
// Values are held as their text (an absent value as the empty text), which is all the
// written query needs: empty texts are left out of it. Keys must outlive the map.
class QueryMap {
public:
    using Entry = std::pair<std::string_view, std::string>;
    void set(std::string_view key, std::string value);
    void set(std::string_view key, const char* value) { set(key, std::string(value)); }
    void set(std::string_view key, const JsonValue& value);
    const std::string* find(std::string_view key) const;
    // The entries in the order their keys were first set.
    std::size_t size() const { return m_count + m_more.size(); }
    const Entry& entry(std::size_t i) const { return i < kInline ? m_inline[i] : m_more[i - kInline]; }

private:
    Entry* findEntry(std::string_view key);
    // Keys are the builders' literals, so they are held as views. The builders set at most
    // about this many, which are kept in place: a link built costs no allocation for them.
    static constexpr std::size_t kInline = 20;
    std::array<Entry, kInline> m_inline;  // the first m_count are set
    std::size_t m_count = 0;
    std::vector<Entry> m_more;
};

// Query parameters of a link being read: last value of a key wins. Parts are kept as views
// into the link and decoded only when read, so a link costs no allocation per parameter.
class QueryParams {
public:
    // Splits at "&" and each part at its first "="; key and value are form-decoded.
    // strictEscapes: a "%" not followed by two hex digits fails the whole query (otherwise
    // it is taken literally). Escapes that do not form UTF-8 always fail. The query text
    // must outlive the result. `out` is a fresh one (it is large, so it is filled in place);
    // false when the query is refused.
    static bool parse(std::string_view query, bool strictEscapes, QueryParams& out);
    // Back to a fresh one, keeping its buffers.
    void clear();
    // The decoded value of the last part with that key.
    std::optional<std::string> get(std::string_view key) const;
    // The same as a text of the store.
    NodeTextOpt get(std::string_view key, NodeTextStore& texts) const;
    // The same as a view: of the query itself, or of the decoded text kept here when it had
    // escapes (valid until the next parse or clear).
    std::optional<std::string_view> view(std::string_view key) const;
    // The value is "1" or "true" exactly.
    bool isTrue(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }
    // What the query a map writes reads back as, into a fresh one: the non-empty values as
    // they are, as views of the map (which must outlive them). False when a value is not
    // UTF-8, for which the written query would be refused.
    bool setFrom(const QueryMap& query);

private:
    struct Part {
        std::string_view key;    // decoded (a view into m_decodedKeys when it had escapes)
        std::string_view value;  // as written
        bool plain = true;       // the value has neither "%" nor "+": it reads as written
        // Otherwise its decoded text in m_decoded.
        std::uint32_t decodedAt = 0;
        std::uint32_t decodedSize = 0;
    };
    const Part* find(std::string_view key) const;
    // A part at the end, for the caller to fill whole.
    Part& add();
    // A bit for each key by its length and first letter: a key asked for that no part has
    // (most that a parser asks for) is answered without a scan.
    static std::uint64_t keyBit(std::string_view key) {
        return std::uint64_t(1) << ((key.size() * 7 + (key.empty() ? 0u : unsigned(key[0]))) & 63);
    }
    // Links carry a dozen parameters; more than this go to m_more.
    static constexpr size_t kInline = 16;
    std::array<Part, kInline> m_inline;  // the first m_count are set
    size_t m_count = 0;
    std::vector<Part> m_more;
    std::forward_list<std::string> m_decodedKeys;  // nodes never move, so views stay valid
    std::string m_decoded;                         // the decoded values, one after another
    std::uint64_t m_keyBits = 0;
};

// The parts of a URI-based share link (vless, trojan, hysteria2, anytls) as the parsers use them.
struct UriLinkParts {
    std::string userInfo;  // percent-decoded
    std::string host;
    int port = 443;
    std::string name;
    QueryParams query;

    // This thread's parts, emptied: a link is read at a time, and buffers kept from one link
    // to the next spare a long list an allocation or three per link.
    static UriLinkParts& scratch();
};

// A panel entry's record, for the builder of a query link to read straight from the link's
// parts (ProtoUtils::queryLink).
struct PanelRecordTarget {
    NodeRecord& record;
    NodeTextStore& texts;
    bool read = false;  // the record was read, and no link text was written
};

// A protocol's reading of a query link's parts into a record.
using UriPartsReader = void (*)(const UriLinkParts& parts, NodeRecord& record, NodeTextStore& texts);

class ProtoUtils {
public:
    // Splits and decodes a URI-based link into fresh parts; false when the link is refused,
    // the host or the user information is empty, or an escape does not decode as UTF-8.
    static bool readUriLink(std::string_view link, UriLinkParts& parts);
    // A query link read into a record by its protocol's reader; false when readUriLink refuses it.
    static bool readQueryLink(std::string_view link, UriPartsReader reader, NodeRecord& record, NodeTextStore& texts);
    // The fields every node has.
    static void setBase(NodeRecord& record, NodeTextStore& texts, std::string_view name, std::string_view address,
                        long long port) {
        record.name = texts.text(name);
        record.address = texts.text(address);
        record.port = port;
    }
    // "1" or "true" exactly.
    static bool isTrueText(const std::optional<std::string>& text) { return text && (*text == "1" || *text == "true"); }
    // A query list such as "alpn=h2,http/1.1": split at every ",", nothing trimmed or dropped.
    static std::vector<std::string> splitAtCommas(std::string_view text);
    // The same as views of the text.
    static std::vector<std::string_view> splitViewsAtCommas(std::string_view text);
    // The same as a list of the store; nothing when the key is absent.
    static NodeTextList commaList(const QueryParams& query, std::string_view key, NodeTextStore& texts);

    // Lenient Base64: trims, reads the URL-safe alphabet as the standard one, pads to a
    // multiple of 4, decodes, and requires UTF-8. Nothing on any failure.
    static std::optional<std::string> decodeBase64Flex(std::string_view text);
    // The same reading without the UTF-8 test: the decoded bytes as they are. `ascii`, when
    // given, tells whether every decoded byte is ASCII (which is always UTF-8).
    static std::optional<std::string> decodeBase64Bytes(std::string_view text, bool* ascii = nullptr);
    // The same two into `out` (replacing its content, keeping its room); false where they give
    // nothing, with `out` left unusable.
    static bool decodeBase64FlexTo(std::string_view text, std::string& out);
    static bool decodeBase64BytesTo(std::string_view text, std::string& out, bool* ascii = nullptr);

    // White space at both ends, Unicode spaces and the byte-order mark included.
    static std::string_view trim(std::string_view text);
    static bool isWhiteSpaceAt(std::string_view text, size_t pos, size_t* length);
    static bool isUtf8(std::string_view bytes);
    // The same for the short texts of a record, mostly ASCII (which is UTF-8): a pass over
    // their bytes spares those the full test.
    static bool isUtf8Short(std::string_view bytes) {
        unsigned char seen = 0;
        for (const char c : bytes) seen |= static_cast<unsigned char>(c);
        return (seen & 0x80) == 0 || isUtf8(bytes);
    }
    // How many times the byte occurs in the text.
    static size_t countOf(std::string_view text, char byte);
    // Percent-decoding of UTF-8 text; decoded escapes must form UTF-8. plusIsSpace for form data; strictEscapes as in
    // QueryParams.
    static std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace, bool strictEscapes);
    // The same into `out` (replacing its content); false where percentDecode gives nothing.
    static bool percentDecodeTo(std::string_view text, bool plusIsSpace, bool strictEscapes, std::string& out);
    // A whole number written in decimal with an optional sign, surrounding spaces allowed.
    static std::optional<long long> parseWholeNumber(std::string_view text);

    // ---- building links from panel server entries ----

    // The value under key when the map holds it and it is not null; nullptr otherwise.
    static const JsonValue* field(const JsonValue& map, std::string_view key);
    // Text of a value: a text unchanged, numbers in decimal, booleans as true/false; the
    // empty text for an absent value.
    static std::string textOf(const JsonValue* value);
    static std::string textOf(const JsonValue& map, std::string_view key) { return textOf(field(map, key)); }
    // The field, or fallback when absent.
    static JsonValue valueOr(const JsonValue& map, std::string_view key, JsonValue fallback);
    // The text of the field, or fallback when absent.
    static std::string textOr(const JsonValue& map, std::string_view key, std::string_view fallback);
    // JSON text of a value as the panel's own encoder writes it (compact, UTF-8 as is).
    static std::string jsonText(const JsonValue& value);

    static std::string formatHost(std::string_view host);
    // The text of a field as a view: of the JSON text itself, or of `scratch` for any other
    // value; empty when absent.
    static std::string_view textView(const JsonValue& map, std::string_view key, std::string& scratch);
    // Pieces of a link appended in place, so a link is written into one buffer.
    static void appendComponent(std::string& out, std::string_view text);
    static void appendForm(std::string& out, std::string_view text);
    static void appendQuery(std::string& out, const QueryMap& query);
    // The entry's host as a link writes it, ":" and its port.
    static void appendHostPort(std::string& out, const JsonValue& entry);
    // "#" and the entry's name as a URI component.
    static void appendName(std::string& out, const JsonValue& entry);
    // scheme credential "@" host ":" port separator query "#" name: the shape of every query
    // link ("vless://" and "?", "anytls://" and "/?" ...). Given a target, the record is read
    // by `reader` from the parts instead (the query as the map holds it, the name as the entry
    // has it) wherever the text would read back to that same record, and the text is empty.
    static std::string queryLink(std::string_view scheme, std::string_view credential, const JsonValue& entry,
                                 std::string_view separator, const QueryMap& query, PanelRecordTarget* target = nullptr,
                                 UriPartsReader reader = nullptr);
    // The first of the keys whose value is a map; nullptr when none is. Readers only look,
    // so the map is lent rather than copied.
    static const JsonValue* nestedMap(const JsonValue& entry, std::initializer_list<std::string_view> keys);
    // The same, with an empty map when none is found.
    static const JsonValue& nestedMapOrEmpty(const JsonValue& entry, std::initializer_list<std::string_view> keys);
    static const JsonValue& emptyMap();
    static void configureNetworkSettings(const JsonValue& entry, QueryMap& query);

    // The ECH query key of the V2Board layout (vless and trojan), from the TLS settings.
    static void applyEch(const JsonValue& tlsSettings, QueryMap& query);
    // First element of a value when it is a non-empty list; nullptr otherwise.
    static const JsonValue* firstOf(const JsonValue* list);

    // URI-component encoding of a fragment (a space becomes %20).
    static std::string encodeComponent(std::string_view text);
    static std::string base64(std::string_view bytes);
    static void appendBase64(std::string& out, std::string_view bytes);
    static std::string base64UrlNoPadding(std::string_view bytes);
    static void appendBase64UrlNoPadding(std::string& out, std::string_view bytes);
    static std::string md5Hex(std::string_view bytes);

    // The panel layout of this build: "XBoard" exactly picks the XBoard one.
    static PanelFlavour configuredFlavour() {
        return config::config().value(QStringLiteral("backend_type")) == QStringLiteral("XBoard")
                   ? PanelFlavour::XBoard
                   : PanelFlavour::V2Board;
    }
};

// Readers of the XBoard layout, where a server's settings sit in "protocol_settings".
class XboardHelpers {
public:
    static const JsonValue& settings(const JsonValue& entry);
    static std::optional<std::string> fingerprint(const JsonValue* utls);
    // A nested map of the settings, or an empty map.
    static const JsonValue& subMap(const JsonValue& map, std::string_view key);
    // The server's own "password", else the user id; a view of either, or of `scratch` for a
    // password that is no text.
    static std::string_view credential(std::string_view userId, const JsonValue& entry, std::string& scratch);
    // A host value as a link writes it: a list joined with ",".
    static std::string joined(const JsonValue& value);
    // The boolean true or the number 1.
    static bool flag(const JsonValue* value);
};

// The two share-link builders every protocol offers for panel server entries: it picks the
// protocol's V2Board or XBoard form, by argument or by this build's configuration. Given a
// target, a builder of query links reads the record into it where it can (queryLink).
template <class Protocol>
struct PanelLinkBuilder {
    static std::string buildUri(std::string_view userId, const JsonValue& entry, PanelFlavour flavour,
                                PanelRecordTarget* target = nullptr) {
        return flavour == PanelFlavour::XBoard ? Protocol::buildUriXboard(userId, entry, target)
                                               : Protocol::buildUriV2Board(userId, entry, target);
    }
    static std::string buildUri(std::string_view userId, const JsonValue& entry) {
        return buildUri(userId, entry, ProtoUtils::configuredFlavour());
    }
};
