#pragma once
// Outbound tags the client reserves in every generated configuration. The home screen's node
// selector, the chain-proxy editor and the engine all read them, so they sit with the value
// types rather than inside the engine.
#include <array>
#include <string_view>

// The selector group; also the route's final outbound.
inline constexpr std::string_view SelectorTag = "节点选择";
// The automatic latency group, the selector's first member and so the core's starting choice.
inline constexpr std::string_view AutoSelectTag = "自动选择（推荐）";
inline constexpr std::array<std::string_view, 4> ReservedOutboundTags = {SelectorTag, AutoSelectTag, "direct", "block"};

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
