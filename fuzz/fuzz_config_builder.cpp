// Node records reach the configuration builder from parsers and from the offline cache on
// disk: any records (arrays of them in JSON) must build a document that is valid JSON and
// whose outbound tags are unique, since the core refuses a configuration with a repeated tag.
#include "platform/app_logger.h"
#include "services/singbox/singbox_config_builder.h"

#include <nlohmann/json.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        app_logger::appLogger().setConsoleEnabled(false);
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    // The first byte picks the settings the builder branches on.
    const uint8_t mode = data[0];
    const auto parsed = nlohmann::ordered_json::parse(reinterpret_cast<const char*>(data + 1),
                                                      reinterpret_cast<const char*>(data + size), nullptr, false);
    if (parsed.is_discarded()) return 0;
    SingboxConfigInputs inputs;
    // Records are read as a stored one is; what does not read as a record is left out.
    const auto add = [&inputs](const nlohmann::ordered_json& stored) {
        if (auto record = NodeRecord::fromJson(stored)) inputs.nodes.push_back(std::move(*record));
    };
    if (parsed.is_array()) {
        for (const auto& n : parsed) add(n);
    } else {
        add(parsed);
    }
    inputs.tun = mode & 1;
    inputs.allowLan = mode & 2;
    inputs.showRegionGroups = !(mode & 4);
    inputs.mixedPort = 12450;
    inputs.clashApiPort = 12440;
    inputs.dataDirectory = QStringLiteral("/data");
    inputs.clashSecret = QStringLiteral("fuzz");
    inputs.pathSeparator = QLatin1Char('/');

    const std::string text = SingboxConfigBuilder::buildConfigForNodes(inputs);
    const auto config = nlohmann::ordered_json::parse(text, nullptr, false);
    if (config.is_discarded() || !config.is_object()) std::abort();
    std::set<std::string> tags;
    const auto outbounds = config.find("outbounds");
    if (outbounds == config.end() || !outbounds->is_array()) std::abort();
    for (const auto& o : *outbounds) {
        const auto tag = o.find("tag");
        if (tag == o.end() || !tag->is_string() || !tags.insert(tag->get<std::string>()).second) std::abort();
    }
    return 0;
}
