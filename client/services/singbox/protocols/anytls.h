#pragma once
#include "proto_utils.h"

#include <optional>
#include <string>
#include <string_view>

class AnyTls {
public:
    // The node record of a link of this scheme; nothing when the link cannot be read.
    static std::optional<NodeRecord> parseUri(std::string_view link);
    // The share link of a panel server entry in the given panel layout.
    static std::string buildUri(std::string_view userId, const NodeRecord& entry, PanelFlavour flavour) {
        return flavour == PanelFlavour::XBoard ? buildUriXboard(userId, entry)
                                               : buildUriV2Board(userId, entry);
    }
    // The same in the layout this build is configured for.
    static std::string buildUri(std::string_view userId, const NodeRecord& entry) {
        return buildUri(userId, entry, ProtoUtils::configuredFlavour());
    }

private:
    static std::string buildUriV2Board(std::string_view userId, const NodeRecord& entry);
    static std::string buildUriXboard(std::string_view userId, const NodeRecord& entry);
};
