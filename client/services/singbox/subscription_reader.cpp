/*
 * Hands the two SubscriptionParser readings to off_loop::run as jobs, each lambda owning its
 * input, so nothing the caller holds has to outlive the call.
 */
#include "services/singbox/subscription_reader.h"

#include "services/off_loop.h"

#include <string_view>
#include <utility>

namespace subscription_reader {

QCoro::Task<NodeList> read(QByteArray body, QString nameFilter) {
    return off_loop::run(kReadWork, [body = std::move(body), nameFilter = std::move(nameFilter)] {
        // A view, not a copy: it points into the body the lambda owns, which outlives both calls
        // below.
        const std::string_view bytes(body.constData(), size_t(body.size()));
        return SubscriptionParser::applyNameFilter(SubscriptionParser::parseNodesFromSubscriptionText(bytes),
                                                   nameFilter);
    });
}

QCoro::Task<NodeList> readPanelReply(JsonValue body, std::string userId, PanelFlavour flavour) {
    return off_loop::run(kPanelReadWork, [body = std::move(body), userId = std::move(userId), flavour] {
        return SubscriptionParser::nodesFromPanelReply(body, userId, flavour);
    });
}

}  // namespace subscription_reader
