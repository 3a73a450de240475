#pragma once
// Builds the complete core configuration for one core start from the node list and the
// user's settings. A pure function of its inputs: no files, no clock, no randomness, so the
// same inputs always give the same text (the golden tests depend on it); its one side effect
// is the warning for each node it leaves out.
#include "models/json_list.h"
#include "models/node_record.h"
#include "models/outbound_tags.h"

#include <QChar>
#include <QDir>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Answers every request with 204 and an empty body; URL-test groups and the Clash API delay
// test share it so both measure the same thing.
inline constexpr std::string_view LatencyProbeUrl = "http://www.gstatic.com/generate_204";

struct SingboxConfigInputs {
    NodeList nodes;  // in display order
    bool allowLan = false;
    std::optional<QString> cachePath;  // absent: <dataDirectory><sep>cache.db
    JsonList chainProxies;             // enabled entries in stored form
    int clashApiPort = 0;
    JsonList routingRules;  // enabled entries in stored form
    bool tun = false;
    int mixedPort = 0;
    QString dataDirectory;
    bool showRegionGroups = true;
    // The Clash API is a control port (node switching, every connection's destination):
    // it always gets a secret. Empty means the secret of the current core start.
    QString clashSecret;
    // The routing mode the core starts in ("rule", "global"); empty leaves the core's own.
    QString routingMode;
    // Separator of the paths the core opens; the native one unless a test asks for another.
    QChar pathSeparator = QDir::separator();
    // The rule sets in the data directory that the core can load; one left out takes the
    // route and DNS rules that name it along.
    QStringList ruleSets = {QStringLiteral("geoip-cn"), QStringLiteral("geosite-cn")};
};

class SingboxConfigBuilder {
public:
    // The document as JSON text (UTF-8), two-space indent, non-ASCII written as is. A node
    // whose outbound the core would refuse is left out with a warning naming it.
    static std::string buildConfigForNodes(const SingboxConfigInputs& inputs);

    // One tag per node, aligned by index; clashes get " (2)", " (3)" ... from the base tag.
    static QStringList nodeTags(const NodeList& nodes);
    // The base tag of one node, before clash counters.
    static QString nodeTag(const NodeRecord& node, int index);
};
