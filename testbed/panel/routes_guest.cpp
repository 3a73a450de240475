// Public settings: what the client's endpoint probe asks for.
#include "panel/panel_simulator.h"

namespace testbed {

void registerGuestRoutes(PanelSimulator& sim) {
    sim.addRoute(QStringLiteral("GET"), QStringLiteral("guest/comm/config"),
                 [](PanelContext& ctx) { return ctx.ok(ctx.state().guestConfig); });
}

}  // namespace testbed
