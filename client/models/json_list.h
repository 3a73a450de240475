#pragma once
// A list of JSON maps in their stored form (routing rules and chain proxies as the
// configuration builder reads them).
#include <nlohmann/json.hpp>

#include <vector>

using JsonList = std::vector<nlohmann::ordered_json>;
