#include "subscription_parser.h"

#include "models/json_text.h"
#include "platform/app_logger.h"
#include "services/singbox/protocols/anytls.h"
#include "services/singbox/protocols/hysteria2.h"
#include "services/singbox/protocols/shadowsocks.h"
#include "services/singbox/protocols/trojan.h"
#include "services/singbox/protocols/vless.h"
#include "services/singbox/protocols/vmess.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstring>

namespace {
const app_logger::LogArea kLog("SingboxSubscription");
}  // namespace

namespace {

using P = ProtoUtils;

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The text of a value in a log line; "null" stands for an absent one.
QString logText(const JsonValue& entry, std::string_view key) {
    const JsonValue* v = P::field(entry, key);
    return v ? qs(P::textOf(v)) : QStringLiteral("null");
}

bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '-' || c == '_' || c == '=';
}

// Panels and mail wrap long Base64 bodies in lines; such a body is Base64 as a whole once
// the line breaks are gone. A body with any other character is left alone.
std::optional<std::string> unwrapBase64(std::string_view text) {
    bool wrapped = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
            wrapped = wrapped || c == '\n' || c == '\r';
        } else if (!isBase64Char(c)) {
            return std::nullopt;
        }
    }
    if (!wrapped) return std::nullopt;
    std::string joined;
    joined.reserve(text.size());
    for (const char c : text) {
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t') joined.push_back(c);
    }
    return joined;
}

// The scheme of a line that is a link of a protocol no parser reads ("tuic", "socks" ...),
// lower-cased; nothing for a line that is no link or one of a scheme that has a parser.
std::optional<std::string> foreignScheme(std::string_view line) {
    const size_t sep = line.find("://");
    if (sep == std::string_view::npos || sep == 0 || sep > 32) return std::nullopt;
    std::string scheme(line.substr(0, sep));
    for (size_t i = 0; i < scheme.size(); ++i) {
        char& c = scheme[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        const bool letter = c >= 'a' && c <= 'z';
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return std::nullopt;
    }
    for (const std::string_view known : {"vmess", "vless", "trojan", "ss", "hysteria2", "hy2", "anytls"})
        if (scheme == known) return std::nullopt;
    return scheme;
}

// Starts loading the member list of a map into the cache, without reading it.
void prefetchVector(const JsonValue& value) {
    if (!value.is_object()) return;
    const auto& members = value.get_ref<const JsonValue::object_t&>();
    const char* begin = reinterpret_cast<const char*>(members.data());
    const char* end = reinterpret_cast<const char*>(members.data() + members.size());
    for (const char* p = begin; p < end; p += 64) __builtin_prefetch(p);
}

// Starts loading the texts and maps that a map's members point to (the members are read):
// the whole member list of a map (a server's settings are read member by member, and a
// list of seven members spans six cache lines).
void prefetchMembers(const JsonValue& value) {
    if (!value.is_object()) return;
    const auto& members = value.get_ref<const JsonValue::object_t&>();
    for (const auto& [key, member] : members) {
        if (member.is_object() && !member.empty()) prefetchVector(member);
        else if (member.is_string()) __builtin_prefetch(member.get_ref<const std::string&>().data());
    }
}

// Cuts a name longer than the limit at a character boundary (the cut name a text of the
// list's store); true when it was cut.
bool boundName(NodeText& name, size_t maxChars, NodeTextStore& texts) {
    const std::string_view text = name;
    if (text.size() <= maxChars) return false;  // never more characters than bytes
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars++ == maxChars) {
            name = texts.text(text.substr(0, i));
            return true;
        }
    }
    return false;
}

// The name bound over a whole list, and one log line for each bound that applied. The
// records' texts are in `texts`, which no one else holds yet.
void applyLimits(NodeList& nodes, NodeTextStore& texts, const SubscriptionLimits& limits, bool moreNodes,
                 std::string_view what) {
    size_t cut = 0;
    for (NodeRecord& n : nodes) cut += boundName(n.name, limits.maxNameChars, texts) ? 1 : 0;
    if (moreNodes) {
        kLog.warning(QStringLiteral("the ") + qs(what) + QStringLiteral(" holds more than ") +
                     QString::number(limits.maxNodes) + QStringLiteral(" nodes: the first ") +
                     QString::number(limits.maxNodes) + QStringLiteral(" are used"));
    }
    if (cut > 0) {
        kLog.warning(QStringLiteral("node names longer than ") + QString::number(limits.maxNameChars) +
                     QStringLiteral(" characters cut to that length: ") + QString::number(cut));
    }
}

