#pragma once
// The user's node list: the panel's own list first, the subscription URL when that yields
// nothing, both through the configured node-name filter.
#include "models/node_record.h"
#include "services/singbox/subscription_parser.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <string_view>

class SingboxSubscription {
public:
    // Failures of the panel list are logged and fall back; failures of the download reach
    // the caller.
    static QCoro::Task<NodeList> fetchNodes(QString subscriptionUrl, QString userId);
    static QCoro::Task<NodeList> fetchNodesFromSubscription(QString subscriptionUrl);
    static NodeList parseNodesFromSubscriptionText(const QString& body) {
        return SubscriptionParser::parseNodesFromSubscriptionText(body);
    }

    // Time limits of the subscription download.
    static constexpr int kDownloadConnectTimeoutMs = 15000;
    static constexpr int kDownloadReceiveTimeoutMs = 20000;

private:
    static NodeList applyNameFilter(NodeList list);
    static std::optional<std::string> decodeBase64Flex(std::string_view text) {
        return ProtoUtils::decodeBase64Flex(text);
    }
};

namespace singbox_subscription::seams {
// Tests shorten the download's time limits; 0 restores the built-in ones.
void setDownloadTimeouts(int connectMs, int receiveMs);
}  // namespace singbox_subscription::seams
