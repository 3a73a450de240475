#pragma once
// The core's loader of local rule-set files, as strict as the core: the compiled ("binary")
// format read whole (magic "SRS", a version the core knows, the zlib stream intact to its
// checksum, every rule and item decoded), or a source file (JSON) for the "source" format.
// What it refuses, it refuses with the core's kind of message.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin_core {

// Versions 1..3: the newest the targeted core reads.
inline constexpr std::uint8_t kNewestRuleSetVersion = 3;

struct DecodedRule {
    bool logical = false;
    // A default rule's items; the domain set as the lists it was made from.
    std::vector<std::string> domain;        // matched as they are
    std::vector<std::string> domainSuffix;  // with their subdomains; ".x" below x only
    std::vector<std::string> ipCidr;        // the ranges as the fewest prefixes
    std::vector<std::string> sourceIpCidr;
    std::vector<std::string> texts;  // every text item (keywords, regexes, ports, names)
    std::vector<int> numbers;        // every number item (query types, ports, network types)
    int adGuardKeys = 0;
    // A logical rule's mode ("and", "or") and rules.
    std::string mode;
    std::vector<DecodedRule> rules;
    bool invert = false;
};

struct DecodedRuleSet {
    int version = 0;
    std::vector<DecodedRule> rules;
};

// The cause the core gives for a file it cannot load ("invalid sing-box rule-set file",
// "unsupported version: 4", "unexpected EOF", ...), or nothing when it loads.
std::optional<std::string> decodeRuleSet(const std::string& bytes, DecodedRuleSet* out = nullptr);
// The same for a file on disk in a format ("binary", "source", or empty: by its extension);
// a file that cannot be opened gives "open PATH: <reason>".
std::optional<std::string> loadRuleSetFile(const std::string& path, const std::string& format,
                                           DecodedRuleSet* out = nullptr);

// Every local rule set of a configuration loaded in order, as the core does when it sets up
// its router: the first refusal as "initialize router: parse rule-set[i]: <cause>".
std::optional<std::string> loadConfigRuleSets(const nlohmann::ordered_json& config);

}  // namespace standin_core
