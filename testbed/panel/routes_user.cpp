// The signed-in user's own data.
#include "panel/panel_shapes.h"
#include "panel/panel_simulator.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <nlohmann/json.hpp>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

// One entry of the admin's comma list, or the panel's own address.
QString subscribeBase(const PanelContext& ctx) {
    // Empty pieces go twice: the split drops those with nothing between commas, and the removal
    // after trimming drops those that held only spaces. So "a, ,b" leaves a and b.
    QStringList bases = ctx.state().settings.subscribeUrl.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& b : bases) b = b.trimmed();
    bases.removeAll(QString());
    // Also keeps the draw below from running on an empty list, where no index would be valid.
    if (bases.isEmpty()) return ctx.siteUrl();
    // Drawn anew on each call, so with several entries two requests by the same user can get
    // different hosts.
    return bases.at(QRandomGenerator::global()->bounded(int(bases.size())));
}

}  // namespace

// Both handlers receive the user already resolved and only read it; they differ by panel flavour
// in number types, extra keys and link form.
void registerUserRoutes(PanelSimulator& sim) {
    sim.addUserRoute(QStringLiteral("GET"), QStringLiteral("user/info"), [](PanelContext& ctx, PanelUser& user) {
        const QByteArray emailHash = QCryptographicHash::hash(user.email.toUtf8(), QCryptographicHash::Md5).toHex();
        // XBoard casts the rate to a float (10.0); V2Board sends the integer column.
        const json rate = !user.commissionRate ? json(nullptr)
                          : ctx.xboard()       ? json(double(*user.commissionRate))
                                               : json(*user.commissionRate);
        // A planId of 0 means no plan and goes out as null, never as 0. The ordered json type
        // keeps the keys in the order written here.
        json data{{"email", user.email.toStdString()},
                  {"transfer_enable", user.transferEnable},
                  {"last_login_at", orNull(user.lastLoginAt)},
                  {"created_at", user.createdAt},
                  {"banned", ctx.flag(user.banned)},
                  {"remind_expire", ctx.flag(user.remindExpire)},
                  {"remind_traffic", ctx.flag(user.remindTraffic)},
                  {"expired_at", orNull(user.expiredAt)},
                  {"balance", user.balance},
                  {"commission_balance", user.commissionBalance},
                  {"plan_id", user.planId ? json(user.planId) : json(nullptr)},
                  {"discount", orNull(user.discount)},
                  {"commission_rate", rate},
                  {"telegram_id", orNull(user.telegramId)},
                  {"uuid", user.uuid.toStdString()},
                  {"avatar_url", ("https://cdn.v2ex.com/gravatar/" + emailHash + "?s=64&d=identicon").toStdString()}};
        // The fork keeps its auto-renewal column on the user and selects it here too.
        if (ctx.flavour() == PanelFlavour::XiaoV2Board) data["auto_renewal"] = user.autoRenewal ? 1 : 0;
        return ctx.ok(data);
    });

    sim.addUserRoute(
        QStringLiteral("GET"), QStringLiteral("user/getSubscribe"), [](PanelContext& ctx, PanelUser& user) {
            // The pointer stays null for a user without a plan, which is a valid case and still
            // gets an answer.
            const PanelPlan* plan = user.planId ? ctx.state().plan(user.planId) : nullptr;
            // Only a nonzero id that matches no plan ends the request here.
            if (user.planId && !plan) return ctx.fail(ctx.tr("Subscription plan does not exist"));
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            // Days to the next reset only count for a plan that is still valid.
            std::optional<int> resetDay;
            // Left empty without a plan or when the user is not available at this moment;
            // reset_day, and next_reset_at on XBoard, then become null.
            if (plan && user.available(now)) resetDay = user.resetDay;
            // With base B and token abc, XBoard gives B/s/abc, while the other flavours append the
            // simulator's full client/subscribe path and ?token=abc.
            const QString url = ctx.xboard() ? subscribeBase(ctx) + QStringLiteral("/s/") + user.subscribeToken
                                             : subscribeBase(ctx) +
                                                   ctx.simulator().fullPath(QStringLiteral("client/subscribe")) +
                                                   QStringLiteral("?token=") + user.subscribeToken;
            json data{{"plan_id", user.planId ? json(user.planId) : json(nullptr)},
                      {"token", user.subscribeToken.toStdString()},
                      {"expired_at", orNull(user.expiredAt)},
                      {"u", user.u},
                      {"d", user.d},
                      {"transfer_enable", user.transferEnable},
                      {"email", user.email.toStdString()},
                      {"uuid", user.uuid.toStdString()}};
            if (ctx.xboard()) {
                data["device_limit"] = orNull(user.deviceLimit);
                data["speed_limit"] = orNull(user.speedLimit);
                // Counts whole days of 86400 seconds from the current moment, not from midnight: a
                // resetDay of 3 gives now + 259200. The factor is widened to 64 bits before
                // multiplying so that a large day count can't overflow int.
                data["next_reset_at"] = resetDay ? json(now + qint64(*resetDay) * 86400) : json(nullptr);
            }
            // Without a plan the key is absent, unlike plan_id, which is present as null.
            if (plan) data["plan"] = planModel(*plan, ctx.flavour());
            data["subscribe_url"] = url.toStdString();
            data["reset_day"] = orNull(resetDay);
            return ctx.ok(data);
        });
}

}  // namespace testbed