// A fresh record at the end of the list, its texts to go into the list's store.
NodeRecord& newRecord(NodeList& nodes, const std::shared_ptr<NodeTextStore>& texts) {
    NodeRecord& record = nodes.emplace_back();
    record.shareTexts(texts);
    return record;
}

// An entry of a batch whose record is still to be read: its link (nothing when it makes
// none) and the place in the list its record holds meanwhile.
struct PendingEntry {
    const JsonValue* entry;
    std::optional<std::string> link;
    size_t at;
};

// The second half of a batch of panel entries: each link read into the record kept for it,
// or the entry logged as the one that could not make a link or whose link did not read and
// its record taken out of the list, the others keeping their order. `dropped` is room to use.
void readBatch(const std::vector<PendingEntry>& pending, NodeList& nodes, NodeTextStore& texts,
               std::vector<size_t>& dropped) {
    dropped.clear();
    for (const PendingEntry& p : pending) {
        const JsonValue& entry = *p.entry;
        if (!p.link) {
            dropped.push_back(p.at);
            kLog.warning(QStringLiteral("skipped a panel node it cannot use: type=") + logText(entry, "type") +
                         QStringLiteral(", name=") + logText(entry, "name"));
        } else if (!SubscriptionParser::parseNodeUriInto(*p.link, nodes[p.at], texts)) {
            dropped.push_back(p.at);
            kLog.warning(QStringLiteral("the link of a panel node does not parse: type=") + logText(entry, "type") +
                         QStringLiteral(", uri=") + SubscriptionParser::redactLink(*p.link));
        }
    }
    if (dropped.empty()) return;
    size_t out = dropped.front();
    for (size_t i = out, d = 0; i < nodes.size(); ++i) {
        if (d < dropped.size() && dropped[d] == i) {
            ++d;
            continue;
        }
        nodes[out++] = std::move(nodes[i]);
    }
    nodes.erase(nodes.begin() + std::ptrdiff_t(out), nodes.end());
}

// The link of a panel server entry, by its type; given a target, the record read into it
// instead where the entry's builder can (the target tells). Nothing without host or port or
// for a type of no known protocol.
std::optional<std::string> panelLink(std::string_view userId, const JsonValue& entry, PanelFlavour flavour,
                                     PanelRecordTarget* target) {
    if (!entry.is_object()) return std::nullopt;
    // One pass over the entry for the three members every entry is first asked for.
    const JsonValue* host = nullptr;
    const JsonValue* port = nullptr;
    const JsonValue* typeValue = nullptr;
    for (const auto& [name, value] : entry.get_ref<const JsonValue::object_t&>()) {
        if (name.size() != 4) continue;
        if (name == "host") host = &value;
        else if (name == "port") port = &value;
        else if (name == "type") typeValue = &value;
    }
    const auto empty = [](const JsonValue* v) {
        return !v || v->is_null() || (v->is_string() && v->get_ref<const std::string&>().empty());
    };
    if (empty(host) || empty(port)) return std::nullopt;
    std::string scratch;
    const std::string_view typeText = !typeValue || typeValue->is_null() ? std::string_view()
                                      : typeValue->is_string()
                                          ? std::string_view(typeValue->get_ref<const std::string&>())
                                          : std::string_view(scratch = P::textOf(typeValue));
    char lowered[12] = {};  // the longest type below is "shadowsocks"
    if (typeText.size() >= sizeof lowered) return std::nullopt;
    for (size_t i = 0; i < typeText.size(); ++i)
        lowered[i] = typeText[i] >= 'A' && typeText[i] <= 'Z' ? char(typeText[i] - 'A' + 'a') : typeText[i];
    const std::string_view type(lowered, typeText.size());
    if (type == "shadowsocks" || type == "ss") return Shadowsocks::buildUri(userId, entry, flavour, target);
    if (type == "vmess") return Vmess::buildUri(userId, entry, flavour, target);
    if (type == "vless") return Vless::buildUri(userId, entry, flavour, target);
    if (type == "trojan") return Trojan::buildUri(userId, entry, flavour, target);
    // A V2Board-family "hysteria" node speaks Hysteria version 1, which a hysteria2 link
    // can never reach: it is left out like any other unsupported type.
    if (type == "hysteria" && flavour != PanelFlavour::XBoard) return std::nullopt;
    if (type == "hysteria" || type == "hysteria2" || type == "hy2")
        return Hysteria2::buildUri(userId, entry, flavour, target);
    if (type == "anytls") return AnyTls::buildUri(userId, entry, flavour, target);
    return std::nullopt;
}

}  // namespace

