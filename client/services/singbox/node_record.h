#pragma once
// One proxy node as the client keeps it: an ordered map whose key order is part of the format
// (node lists, the offline cache and the core configuration builder all rely on it).
#include <nlohmann/json.hpp>

#include <vector>

using NodeRecord = nlohmann::ordered_json;
using NodeList = std::vector<NodeRecord>;
