#include "platform/graphics_device.h"

#include <filesystem>
#include <system_error>

namespace graphics_device {

namespace {

// Whether the folder has an entry whose name the test accepts; an unreadable folder has none.
template <typename Accept>
bool hasEntry(const std::filesystem::path& dir, Accept accept) {
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(dir, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (accept(it->path().filename().string())) return true;
    }
    return false;
}

}  // namespace

bool presentUnder(const std::string& devDir) {
    const std::filesystem::path dev(devDir);
    // A card or a render node: Mesa's drivers and the NVIDIA driver's DRM side.
    if (hasEntry(dev / "dri",
                 [](const std::string& name) { return name.starts_with("card") || name.starts_with("renderD"); }))
        return true;
    // The NVIDIA driver without its DRM module.
    return hasEntry(dev, [](const std::string& name) {
        return name.size() > 6 && name.starts_with("nvidia") && name[6] >= '0' && name[6] <= '9';
    });
}

bool present() { return presentUnder("/dev"); }

}  // namespace graphics_device