std::optional<NodeRecord> SubscriptionParser::parseNodeUri(std::string_view link) {
    NodeRecord record;
    if (!parseNodeUriInto(link, record)) return std::nullopt;
    return record;
}

bool SubscriptionParser::parseNodeUriInto(std::string_view link, NodeRecord& record) {
    return parseNodeUriInto(link, record, record.texts());
}

bool SubscriptionParser::parseNodeUriInto(std::string_view link, NodeRecord& record, NodeTextStore& texts) {
    // Every scheme below begins with one of these letters.
    if (link.empty() || (link[0] != 'v' && link[0] != 't' && link[0] != 's' && link[0] != 'h' && link[0] != 'a'))
        return false;
    if (startsWith(link, "vmess://")) return Vmess::parseUriInto(link, record, texts);
    if (startsWith(link, "vless://")) return Vless::parseUriInto(link, record, texts);
    if (startsWith(link, "trojan://")) return Trojan::parseUriInto(link, record, texts);
    if (startsWith(link, "ss://")) return Shadowsocks::parseUriInto(link, record, texts);
    if (startsWith(link, "hysteria2://") || startsWith(link, "hy2://"))
        return Hysteria2::parseUriInto(link, record, texts);
    if (startsWith(link, "anytls://")) return AnyTls::parseUriInto(link, record, texts);
    return false;
}

NodeList SubscriptionParser::parseNodesFromSubscriptionText(const QString& body, const SubscriptionLimits& limits) {
    const QByteArray utf8 = body.toUtf8();
    return parseNodesFromSubscriptionText(std::string_view(utf8.constData(), size_t(utf8.size())), limits);
}

namespace {

// The lines of one body read into records, with what the log is told about it afterwards.
class BodyLines {
public:
    explicit BodyLines(const SubscriptionLimits& limits) : m_limits(limits) {}

    // One line as it stands in the body; false once the node bound is passed, when the rest
    // of the body is not to be read.
    bool line(std::string_view raw, bool knownUtf8) {
        const std::string_view text = P::trim(raw);
        if (text.empty()) return true;
        // Records must always serialise (the offline cache writes them as JSON), and a
        // credential with a replacement character in it is a wrong one: a line with bytes that
        // are not UTF-8 is left out, and one stray byte spoils only the line it sits in.
        if (!knownUtf8 && !P::isUtf8(text)) {
            ++m_notUtf8;
            return true;
        }
        // Read in place: a failed line's pop costs less than moving every record once more.
        if (SubscriptionParser::parseNodeUriInto(text, newRecord(nodes, m_texts), *m_texts)) {
            if (nodes.size() <= m_limits.maxNodes) return true;
            nodes.pop_back();
            moreNodes = true;
            return false;
        }
        nodes.pop_back();
        if (auto scheme = foreignScheme(text)) {
            auto kind =
                std::find_if(m_foreign.begin(), m_foreign.end(), [&](const auto& k) { return k.first == *scheme; });
            if (kind == m_foreign.end()) m_foreign.emplace_back(std::move(*scheme), 1);
            else ++kind->second;
        }
        return true;
    }

