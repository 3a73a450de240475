#include "shadowsocks.h"

#include "share_uri.h"

#include <QString>

#include <vector>

namespace {

using P = ProtoUtils;

std::string linkHead(std::string_view cipher, std::string_view password, const JsonValue& entry) {
    // This thread's buffer: the user information lives only until it is encoded.
    thread_local std::string userInfo;
    userInfo.assign(cipher);
    userInfo.push_back(':');
    userInfo += password;
    std::string out;
    out.reserve(256);
    out += "ss://";
    P::appendBase64UrlNoPadding(out, userInfo);
    out.push_back('@');
    P::appendHostPort(out, entry);
    return out;
}

}  // namespace

bool Shadowsocks::parseUriInto(std::string_view link, NodeRecord& r, NodeTextStore& t) {
    if (link.size() < 5) return false;
    // This thread's buffers, the room of each kept from one link to the next; the record
    // takes copies of what it keeps.
    thread_local std::string decodedLink;
    thread_local std::string decodedUser;
    thread_local std::string escapedUser;
    thread_local std::string name;
    thread_local QueryParams query;
    const std::string_view afterScheme = link.substr(5);
    const std::string_view body = afterScheme.substr(0, afterScheme.find('#'));
    const size_t q = body.find('?');
    const std::string_view core = body.substr(0, q);

    // Views into the link, or into the decoded older form.
    std::string_view userPart;
    std::string_view hostPart;
    std::string_view user;
    if (const size_t at = core.rfind('@'); at != std::string_view::npos) {
        userPart = core.substr(0, at);
        hostPart = core.substr(at + 1);
        // The user part of a link is percent-encoded: the plain "method:password" form (a 2022
        // key's "+", "/" and "=" usually are) and the Base64 one alike, whose padding often
        // arrives as "%3D". The escapes go first, then the Base64 reading; what the Base64
        // holds is taken as it is.
        if (!P::percentDecodeTo(userPart, false, false, escapedUser)) return false;
        user = escapedUser;
    } else {
        // The older form: everything before "#" is Base64.
        if (!P::decodeBase64FlexTo(core, decodedLink)) return false;
        const size_t dat = decodedLink.rfind('@');
        if (dat == std::string::npos) return false;
        user = std::string_view(decodedLink).substr(0, dat);
        hostPart = std::string_view(decodedLink).substr(dat + 1);
    }
    if (user.find(':') == std::string_view::npos) {
        if (!P::decodeBase64FlexTo(user, decodedUser)) return false;
        user = decodedUser;
    }
    const size_t colon = user.find(':');
    if (colon == std::string_view::npos) return false;

    thread_local ShareUri server;
    if (!splitShareUriAfterSchemeInto(hostPart, server) || server.host.empty()) return false;

    ShadowsocksSettings& s = r.settings.emplace<ShadowsocksSettings>();
    s.method = t.text(user.substr(0, colon));
    s.password = t.text(user.substr(colon + 1));
    if (q != std::string_view::npos) {
        query.clear();
        if (!QueryParams::parse(body.substr(q + 1), true, query)) return false;
        if (const auto value = query.view("plugin")) {
            const size_t semi = value->find(';');
            s.plugin = t.text(value->substr(0, semi));
            if (semi != std::string_view::npos) s.pluginOptions = t.text(value->substr(semi + 1));
        }
    }

    name.clear();
    if (const size_t hash = link.rfind('#'); hash != std::string_view::npos) {
        // "+" is a space, as in the names of the other links.
        if (!P::percentDecodeTo(link.substr(hash + 1), true, true, name)) return false;
    }
    P::setBase(r, t, name, server.host, server.port.value_or(8388));
    return true;
}

namespace {

// Methods the core has, and the key length of the 2022 ones (0 for the others, whose
// password is any text).
struct Method {
    std::string_view name;
    int keyLength;
};
constexpr Method kMethods[] = {
    {"2022-blake3-aes-128-gcm", 16},
    {"2022-blake3-aes-256-gcm", 32},
    {"2022-blake3-chacha20-poly1305", 32},
    {"none", 0},
    {"aes-128-gcm", 0},
    {"aes-192-gcm", 0},
    {"aes-256-gcm", 0},
    {"chacha20-ietf-poly1305", 0},
    {"xchacha20-ietf-poly1305", 0},
    {"aes-128-ctr", 0},
    {"aes-192-ctr", 0},
    {"aes-256-ctr", 0},
    {"aes-128-cfb", 0},
    {"aes-192-cfb", 0},
    {"aes-256-cfb", 0},
    {"rc4-md5", 0},
    {"chacha20-ietf", 0},
    {"xchacha20", 0},
};

const Method* methodNamed(std::string_view name) {
    for (const Method& m : kMethods)
        if (m.name == name) return &m;
    return nullptr;
}

// The number of bytes standard, padded Base64 decodes to, as the core reads a 2022 key
// (line breaks skipped); nothing when it is not such Base64.
std::optional<std::size_t> base64Length(std::string_view text) {
    std::size_t characters = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        if (c == '\r' || c == '\n') continue;
        const bool alphabet =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            ++padding;
        } else if (!alphabet || padding > 0) {
            return std::nullopt;
        }
        ++characters;
    }
    if (characters == 0 || characters % 4 != 0 || padding > 2) return std::nullopt;
    return characters / 4 * 3 - padding;
}

}  // namespace

