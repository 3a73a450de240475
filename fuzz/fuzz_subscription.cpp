// Subscription bodies come from servers we do not control: any bytes must parse to some node
// list (possibly empty) without a crash, a hang or undefined behaviour.
#include "platform/app_logger.h"
#include "services/singbox/subscription_parser.h"

#include <nlohmann/json.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        app_logger::appLogger().setConsoleEnabled(false);
        return true;
    }();
    (void)quiet;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    // The download hands over only valid UTF-8; the parser must still not trip on the rest.
    const NodeList nodes = SubscriptionParser::parseNodesFromSubscriptionText(body);
    for (const NodeRecord& n : nodes) {
        // Every record must serialise (the offline cache writes them as JSON) and read back
        // as the same record.
        const auto stored = n.toJson();
        (void)stored.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
        const auto again = NodeRecord::fromJson(stored);
        if (!again || !(*again == n)) std::abort();
    }
    return 0;
}
