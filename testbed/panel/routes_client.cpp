// Calls made with the subscription token instead of a session.
#include "panel/panel_simulator.h"

namespace testbed {

void registerClientRoutes(PanelSimulator& sim) {
    sim.addRoute(QStringLiteral("GET"), QStringLiteral("client/app/getVersion"), [](PanelContext& ctx) {
        const QString token = ctx.request().query.queryItemValue(QStringLiteral("token"));
        if (!ctx.state().userBySubscribeToken(token)) {
            return ctx.errorBody(403, QStringLiteral("token is error"), nullptr);
        }
        return ctx.ok(ctx.state().appVersion);
    });
}

}  // namespace testbed