    // Every line of a text; the last one ends where the text does. A valid UTF-8 text is
    // made of valid lines (a line break is never inside a character), so most texts are
    // tested once as a whole. False once the node bound is passed.
    bool lines(std::string_view text) {
        const bool wholeUtf8 = P::isUtf8(text);
        // Lines end at a line feed or a carriage return (old Mac bodies use it alone). The
        // next of each is found once and kept until passed, so the text is scanned once for
        // each.
        const char* const begin = text.data();
        const char* const end = begin + text.size();
        const auto next = [end](const char* from, char c) {
            const void* hit = std::memchr(from, c, size_t(end - from));
            return hit ? static_cast<const char*>(hit) : end;
        };
        const char* nextLf = next(begin, '\n');
        const char* nextCr = next(begin, '\r');
        for (const char* pos = begin; pos < end;) {
            if (nextLf < pos) nextLf = next(pos, '\n');
            if (nextCr < pos) nextCr = next(pos, '\r');
            const char* lineEnd = std::min(nextLf, nextCr);
            if (!line(std::string_view(pos, size_t(lineEnd - pos)), wholeUtf8)) return false;
            pos = lineEnd + 1;
        }
        return true;
    }

    // Room for `more` records beyond those read, and for those `share` (0 to 1] of the body
    // read so far suggests the rest will add, within the node bound (and the one record past
    // it that tells the bound was reached). Taking it once spares the list doubling, which
    // takes its memory twice over and copies every record on the way.
    void makeRoom(size_t more, double share) {
        const size_t bound = m_limits.maxNodes + 1;
        const size_t needed = std::min(bound, nodes.size() + more);
        if (nodes.capacity() >= needed) return;
        // An estimate is a little short as often as not: a slight margin spares it a doubling.
        const double expected = share < 1.0 ? double(needed) / share * (1.0 + 1.0 / 32) : double(needed);
        nodes.reserve(std::min(bound, std::max(needed, size_t(expected))));
    }

    // The log lines of the whole read and the name bound; `text` is the body's text, of
    // which a list with no record tells the length and kind.
    void finish(std::string_view text) {
        if (m_notUtf8 > 0) {
            kLog.warning(QStringLiteral("left out lines of the subscription that are not UTF-8 text: ") +
                         QString::number(m_notUtf8));
        }
        for (const auto& [scheme, count] : m_foreign) {
            kLog.warning(QStringLiteral("skipped links of a protocol the client does not build: ") + qs(scheme) +
                         QStringLiteral(": ") + QString::number(count));
        }
        applyLimits(nodes, *m_texts, m_limits, moreNodes, "subscription");
        if (!nodes.empty()) {
            // Counts by protocol, in the order each first occurs.
            std::array<int, std::variant_size_v<NodeSettings>> counts{};
            std::vector<NodeProtocol> order;
            for (const NodeRecord& n : nodes) {
                if (counts[n.settings.index()]++ == 0) order.push_back(n.protocol());
            }
            QStringList parts;
            for (const NodeProtocol protocol : order) {
                parts << qs(nodeProtocolName(protocol)) + QStringLiteral("×") +
                             QString::number(counts[static_cast<size_t>(protocol)]);
            }
            kLog.debug(QStringLiteral("subscription read: ") + QString::number(nodes.size()) +
                       QStringLiteral(" nodes (") + parts.join(QStringLiteral(", ")) + QStringLiteral(")"));
            return;
        }
        // Length and kind only: a YAML or JSON configuration holds passwords in any line.
        static const QRegularExpression yamlKey(QStringLiteral("^[A-Za-z0-9_-]+:(\\s|$)"),
                                                QRegularExpression::MultilineOption);
        const char first = text.empty() ? '\0' : text.front();
        const char* kind = (first == '{' || first == '[')                       ? "json"
                           : first == '<'                                       ? "html"
                           : yamlKey.match(qs(text.substr(0, 4096))).hasMatch() ? "yaml"
                                                                                : "text";
        kLog.warning(QStringLiteral("no nodes in the subscription (") + QString::number(text.size()) +
                     QStringLiteral(" bytes, ") + QLatin1String(kind) + QStringLiteral(")"));
    }

