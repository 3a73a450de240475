#pragma once
#include "proto_utils.h"

#include <optional>
#include <string>
#include <string_view>

class Vmess : public PanelLinkBuilder<Vmess> {
    friend struct PanelLinkBuilder<Vmess>;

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
    static outbound::Fault outboundFault(const NodeRecord& node, const VmessSettings& settings);
    static void writeOutbound(outbound::JsonOut& w, const NodeRecord& node, const VmessSettings& settings,
                              std::string_view tag);

private:
    static std::string buildUriV2Board(std::string_view userId, const JsonValue& entry, PanelRecordTarget* target);
    static std::string buildUriXboard(std::string_view userId, const JsonValue& entry, PanelRecordTarget* target);
};
