#pragma once
// Builds the complete core configuration for one core start from the node list and the
// user's settings. A pure function of its inputs: no files, no clock, no randomness, so the
// same inputs always give the same text (the golden tests depend on it).
#include "services/singbox/node_record.h"

#include <QChar>
#include <QDir>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The selector group; also the route's final outbound.
inline constexpr std::string_view SelectorTag = "节点选择";
// The automatic latency group, the selector's first member and so the core's starting choice.
inline constexpr std::string_view AutoSelectTag = "自动选择（推荐）";
inline constexpr std::array<std::string_view, 4> ReservedOutboundTags = {
    SelectorTag, AutoSelectTag, "direct", "block"};

struct RegionGroup {
    std::string_view tag;
    // ECMAScript-style pattern, searched case-insensitively anywhere in a node tag.
    std::string_view pattern;
};
// Group tags are withheld from node tags even when the groups are not built, so a tag the
// selector shows never changes meaning when the setting flips.
inline constexpr std::array<RegionGroup, 5> RegionGroupTable = {{
    {"香港优选", "(港|HK|Hong)"},
    {"台湾优选", "(台|TW|Tai)"},
    {"日本优选", "(日本|川日|东京|大阪|泉日|埼玉|沪日|深日|JP|Japan)"},
    {"美国优选",
     "(美|波特兰|达拉斯|俄勒冈|凤凰城|费利蒙|硅谷|拉斯维加斯|洛杉矶|圣何塞|圣克拉拉|西雅图|芝加哥|US|United States)"},
    {"新加坡优选", "(新加坡|坡|獅城|狮城|SG|Singapore)"},
}};

// Answers every request with 204 and an empty body; URL-test groups and the Clash API delay
// test share it so both measure the same thing.
inline constexpr std::string_view LatencyProbeUrl = "http://www.gstatic.com/generate_204";

struct SingboxConfigInputs {
    NodeList nodes;                       // in display order
    bool allowLan = false;
    std::optional<QString> cachePath;     // absent: <dataDirectory><sep>cache.db
    NodeList chainProxies;                // enabled entries in stored form
    int clashApiPort = 0;
    NodeList routingRules;                // enabled entries in stored form
    bool tun = false;
    int mixedPort = 0;
    QString dataDirectory;
    bool showRegionGroups = true;
    // The Clash API is a control port (node switching, every connection's destination):
    // it always gets a secret. Empty means the secret of the current core start.
    QString clashSecret;
    // Separator of the paths the core opens; the native one unless a test asks for another.
    QChar pathSeparator = QDir::separator();
};

class SingboxConfigBuilder {
public:
    // The document as JSON text (UTF-8), two-space indent, non-ASCII written as is.
    static std::string buildConfigForNodes(const SingboxConfigInputs& inputs);

    // One tag per node, aligned by index; clashes get " (2)", " (3)" ... from the base tag.
    static QStringList nodeTags(const NodeList& nodes);
    // The base tag of one node, before clash counters.
    static QString nodeTag(const NodeRecord& node, int index);
};
