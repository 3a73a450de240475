#include "platform/system_proxy.h"

namespace system_proxy {
namespace {

SystemProxy* g_facility = nullptr;

}  // namespace

SystemProxy& facility() { return g_facility ? *g_facility : platformFacility(); }

void setFacility(SystemProxy* proxy) { g_facility = proxy; }

}  // namespace system_proxy
