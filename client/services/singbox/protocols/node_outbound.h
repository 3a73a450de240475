#pragma once
// A node's outbound in the core configuration, by its protocol.
#include "models/node_record.h"
#include "services/singbox/protocols/outbound_parts.h"

#include <string_view>

namespace node_outbound {

// Why the core would refuse to load the node's outbound; nothing when it loads it.
outbound::Fault fault(const NodeRecord& node);
// The outbound object, tagged as given.
void write(outbound::JsonOut& w, const NodeRecord& node, std::string_view tag);

}  // namespace node_outbound
