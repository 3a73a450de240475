// The account actions of the settings screens: reminders and auto renewal, the quick-login
// link to the panel's web pages, and the password change.
#include "panel/panel_shapes.h"
#include "panel/panel_simulator.h"
#include <nlohmann/json.hpp>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

// "<site>/#/login?verify=<32-hex>&redirect=<redirect>"; XBoard encodes the redirect.
json quickLoginUrl(PanelContext& ctx) {
    const QString redirect = ctx.input(QStringLiteral("redirect")).value_or(QStringLiteral("dashboard"));
    const QString verify = randomHex(16);
    return (ctx.siteUrl() + QStringLiteral("/#/login?verify=") + verify + QStringLiteral("&redirect=") +
            (ctx.xboard() ? rawUrlEncode(redirect) : redirect))
        .toStdString();
}

}  // namespace

void registerSettingsRoutes(PanelSimulator& sim) {
    sim.addUserRoute(QStringLiteral("POST"), QStringLiteral("user/update"), [](PanelContext& ctx, PanelUser& user) {
        // Both panels key the messages to other fields, so a bad value reports the raw rule.
        PanelValidator v(ctx);
        v.field(QStringLiteral("remind_expire")).oneOf({QStringLiteral("0"), QStringLiteral("1")});
        v.field(QStringLiteral("remind_traffic")).oneOf({QStringLiteral("0"), QStringLiteral("1")});
        const bool fork = ctx.flavour() == PanelFlavour::XiaoV2Board;
        if (fork) v.field(QStringLiteral("auto_renewal")).oneOf({QStringLiteral("0"), QStringLiteral("1")});
        if (auto bad = v.failure()) return *bad;
        if (auto r = ctx.input(QStringLiteral("remind_expire"))) user.remindExpire = *r == QLatin1String("1");
        if (auto r = ctx.input(QStringLiteral("remind_traffic"))) user.remindTraffic = *r == QLatin1String("1");
        if (fork) {
            if (auto r = ctx.input(QStringLiteral("auto_renewal"))) user.autoRenewal = *r == QLatin1String("1");
        }
        return ctx.ok(true);
    });

    // Reads the credential itself: "auth_data" or the Authorization header (XBoard strips a
    // leading "Bearer ", so the raw token works there too).
    sim.addRoute(QStringLiteral("POST"), QStringLiteral("passport/auth/getQuickLoginUrl"), [](PanelContext& ctx) {
        QString credential = ctx.input(QStringLiteral("auth_data"))
                                 .value_or(QString::fromUtf8(ctx.request().header("authorization")).trimmed());
        if (ctx.xboard() && credential.startsWith(QLatin1String("Bearer "))) credential = credential.mid(7);
        PanelUser* user = credential.isEmpty() ? nullptr : ctx.state().userByCredential(credential);
        if (!user) {
            if (!ctx.xboard()) return ctx.notSignedIn();
            const json message = credential.isEmpty() ? json::array({401001, "授权失败，请先登录"})
                                                      : json::array({401200, "账号信息已过期，请重新登录"});
            return ctx.raw(json{{"message", message}}, 401);
        }
        return ctx.ok(quickLoginUrl(ctx));
    });

    sim.addUserRoute(QStringLiteral("POST"), QStringLiteral("user/getQuickLoginUrl"),
                     [](PanelContext& ctx, PanelUser&) { return ctx.ok(quickLoginUrl(ctx)); });

    sim.addUserRoute(QStringLiteral("POST"), QStringLiteral("user/changePassword"),
                     [](PanelContext& ctx, PanelUser& user) {
                         PanelValidator v(ctx);
                         v.field(QStringLiteral("old_password")).required(QStringLiteral("旧密码不能为空"));
                         v.field(QStringLiteral("new_password"))
                             .required(QStringLiteral("新密码不能为空"))
                             .minLength(8, QStringLiteral("密码必须大于 8 个字符"));
                         if (auto bad = v.failure()) return *bad;
                         // The framework trims these two fields (only "password" itself is spared).
                         if (*ctx.input(QStringLiteral("old_password")) != user.password)
                             return ctx.fail(QStringLiteral("旧密码有误"));
                         user.password = *ctx.input(QStringLiteral("new_password"));
                         if (ctx.flavour() != PanelFlavour::V2Board) {
                             // XBoard revokes every other token; the fork drops every session, but the
                             // decoded-token cache keeps the caller's working for up to an hour, so within a
                             // run only the others end.
                             const QString current = ctx.credential();
                             user.sessions.removeIf([&current](const QString& s) { return s != current; });
                             if (user.authToken != current) user.authToken.clear();
                         }
                         return ctx.ok(true);
                     });
}

}  // namespace testbed
