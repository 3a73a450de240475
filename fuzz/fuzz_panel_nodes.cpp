// The panel's node list ("user/server/fetch") comes from a server we do not control: any
// reply, in either panel layout, as a parsed body or as text, must give some node list
// without a crash, a hang or undefined behaviour, and every record must serialise.
#include "platform/app_logger.h"
#include "services/singbox/subscription_parser.h"

#include <nlohmann/json.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        app_logger::appLogger().setConsoleEnabled(false);
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    // The first byte picks the layout, how the body arrives and whether the user id is known.
    const uint8_t mode = data[0];
    const PanelFlavour flavour = (mode & 1) ? PanelFlavour::XBoard : PanelFlavour::V2Board;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    JsonValue body = (mode & 2) ? JsonValue(text) : JsonValue::parse(text, nullptr, false);
    if (body.is_discarded()) body = JsonValue(text);
    const std::string_view userId = (mode & 4) ? std::string_view() : "3b7e1c0a-5d2f-4c8e-9a61-0f4d2b8c7e15";
    const NodeList nodes = SubscriptionParser::nodesFromPanelReply(body, userId, flavour);
    for (const NodeRecord& n : nodes) {
        // Every record serialises, and reads back as the same record (the offline cache).
        const auto stored = n.toJson();
        (void)stored.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
        const auto again = NodeRecord::fromJson(stored);
        if (!again || !(*again == n)) std::abort();
    }
    return 0;
}
