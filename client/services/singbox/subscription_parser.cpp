#include "subscription_parser.h"

#include "services/app_logger.h"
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

using P = ProtoUtils;

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The text of a value in a log line; "null" stands for an absent one.
QString logText(const JsonValue& entry, std::string_view key) {
    const JsonValue* v = P::field(entry, key);
    return v ? qs(P::textOf(v)) : QStringLiteral("null");
}

bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '-' || c == '_' || c == '=';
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

}  // namespace

std::optional<NodeRecord> SubscriptionParser::parseNodeUri(std::string_view link) {
    if (startsWith(link, "vmess://")) return Vmess::parseUri(link);
    if (startsWith(link, "vless://")) return Vless::parseUri(link);
    if (startsWith(link, "trojan://")) return Trojan::parseUri(link);
    if (startsWith(link, "ss://")) return Shadowsocks::parseUri(link);
    if (startsWith(link, "hysteria2://") || startsWith(link, "hy2://")) return Hysteria2::parseUri(link);
    if (startsWith(link, "anytls://")) return AnyTls::parseUri(link);
    return std::nullopt;
}

NodeList SubscriptionParser::parseNodesFromSubscriptionText(const QString& body) {
    const QByteArray utf8 = body.toUtf8();
    return parseNodesFromSubscriptionText(std::string_view(utf8.constData(), size_t(utf8.size())));
}

NodeList SubscriptionParser::parseNodesFromSubscriptionText(std::string_view utf8Body) {
    NodeList nodes;
    const std::string_view trimmed = P::trim(utf8Body);
    if (trimmed.empty()) return nodes;

    // The decoded body is read with replacement characters: one stray byte inside the
    // Base64 then spoils only the line it sits in, not the whole list.
    std::optional<std::string> decoded = decodeBody(trimmed);
    // Records must always serialise (the offline cache writes them as JSON), so a plain body
    // that is not UTF-8 is read the way a text decoder would, with replacement characters.
    // A body that read as Base64 is ASCII (trimming takes only whole characters), so only a
    // plain one needs the test.
    if (!decoded && !P::isUtf8(utf8Body)) return parseNodesFromSubscriptionText(qs(utf8Body));
    std::string_view text = trimmed;
    if (decoded) {
        const std::string_view d = P::trim(*decoded);
        if (!d.empty()) text = d;
    }

    // Room for one record a line (memchr counts far faster than a byte loop).
    size_t lines = 1;
    for (const char* p = text.data(), *end = text.data() + text.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) != nullptr; ++p)
        ++lines;
    nodes.reserve(lines);
    size_t pos = 0;
    while (pos < text.size()) {
        const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
        size_t end = nl ? size_t(static_cast<const char*>(nl) - text.data()) : text.size();
        // A carriage return ends a line too (old Mac bodies use it alone).
        if (const void* cr = std::memchr(text.data() + pos, '\r', end - pos))
            end = size_t(static_cast<const char*>(cr) - text.data());
        const std::string_view line = P::trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) continue;
        if (auto record = parseNodeUri(line)) nodes.push_back(std::move(*record));
    }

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
        app_logger::appLogger().debug(QStringLiteral("[订阅解析] Base64 → URI 列表, ") + QString::number(nodes.size()) +
                                      QStringLiteral(" 个节点 (") + parts.join(QStringLiteral(", ")) +
                                      QStringLiteral(")"));
    } else {
        // Only the head is needed; a character is at most four bytes.
        const QString head = qs(text.substr(0, 400)).left(100);
        app_logger::appLogger().warning(QStringLiteral("[订阅解析] 未识别到任何节点 (内容前100字: ") +
                                        redactLinks(head) + QStringLiteral(")"));
    }
    return nodes;
}

std::optional<std::string> SubscriptionParser::decodeBody(std::string_view text) {
    std::optional<std::string> bytes = P::decodeBase64Bytes(text);
    if (!bytes) {
        if (const auto joined = unwrapBase64(text)) bytes = P::decodeBase64Bytes(*joined);
    }
    if (!bytes) return std::nullopt;
    return P::toUtf8Lossy(std::move(*bytes));
}

std::optional<std::string> SubscriptionParser::nativeToUri(std::string_view userId, const JsonValue& entry,
                                                           PanelFlavour flavour) {
    const std::string host = P::textOf(entry, "host");
    if (host.empty() || !P::field(entry, "port") || P::textOf(entry, "port").empty()) return std::nullopt;
    const std::string type = P::toLowerAscii(P::textOf(entry, "type"));
    if (type == "shadowsocks" || type == "ss") return Shadowsocks::buildUri(userId, entry, flavour);
    if (type == "vmess") return Vmess::buildUri(userId, entry, flavour);
    if (type == "vless") return Vless::buildUri(userId, entry, flavour);
    if (type == "trojan") return Trojan::buildUri(userId, entry, flavour);
    if (type == "hysteria" || type == "hysteria2" || type == "hy2") return Hysteria2::buildUri(userId, entry, flavour);
    if (type == "anytls") return AnyTls::buildUri(userId, entry, flavour);
    return std::nullopt;
}

NodeList SubscriptionParser::nodesFromPanelReply(const JsonValue& body, std::string_view userId,
                                                 PanelFlavour flavour) {
    NodeList nodes;
    JsonValue parsed;
    const JsonValue* reply = &body;
    if (body.is_string()) {
        parsed = JsonValue::parse(body.get_ref<const std::string&>(), nullptr, false);
        reply = &parsed;
    }
    if (!reply->is_object()) return nodes;
    const JsonValue* data = P::field(*reply, "data");
    if (!data || !data->is_array()) return nodes;
    nodes.reserve(data->size());
    auto& log = app_logger::appLogger();
    for (const JsonValue& entry : *data) {
        if (!entry.is_object()) continue;
        const auto link = nativeToUri(userId, entry, flavour);
        if (!link) {
            log.warning(QStringLiteral("[节点获取] 跳过无法识别的原生节点: type=") + logText(entry, "type") +
                        QStringLiteral(", name=") + logText(entry, "name"));
            continue;
        }
        auto record = parseNodeUri(*link);
        if (!record) {
            log.warning(QStringLiteral("[节点获取] 原生节点 URI 解析失败: type=") + logText(entry, "type") +
                        QStringLiteral(", uri=") + redactLink(*link));
            continue;
        }
        nodes.push_back(std::move(*record));
    }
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
        app_logger::appLogger().debug(QStringLiteral("[订阅解析] 节点过滤: ") + QString::number(before) +
                                      QStringLiteral(" → ") + QString::number(kept.size()) +
                                      QStringLiteral(" (过滤 ") + QString::number(before - kept.size()) +
                                      QStringLiteral(" 个)"));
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
    const std::string_view body = link.substr(sep + 3, hash == std::string_view::npos ? std::string_view::npos
                                                                                      : hash - sep - 3);
    // Without "@" the whole body is an encoded credential (vmess, the older ss form).
    if (body.find('@') == std::string_view::npos) {
        return qs(link.substr(0, sep + 3)) + QStringLiteral("***") +
               (hash == std::string_view::npos ? QString() : qs(link.substr(hash)));
    }
    return app_logger::redactUrl(qs(link));
}