    NodeList nodes;
    bool moreNodes = false;

private:
    const SubscriptionLimits& m_limits;
    const std::shared_ptr<NodeTextStore> m_texts = std::make_shared<NodeTextStore>();
    // Links of protocols the client does not build, by scheme in the order each first occurs.
    std::vector<std::pair<std::string, int>> m_foreign;
    size_t m_notUtf8 = 0;
};

// A character of either Base64 alphabet, padding not included.
bool isBase64Data(char c) { return c != '=' && isBase64Char(c); }

// The records of a body that is Base64 in one piece (not wrapped in lines), decoded a slice
// at a time and read while the slice is fresh in the cache: the decoded body is never held
// whole, so a big one costs neither its size in memory nor, each time, the fresh pages the
// allocator maps for a block that size. Nothing when the body is not such Base64 or holds
// no record, for the reading of the whole body to deal with (and to tell the log about).
// It reads just what that reading would: slices of whole groups, a slice that begins or
// (before the last) ends in anything but data being a body that is not Base64 as a whole.
std::optional<NodeList> readBase64Slices(std::string_view body, const SubscriptionLimits& limits) {
    constexpr size_t kSliceChars = 64 * 1024;  // 48 KB decoded
    BodyLines reader(limits);
    std::string carried;  // the start of a line that goes on in the next slice
    bool reading = true;
    for (size_t at = 0; at < body.size(); at += kSliceChars) {
        const std::string_view slice = body.substr(at, kSliceChars);
        const bool last = at + slice.size() == body.size();
        if (!isBase64Data(slice.front()) || (!last && !isBase64Data(slice.back()))) return std::nullopt;
        bool ascii = false;
        const std::optional<std::string> decoded = P::decodeBase64Bytes(slice, &ascii);
        if (!decoded) return std::nullopt;
        // Past the node bound the rest is only checked: a body that turns out not to be
        // Base64 is read as plain text, whatever its first part held.
        if (!reading) continue;
        const std::string_view d = *decoded;
        const size_t lastBreak = d.find_last_of("\r\n");
        if (lastBreak == std::string_view::npos) {
            carried.append(d);
            continue;
        }
        reader.makeRoom(P::countOf(d, '\n') + 1, double(at + slice.size()) / double(body.size()));
        size_t from = 0;
        if (!carried.empty()) {
            from = d.find_first_of("\r\n");
            carried.append(d.substr(0, from));
            reading = reader.line(carried, false);
            carried.clear();
            ++from;
        }
        if (reading && from <= lastBreak) reading = reader.lines(d.substr(from, lastBreak - from));
        if (reading) carried.assign(d.substr(lastBreak + 1));
    }
    if (reading && !carried.empty()) reader.line(carried, false);
    if (reader.nodes.empty()) return std::nullopt;
    reader.finish({});
    return std::move(reader.nodes);
}

}  // namespace

NodeList SubscriptionParser::parseNodesFromSubscriptionText(std::string_view utf8Body,
                                                            const SubscriptionLimits& limits) {
    const std::string_view trimmed = P::trim(utf8Body);
    if (trimmed.empty()) return {};
    if (auto nodes = readBase64Slices(trimmed, limits)) return std::move(*nodes);

    std::optional<std::string> decoded = decodeBody(trimmed);
    std::string_view text = trimmed;
    if (decoded) {
        const std::string_view d = P::trim(*decoded);
        if (!d.empty()) text = d;
    }
    BodyLines reader(limits);
    // Lines are counted by their line feeds (a body that ends lines with carriage returns
    // alone counts as one).
    reader.makeRoom(P::countOf(text, '\n') + 1, 1.0);
    reader.lines(text);
    reader.finish(text);
    return std::move(reader.nodes);
}

std::optional<std::string> SubscriptionParser::decodeBody(std::string_view text) {
    std::optional<std::string> bytes = P::decodeBase64Bytes(text);
    if (!bytes) {
        if (const auto joined = unwrapBase64(text)) bytes = P::decodeBase64Bytes(*joined);
    }
    return bytes;
}

std::optional<std::string> SubscriptionParser::nativeToUri(std::string_view userId, const JsonValue& entry,
                                                           PanelFlavour flavour) {
    return panelLink(userId, entry, flavour, nullptr);
}

