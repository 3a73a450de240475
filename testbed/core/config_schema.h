#pragma once
// The members the core's decoder knows, object by object. The core decodes its
// configuration with unknown fields refused and every member read into a typed field, so a
// misspelt or misplaced member, or a member of the wrong JSON type, fails the whole load.
// Types of inbound and outbound that the client never writes have no table here; their
// members are left unchecked rather than refused on a guess.
#include <nlohmann/json.hpp>

#include <string>

namespace standin_core {

struct DecodeFault {
    std::string message;
};

// Throws a DecodeFault naming the first member the core would not decode.
void decodeMembers(const nlohmann::ordered_json& document);

}  // namespace standin_core
