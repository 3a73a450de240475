#pragma once
// The immediate half of subscription handling: share links to node records, subscription
// bodies to node lists, panel node lists to node lists and the name filter. It does no
// input or output of its own (SingboxSubscription does the fetching).
#include "models/node_record.h"
#include "services/singbox/protocols/proto_utils.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What no real subscription needs, and what a hostile or broken one would spend the client's
// memory on: a list is read up to maxNodes records, and a longer name is cut to maxNameChars
// characters. Each bound that applies is logged once per list.
struct SubscriptionLimits {
    std::size_t maxNodes = 5000;
    std::size_t maxNameChars = 128;
};

class SubscriptionParser {
public:
    // The record of one share link, by its scheme prefix; nothing for any other text.
    static std::optional<NodeRecord> parseNodeUri(std::string_view link);
    // The same into a fresh record, which is left unusable when it fails.
    static bool parseNodeUriInto(std::string_view link, NodeRecord& record);
    // The same with the record's texts added to the store given, which holds them.
    static bool parseNodeUriInto(std::string_view link, NodeRecord& record, NodeTextStore& texts);
    // The bytes inside a Base64 body (also one wrapped in lines), which need not be UTF-8;
    // nothing when the body is not Base64.
    static std::optional<std::string> decodeBody(std::string_view trimmedBody);
    // A subscription body, plain lines of links or Base64 of them, in its order, within the
    // limits; unfiltered.
    static NodeList parseNodesFromSubscriptionText(std::string_view utf8Body, const SubscriptionLimits& limits = {});
    static NodeList parseNodesFromSubscriptionText(const QString& body, const SubscriptionLimits& limits = {});
    // The share link of one panel server entry; nothing without host or port or for a type
    // of no known protocol.
    static std::optional<std::string> nativeToUri(std::string_view userId, const JsonValue& entry,
                                                  PanelFlavour flavour);
    // The node list of a "user/server/fetch" reply body within the limits, unfiltered; entries
    // that make no link, or a link that does not parse, are logged and skipped.
    static NodeList nodesFromPanelReply(const JsonValue& body, std::string_view userId, PanelFlavour flavour,
                                        const SubscriptionLimits& limits = {});
    // Drops the records whose name the pattern matches anywhere; an empty or invalid
    // pattern keeps every record.
    static NodeList applyNameFilter(NodeList list, const QString& pattern);
    // A share link as it may appear in a log line: the credential part masked.
    static QString redactLink(std::string_view link);
    // The same for every link inside a free text.
    static QString redactLinks(const QString& text);
};
