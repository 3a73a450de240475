#pragma once
// The stored form of the built-in configuration map, generated at build time.
#include <vector>

namespace config::detail {

struct StoredEntry {
    const char* key;
    const char* value;
};

extern const unsigned char kObfuscationTable[16];
const std::vector<StoredEntry>& storedEntries();

}  // namespace config::detail
