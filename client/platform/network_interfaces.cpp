/*
 * Hands out the enumerator in use: a replacement, which is not owned here, goes before the lazily
 * built platform one.
 */
#include "platform/network_interfaces.h"

namespace network_interfaces {
namespace {

Enumerator* g_installed = nullptr;

}  // namespace

Enumerator& enumerator() {
    static const std::unique_ptr<Enumerator> platform = makeSystemEnumerator();
    return g_installed ? *g_installed : *platform;
}

void setEnumerator(Enumerator* replacement) { g_installed = replacement; }

}  // namespace network_interfaces
