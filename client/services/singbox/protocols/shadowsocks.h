#pragma once
#include "proto_utils.h"

#include <optional>
#include <string>
#include <string_view>

class Shadowsocks : public PanelLinkBuilder<Shadowsocks> {
    friend struct PanelLinkBuilder<Shadowsocks>;

public:
    // The node record of a link of this scheme; nothing when the link cannot be read.
    static std::optional<NodeRecord> parseUri(std::string_view link) {
        NodeRecord record;
        if (!parseUriInto(link, record)) return std::nullopt;
        return record;
    }
    // The same into a fresh record, which is left unusable when it fails.
    static bool parseUriInto(std::string_view link, NodeRecord& record) {
        return parseUriInto(link, record, record.texts());
    }
    // The same with the record's texts added to the store given, which holds them.
    static bool parseUriInto(std::string_view link, NodeRecord& record, NodeTextStore& texts);
    // What the core would refuse in the node's outbound; nothing when it loads it.
    static outbound::Fault outboundFault(const NodeRecord& node, const ShadowsocksSettings& settings);
    static void writeOutbound(outbound::JsonOut& w, const NodeRecord& node, const ShadowsocksSettings& settings,
                              std::string_view tag);
    // The plug-in name the core knows for a link's plug-in.
    static std::string_view corePluginName(std::string_view plugin);
    // The password a Shadowsocks link carries for this cipher (2022 ciphers need server and user keys).
    static std::string derivePassword(std::string_view cipher, std::string_view password, std::string_view createdAt);

private:
    static std::string buildUriV2Board(std::string_view userId, const JsonValue& entry, PanelRecordTarget* target);
    static std::string buildUriXboard(std::string_view userId, const JsonValue& entry, PanelRecordTarget* target);
};
