#include "shadowsocks.h"

#include "share_uri.h"

#include <QString>

namespace {

using P = ProtoUtils;

std::string linkHead(std::string_view cipher, std::string_view password, const NodeRecord& entry) {
    std::string userInfo(cipher);
    userInfo.push_back(':');
    userInfo += password;
    return "ss://" + P::base64UrlNoPadding(userInfo) + "@" + P::formatHost(P::textOf(entry, "host")) + ":" +
           P::textOf(entry, "port");
}

}  // namespace

std::optional<NodeRecord> Shadowsocks::parseUri(std::string_view link) {
    if (link.size() < 5) return std::nullopt;
    const std::string_view afterScheme = link.substr(5);
    const std::string_view body = afterScheme.substr(0, afterScheme.find('#'));
    const size_t q = body.find('?');
    const std::string_view core = body.substr(0, q);

    std::string userPart;
    std::string hostPart;
    if (const size_t at = core.rfind('@'); at != std::string_view::npos) {
        userPart = std::string(core.substr(0, at));
        hostPart = std::string(core.substr(at + 1));
    } else {
        // The older form: everything before "#" is Base64.
        const auto decoded = P::decodeBase64Flex(core);
        if (!decoded) return std::nullopt;
        const size_t dat = decoded->rfind('@');
        if (dat == std::string::npos) return std::nullopt;
        userPart = decoded->substr(0, dat);
        hostPart = decoded->substr(dat + 1);
    }
    if (userPart.find(':') == std::string::npos) userPart = P::decodeBase64Flex(userPart).value_or(std::string());
    const size_t colon = userPart.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string method = userPart.substr(0, colon);
    std::string password = userPart.substr(colon + 1);

    const auto server = splitShareUri("ss://dummy@" + hostPart);
    if (!server || server->host.empty()) return std::nullopt;

    NodeRecord plugin;
    NodeRecord pluginOpts;
    if (q != std::string_view::npos) {
        const auto query = QueryParams::parse(body.substr(q + 1), true);
        if (!query) return std::nullopt;
        if (const auto value = query->get("plugin")) {
            const size_t semi = value->find(';');
            plugin = value->substr(0, semi);
            if (semi != std::string::npos) pluginOpts = value->substr(semi + 1);
        }
    }

    std::string name;
    if (const size_t hash = link.rfind('#'); hash != std::string_view::npos) {
        auto decoded = P::percentDecode(link.substr(hash + 1), false, true);
        if (!decoded) return std::nullopt;
        name = std::move(*decoded);
    }

    NodeRecord r = P::baseRecord("shadowsocks", std::move(name), server->host, server->port.value_or(8388));
    NodeRecord raw = P::objectWithRoom(12);
    P::put(raw, "method", std::move(method));
    P::put(raw, "password", std::move(password));
    P::put(raw, "plugin", std::move(plugin));
    P::put(raw, "plugin_opts", std::move(pluginOpts));
    P::put(r, "rawConfig", std::move(raw));
    return r;
}

std::string Shadowsocks::derivePassword(std::string_view cipher, std::string_view password,
                                        std::string_view createdAt) {
    if (password.empty()) return {};
    if (cipher.find("2022-blake3") == std::string_view::npos) return std::string(password);
    const qsizetype n = cipher == "2022-blake3-aes-128-gcm" ? 16 : 32;
    const std::string serverKey = P::md5Hex(createdAt).substr(0, size_t(n));
    // Characters, not bytes: a user id is ASCII in practice, but cut on a character edge.
    const QByteArray userKey =
        QString::fromUtf8(password.data(), qsizetype(password.size())).left(n).toUtf8();
    return P::base64(serverKey) + ":" + P::base64(std::string_view(userKey.constData(), size_t(userKey.size())));
}

std::string Shadowsocks::buildUriV2Board(std::string_view userId, const NodeRecord& entry) {
    const std::string cipher = P::field(entry, "cipher") ? P::textOf(entry, "cipher") : "aes-256-gcm";
    const std::string password = derivePassword(cipher, userId, P::textOf(entry, "created_at"));
    std::string out = linkHead(cipher, password, entry);
    const NodeRecord& settings = P::nestedMapOrEmpty(entry, {"network_settings", "networkSettings"});
    const std::string host = P::textOf(settings, "Host");
    if (P::textOf(entry, "obfs") == "http") {
        out += "?plugin=obfs-local;obfs=http;obfs-host=" + P::textOf(entry, "obfs-host") +
               ";path=" + P::textOf(entry, "obfs-path");
    } else if (P::textOf(entry, "network") == "http" && !host.empty()) {
        const std::string path = P::field(settings, "path") ? P::textOf(settings, "path") : "/";
        out += "?plugin=obfs-local;obfs=tls;obfs-host=" + host + ";path=" + path;
    }
    out += "#" + P::encodeComponent(P::textOf(entry, "name"));
    return out;
}

std::string Shadowsocks::buildUriXboard(std::string_view userId, const NodeRecord& entry) {
    const NodeRecord& s = XboardHelpers::settings(entry);
    const std::string cipher = P::field(s, "cipher") ? P::textOf(s, "cipher") : "aes-256-gcm";
    std::string out = linkHead(cipher, XboardHelpers::credential(userId, entry), entry);
    const std::string plugin = P::textOf(s, "plugin");
    const std::string opts = P::textOf(s, "plugin_opts");
    if (!plugin.empty() && !opts.empty()) out += "/?plugin=" + P::encodeForm(plugin + ";" + opts);
    out += "#" + P::encodeComponent(P::textOf(entry, "name"));
    return out;
}