NodeList SubscriptionParser::nodesFromPanelReply(const JsonValue& body, std::string_view userId, PanelFlavour flavour,
                                                 const SubscriptionLimits& limits) {
    NodeList nodes;
    JsonValue parsed;
    const JsonValue* reply = &body;
    if (body.is_string()) {
        parsed = json_text::parseOrDiscarded(body.get_ref<const std::string&>());
        reply = &parsed;
    }
    if (!reply->is_object()) return nodes;
    const JsonValue* data = P::field(*reply, "data");
    if (!data || !data->is_array()) return nodes;
    // Room for a record an entry up to the node bound (and the batch that may pass it before
    // it is checked): a list of a million empty entries asks for no more than that.
    // Entries go in batches: the links of a batch are built first, then read. Building and
    // reading are each a lot of code, and running one over many entries before the other is
    // far faster than alternating them entry by entry. Builders of query links and of vmess
    // objects read the record on the spot instead, where they can; the other entries hold
    // their record's place until the batch is read. Nodes and log lines keep entry order.
    constexpr size_t kBatch = 128;
    const auto texts = std::make_shared<NodeTextStore>();
    std::vector<PendingEntry> pending;
    std::vector<size_t> dropped;
    pending.reserve(kBatch);
    size_t batched = 0;
    const auto flush = [&] {
        readBatch(pending, nodes, *texts, dropped);
        pending.clear();
        batched = 0;
    };
    const auto& list = data->get_ref<const JsonValue::array_t&>();
    nodes.reserve(std::min(list.size(), limits.maxNodes + kBatch));
    bool moreNodes = false;
    for (size_t i = 0; i < list.size() && !moreNodes; ++i) {
        // An entry is scattered over the heap; asking for a later one's members early hides
        // most of the wait for them.
        if (i + 8 < list.size()) prefetchVector(list[i + 8]);
        if (i + 4 < list.size()) prefetchMembers(list[i + 4]);
        const JsonValue& entry = list[i];
        if (!entry.is_object()) continue;
        PanelRecordTarget target{newRecord(nodes, texts), *texts};
        std::optional<std::string> link = panelLink(userId, entry, flavour, &target);
        if (!target.read) pending.push_back({&entry, std::move(link), nodes.size() - 1});
        if (++batched == kBatch) {
            flush();
            moreNodes = nodes.size() > limits.maxNodes;
        }
    }
    flush();
    if (nodes.size() > limits.maxNodes) {
        nodes.resize(limits.maxNodes);
        moreNodes = true;
    }
    applyLimits(nodes, *texts, limits, moreNodes, "panel's node list");
    return nodes;
}

NodeList SubscriptionParser::applyNameFilter(NodeList list, const QString& pattern) {
    if (pattern.isEmpty()) return list;
    const QRegularExpression re(pattern);
    if (!re.isValid()) return list;
    const size_t before = list.size();
    NodeList kept;
    kept.reserve(list.size());
    for (NodeRecord& n : list) {
        if (!re.match(qs(n.name)).hasMatch()) kept.push_back(std::move(n));
    }
    if (kept.size() != before) {
        kLog.debug(QStringLiteral("name filter: ") + QString::number(before) + QStringLiteral(" → ") +
                   QString::number(kept.size()) + QStringLiteral(" (") + QString::number(before - kept.size()) +
                   QStringLiteral(" left out)"));
    }
    return kept;
}

QString SubscriptionParser::redactLinks(const QString& text) {
    static const QRegularExpression linkRe(QStringLiteral("[A-Za-z][A-Za-z0-9+.\\-]*://[^\\s\"'<>]+"));
    QString out;
    qsizetype last = 0;
    auto it = linkRe.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QByteArray link = m.captured().toUtf8();
        out += redactLink(std::string_view(link.constData(), size_t(link.size())));
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

QString SubscriptionParser::redactLink(std::string_view link) {
    const size_t sep = link.find("://");
    if (sep == std::string_view::npos) return QStringLiteral("***");
    const size_t hash = link.find('#', sep + 3);
    const std::string_view body =
        link.substr(sep + 3, hash == std::string_view::npos ? std::string_view::npos : hash - sep - 3);
    // Without "@" the whole body is an encoded credential (vmess, the older ss form).
    if (body.find('@') == std::string_view::npos) {
        return qs(link.substr(0, sep + 3)) + QStringLiteral("***") +
               (hash == std::string_view::npos ? QString() : qs(link.substr(hash)));
    }
    return app_logger::redactUrl(qs(link));
}
