/*
 * Both questions are answered with yes, without looking at the system.
 */
#include "platform/graphics_device.h"

namespace graphics_device {

bool presentUnder(const std::string&) { return true; }

bool present() { return true; }

}  // namespace graphics_device
