#pragma once
#include "proto_utils.h"

#include <optional>
#include <string>
#include <string_view>

class AnyTls : public PanelLinkBuilder<AnyTls> {
    friend struct PanelLinkBuilder<AnyTls>;

public:
    // The node record of a link of this scheme; nothing when the link cannot be read.
    static std::optional<NodeRecord> parseUri(std::string_view link);

private:
    static std::string buildUriV2Board(std::string_view userId, const NodeRecord& entry);
    static std::string buildUriXboard(std::string_view userId, const NodeRecord& entry);
};
