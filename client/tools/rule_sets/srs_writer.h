#pragma once
// Writes rule sets in the core's compiled ("binary") format, the files its local rule-set
// loader reads. A file is the magic "SRS", one version byte and a zlib stream; the stream
// holds the number of rules (uvarint) and each rule as a type byte (0: default), its items
// (an item type byte and its payload) and an end byte 0xFF followed by the invert flag.
// Only the items the shipped rule sets need are written: the domain set (names matched as
// they are and with their subdomains, in one succinct trie) and IP ranges.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace srs {

// The newest version the targeted core reads, and the one its compiler writes for rules that
// use none of the network items of version 3.
inline constexpr std::uint8_t kNewestVersion = 3;
inline constexpr std::uint8_t kDefaultVersion = 2;

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Rule {
    std::vector<std::string> domain;        // matched as they are
    std::vector<std::string> domainSuffix;  // with their subdomains; ".x" only below x
    std::vector<std::string> domainKeyword;
    std::vector<std::string> domainRegex;
    std::vector<std::string> ipCidr;  // "1.2.3.0/24", "2001:db8::/32" or one address
    bool invert = false;
};

// The whole file. Throws Error for an address that does not parse, an empty name, or a
// version outside 1..kNewestVersion.
std::string writeRuleSet(const std::vector<Rule>& rules, std::uint8_t version = kDefaultVersion);

}  // namespace srs
