// The signed-in user's own data.
#include "panel/panel_simulator.h"

#include <QDateTime>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

json optionalInt(const std::optional<qint64>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

void registerUserRoutes(PanelSimulator& sim) {
    sim.addRoute(QStringLiteral("GET"), QStringLiteral("user/info"), [](PanelContext& ctx) {
        PanelUser* user = ctx.user();
        if (!user) return ctx.notSignedIn();
        return ctx.ok(json{{"email", user->email.toStdString()},
                           {"transfer_enable", user->transferEnable},
                           {"last_login_at", QDateTime::currentSecsSinceEpoch()},
                           {"created_at", 1700000000},
                           {"banned", 0},
                           {"remind_expire", 1},
                           {"remind_traffic", 1},
                           {"expired_at", optionalInt(user->expiredAt)},
                           {"balance", 0},
                           {"commission_balance", 0},
                           {"plan_id", user->planId ? json(user->planId) : json(nullptr)},
                           {"discount", nullptr},
                           {"commission_rate", nullptr},
                           {"telegram_id", nullptr},
                           {"uuid", user->uuid.toStdString()},
                           {"avatar_url", ""}});
    });

    sim.addRoute(QStringLiteral("GET"), QStringLiteral("user/getSubscribe"), [](PanelContext& ctx) {
        PanelUser* user = ctx.user();
        if (!user) return ctx.notSignedIn();
        const json* plan = user->planId ? ctx.state().plan(user->planId) : nullptr;
        const QString subscribeUrl = ctx.simulator().baseUrl() +
                                     ctx.simulator().fullPath(QStringLiteral("client/subscribe")) +
                                     QStringLiteral("?token=") + user->subscribeToken;
        return ctx.ok(json{{"plan_id", user->planId ? json(user->planId) : json(nullptr)},
                           {"token", user->subscribeToken.toStdString()},
                           {"expired_at", optionalInt(user->expiredAt)},
                           {"u", user->u},
                           {"d", user->d},
                           {"transfer_enable", user->transferEnable},
                           {"email", user->email.toStdString()},
                           {"uuid", user->uuid.toStdString()},
                           {"plan", plan ? *plan : json(nullptr)},
                           {"subscribe_url", subscribeUrl.toStdString()},
                           {"reset_day", user->planId ? json(user->resetDay) : json(nullptr)}});
    });
}

}  // namespace testbed