std::string_view Shadowsocks::corePluginName(std::string_view plugin) {
    // "simple-obfs" is the older name of the same plug-in.
    if (plugin == "simple-obfs") return "obfs-local";
    return plugin;
}

outbound::Fault Shadowsocks::outboundFault(const NodeRecord& node, const ShadowsocksSettings& s) {
    if (auto fault = outbound::serverFault(node)) return fault;
    const Method* method = methodNamed(s.method);
    if (!method) return "the method " + s.method.str() + " is unknown";
    if (method->keyLength > 0) {
        // A 2022 password is a Base64 key, or server and user keys joined with ":" where the
        // method has such keys (the AES ones).
        std::vector<std::string_view> keys;
        std::string_view rest = s.password;
        while (true) {
            const size_t colon = rest.find(':');
            keys.push_back(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest = rest.substr(colon + 1);
        }
        if (keys.size() > 1 && s.method == "2022-blake3-chacha20-poly1305")
            return "the method " + s.method.str() + " has no multi-user keys";
        for (const std::string_view key : keys) {
            if (base64Length(key) != std::size_t(method->keyLength))
                return "the key is not Base64 of " + std::to_string(method->keyLength) + " bytes";
        }
    }
    if (s.plugin && !s.plugin->empty()) {
        const std::string_view plugin = corePluginName(*s.plugin);
        if (plugin != "obfs-local" && plugin != "v2ray-plugin")
            return "the plug-in " + std::string(*s.plugin) + " is unknown";
    }
    return std::nullopt;
}

void Shadowsocks::writeOutbound(outbound::JsonOut& w, const NodeRecord& node, const ShadowsocksSettings& s,
                                std::string_view tag) {
    outbound::begin(w, "shadowsocks", tag, node);
    w.member("method", s.method);
    w.member("password", s.password);
    w.member("domain_resolver", "dns-local");
    if (s.plugin) w.member("plugin", corePluginName(*s.plugin));
    if (s.pluginOptions) w.member("plugin_opts", *s.pluginOptions);
    w.endObject();
}

std::string Shadowsocks::derivePassword(std::string_view cipher, std::string_view password,
                                        std::string_view createdAt) {
    if (password.empty()) return {};
    if (cipher.find("2022-blake3") == std::string_view::npos) return std::string(password);
    const qsizetype n = cipher == "2022-blake3-aes-128-gcm" ? 16 : 32;
    const std::string serverKey = P::md5Hex(createdAt).substr(0, size_t(n));
    // Characters, not bytes: a user id is ASCII in practice, but cut on a character edge.
    const QByteArray userKey = QString::fromUtf8(password.data(), qsizetype(password.size())).left(n).toUtf8();
    return P::base64(serverKey) + ":" + P::base64(std::string_view(userKey.constData(), size_t(userKey.size())));
}

std::string Shadowsocks::buildUriV2Board(std::string_view userId, const JsonValue& entry, PanelRecordTarget*) {
    const std::string cipher = P::field(entry, "cipher") ? P::textOf(entry, "cipher") : "aes-256-gcm";
    const std::string password = derivePassword(cipher, userId, P::textOf(entry, "created_at"));
    std::string out = linkHead(cipher, password, entry);
    const JsonValue& settings = P::nestedMapOrEmpty(entry, {"network_settings", "networkSettings"});
    const std::string host = P::textOf(settings, "Host");
    if (P::textOf(entry, "obfs") == "http") {
        // The panel's own rows carry the obfuscation as "obfs_settings" {host, path}; the
        // flat "obfs-host"/"obfs-path" form wins where a panel sends it.
        const JsonValue& obfs = P::nestedMapOrEmpty(entry, {"obfs_settings"});
        const std::string obfsHost =
            P::field(entry, "obfs-host") ? P::textOf(entry, "obfs-host") : P::textOf(obfs, "host");
        const std::string obfsPath =
            P::field(entry, "obfs-path") ? P::textOf(entry, "obfs-path") : P::textOf(obfs, "path");
        out += "?plugin=obfs-local;obfs=http;obfs-host=" + obfsHost + ";path=" + obfsPath;
    } else if (P::textOf(entry, "network") == "http" && !host.empty()) {
        const std::string path = P::field(settings, "path") ? P::textOf(settings, "path") : "/";
        out += "?plugin=obfs-local;obfs=tls;obfs-host=" + host + ";path=" + path;
    }
    P::appendName(out, entry);
    return out;
}

std::string Shadowsocks::buildUriXboard(std::string_view userId, const JsonValue& entry, PanelRecordTarget*) {
    std::string scratch;  // a password that is no text, as text
    const JsonValue& s = XboardHelpers::settings(entry);
    const std::string cipher = P::field(s, "cipher") ? P::textOf(s, "cipher") : "aes-256-gcm";
    std::string out = linkHead(cipher, XboardHelpers::credential(userId, entry, scratch), entry);
    const std::string plugin = P::textOf(s, "plugin");
    const std::string opts = P::textOf(s, "plugin_opts");
    if (!plugin.empty() && !opts.empty()) {
        out += "/?plugin=";
        P::appendForm(out, plugin + ";" + opts);
    }
    P::appendName(out, entry);
    return out;
}
