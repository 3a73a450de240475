/*
 * Passes a node to the protocol class that matches the kind of settings it holds, either to check
 * its outbound or to write it. std::visit picks the live alternative and ProtocolOf maps its type
 * to the class at compile time. The general template has no body, so a settings type without a
 * specialization here fails to compile instead of being skipped at run time.
 */
#include "services/singbox/protocols/node_outbound.h"

#include "services/singbox/protocols/anytls.h"
#include "services/singbox/protocols/hysteria2.h"
#include "services/singbox/protocols/shadowsocks.h"
#include "services/singbox/protocols/trojan.h"
#include "services/singbox/protocols/vless.h"
#include "services/singbox/protocols/vmess.h"

namespace node_outbound {

namespace {

// The protocol class that owns each kind of settings.
template <class Settings>
struct ProtocolOf;
template <>
struct ProtocolOf<VmessSettings> {
    using type = Vmess;
};
template <>
struct ProtocolOf<VlessSettings> {
    using type = Vless;
};
template <>
struct ProtocolOf<TrojanSettings> {
    using type = Trojan;
};
template <>
struct ProtocolOf<ShadowsocksSettings> {
    using type = Shadowsocks;
};
template <>
struct ProtocolOf<Hysteria2Settings> {
    using type = Hysteria2;
};
template <>
struct ProtocolOf<AnyTlsSettings> {
    using type = AnyTls;
};

}  // namespace

outbound::Fault fault(const NodeRecord& node) {
    return std::visit(
        [&](const auto& settings) {
            using Protocol = typename ProtocolOf<std::decay_t<decltype(settings)>>::type;
            return Protocol::outboundFault(node, settings);
        },
        node.settings);
}

// Nothing is checked here, so fault should have returned nothing for the node first.
void write(outbound::JsonOut& w, const NodeRecord& node, std::string_view tag) {
    std::visit(
        [&](const auto& settings) {
            using Protocol = typename ProtocolOf<std::decay_t<decltype(settings)>>::type;
            Protocol::writeOutbound(w, node, settings, tag);
        },
        node.settings);
}

}  // namespace node_outbound
