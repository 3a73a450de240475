// Invites and commission: the user's codes and earnings, a new code, the commission records,
// the commission settings, and moving the commission balance (transfer, withdrawal ticket).
#include "panel/panel_shapes.h"
#include "panel/panel_simulator.h"
#include "panel/panel_support.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

// Draws eight letters or digits at random and draws again while the code is already a key of
// state.inviteCodes. It does not reserve the result: the caller must insert the code into that
// map, or a later call could hand it out again.
QString newInviteCode(const PanelState& state) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (;;) {
        QString code;
        // bounded(62) yields 0 to 61, so the string's closing zero byte is not drawn. The bound
        // has to follow the alphabet's length if that changes.
        for (int i = 0; i < 8; ++i) code += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(62)]);
        if (!state.inviteCodes.contains(code)) return code;
    }
}

// Counts the user's rows with status 0, the same test that "user/invite/fetch" uses to choose its
// rows, so the limit in "user/invite/save" is held against the number of codes the user sees
// listed.
int unusedCodes(const PanelState& state, int userId) {
    return int(std::count_if(state.inviteCodeRows.begin(), state.inviteCodeRows.end(),
                             [userId](const PanelInviteCode& c) { return c.userId == userId && c.status == 0; }));
}

}  // namespace

void registerInviteRoutes(PanelSimulator& sim) {
    sim.addUserRoute(
        QStringLiteral("GET"), QStringLiteral("user/invite/fetch"), [](PanelContext& ctx, PanelUser& user) {
            const PanelState& state = ctx.state();
            json codes = json::array();
            for (const PanelInviteCode& c : state.inviteCodeRows) {
                // A code whose status is no longer 0 drops out of the list, and other users' codes
                // are skipped.
                if (c.userId != user.id || c.status != 0) continue;
                json row = json::object();
                // ordered_json writes keys in the order they are inserted, so "status" has two
                // places: a number before "pv", or on XBoard a boolean after it. XBoard rows carry
                // no "id". Because of the filter above, the status sent is 0 or false.
                if (!ctx.xboard()) row["id"] = c.id;
                row["user_id"] = c.userId;
                row["code"] = c.code.toStdString();
                if (!ctx.xboard()) row["status"] = c.status;
                row["pv"] = c.pv;
                if (ctx.xboard()) row["status"] = c.status != 0;
                row["created_at"] = c.createdAt;
                row["updated_at"] = c.updatedAt;
                codes.push_back(row);
            }
            qint64 invitees = 0;
            for (const PanelUser& u : state.users) invitees += u.inviteUserId == user.id ? 1 : 0;
            qint64 earned = 0;
            for (const PanelCommissionLog& l : state.commissionLogs)
                earned += l.inviteUserId == user.id ? l.getAmount : 0;
            // Commission of invitees' paid orders that is not yet confirmed.
            qint64 pending = 0;
            // Status 3 is what markOrderPaid sets. With a paid order of 500 commission, a paid one
            // of 300 already confirmed and a cancelled one of 200, pending is 500.
            for (const PanelOrder& o : state.orders) {
                if (o.inviteUserId == user.id && o.commissionStatus == 0 && o.status == 3)
                    pending += o.commissionBalance;
            }
            // The client gets these five by position, not by name, so their order must stay:
            // invitees, earned, pending, rate, balance. A user's own rate replaces the panel's
            // setting even when it is 0, since value_or falls back only on an empty value.
            const json stat =
                json::array({invitees, earned, pending, user.commissionRate.value_or(state.settings.inviteCommission),
                             user.commissionBalance});
            return ctx.ok(json{{"codes", codes}, {"stat", stat}});
        });

    // A GET on both panels, although it creates a code.
    sim.addUserRoute(QStringLiteral("GET"), QStringLiteral("user/invite/save"), [](PanelContext& ctx, PanelUser& user) {
        PanelState& state = ctx.state();
        // With a limit of 5, a user holding five unused codes is refused a sixth. Used codes do
        // not count, so each one used makes room for another.
        if (unusedCodes(state, user.id) >= state.settings.inviteGenLimit)
            return ctx.fail(QStringLiteral("已达到创建数量上限"));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QString code = newInviteCode(state);
        int id = 0;
        // The next id is one above the highest present, whatever the order of the rows; an empty
        // list starts at 1.
        for (const PanelInviteCode& c : state.inviteCodeRows) id = std::max(id, c.id);
        // The row and the map entry belong together: the rows feed the list and the limit, the map
        // feeds the uniqueness test in newInviteCode.
        state.inviteCodeRows.push_back({id + 1, user.id, code, 0, 0, now, now});
        state.inviteCodes.insert(code, user.id);
        return ctx.ok(true);
    });

    // Paged without an envelope on both panels.
    sim.addUserRoute(
        QStringLiteral("GET"), QStringLiteral("user/invite/details"), [](PanelContext& ctx, PanelUser& user) {
            // toLongLong gives 0 for text that is not a number, and the lower bounds then take
            // over: current "abc" becomes page 1, page_size "3" becomes 10. No upper bound is set
            // on the page size.
            const qint64 current =
                std::max<qint64>(1, ctx.input(QStringLiteral("current")).value_or(QStringLiteral("1")).toLongLong());
            const qint64 pageSize = std::max<qint64>(
                10, ctx.input(QStringLiteral("page_size")).value_or(QStringLiteral("10")).toLongLong());
            // Holds pointers into the stored logs, so the logs must not change before the rows are
            // written. Entries that earned nothing are left out of both the list and the total.
            std::vector<const PanelCommissionLog*> mine;
            for (const PanelCommissionLog& l : ctx.state().commissionLogs) {
                if (l.inviteUserId == user.id && l.getAmount > 0) mine.push_back(&l);
            }
            // Newest first. The stable sort keeps entries of the same second in stored order, so
            // they do not swap between pages from one request to the next.
            std::stable_sort(mine.begin(), mine.end(), [](const PanelCommissionLog* a, const PanelCommissionLog* b) {
                return a->createdAt > b->createdAt;
            });
            json list = json::array();
            // Page 2 of size 10 covers indexes 10 to 19. With 23 entries page 3 holds the last
            // three, and page 4 is empty but still reports a total of 23.
            for (qint64 i = (current - 1) * pageSize; i < qint64(mine.size()) && i < current * pageSize; ++i) {
                const PanelCommissionLog& l = *mine[size_t(i)];
                json row = json::object();
                row["id"] = l.id;
                // The values are the same on both panels; only the order of these two keys
                // differs.
                if (ctx.xboard()) {
                    row["order_amount"] = l.orderAmount;
                    row["trade_no"] = l.tradeNo.toStdString();
                } else {
                    row["trade_no"] = l.tradeNo.toStdString();
                    row["order_amount"] = l.orderAmount;
                }
                row["get_amount"] = l.getAmount;
                row["created_at"] = l.createdAt;
                list.push_back(row);
            }
            return ctx.page(list, qint64(mine.size()));
        });

    // A settings endpoint: its switches stay 0/1 on both panels.
    sim.addUserRoute(QStringLiteral("GET"), QStringLiteral("user/comm/config"), [](PanelContext& ctx, PanelUser&) {
        const PanelSettings& s = ctx.state().settings;
        json methods = json::array();
        for (const QString& m : s.withdrawMethods) methods.push_back(m.toStdString());
        // Only the withdrawal methods and the close switch come from the settings; the other
        // values are fixed.
        return ctx.ok(json{{"is_telegram", 0},
                           {"telegram_discuss_link", nullptr},
                           {"stripe_pk", nullptr},
                           {"withdraw_methods", methods},
                           {"withdraw_close", s.withdrawClose ? 1 : 0},
                           {"currency", "CNY"},
                           {"currency_symbol", "¥"},
                           {"commission_distribution_enable", 0},
                           {"commission_distribution_l1", nullptr},
                           {"commission_distribution_l2", nullptr},
                           {"commission_distribution_l3", nullptr}});
    });

    // Moves money within the user's account, so the sum of both balances stays the same: 1000
    // commission and 200 balance become 700 and 500 after a transfer of 300.
    sim.addUserRoute(QStringLiteral("POST"), QStringLiteral("user/transfer"), [](PanelContext& ctx, PanelUser& user) {
        PanelValidator v(ctx);
        v.field(QStringLiteral("transfer_amount"))
            .required(QStringLiteral("划转金额不能为空"))
            .integer(QStringLiteral("划转金额参数有误"))
            .minValue(1, QStringLiteral("划转金额参数有误"));
        if (auto bad = v.failure()) return *bad;
        // The dereference relies on the required rule above having turned away a missing amount.
        const qint64 amount = ctx.input(QStringLiteral("transfer_amount"))->toLongLong();
        // The whole commission balance may be moved. The test stands before both changes, so a
        // refusal leaves the balances as they were.
        if (amount > user.commissionBalance) return ctx.fail(QStringLiteral("推广佣金余额不足"));
        user.commissionBalance -= amount;
        user.balance += amount;
        return ctx.ok(true);
    });

    // Checks the request and opens a ticket for it; the handler itself does not deduct anything
    // from commissionBalance.
    sim.addUserRoute(
        QStringLiteral("POST"), QStringLiteral("user/ticket/withdraw"), [](PanelContext& ctx, PanelUser& user) {
            PanelValidator v(ctx);
            v.field(QStringLiteral("withdraw_method")).required(QStringLiteral("提现方式不能为空"));
            v.field(QStringLiteral("withdraw_account")).required(QStringLiteral("提现账号不能为空"));
            if (auto bad = v.failure()) return *bad;
            const PanelSettings& s = ctx.state().settings;
            if (s.withdrawClose)
                return ctx.fail(ctx.xboard() ? QStringLiteral("Unsupported withdraw")
                                             : QStringLiteral("user.ticket.withdraw.not_support_withdraw"));
            const QString method = *ctx.input(QStringLiteral("withdraw_method"));
            // The name must match a configured method exactly, as "user/comm/config" lists them.
            if (!s.withdrawMethods.contains(method)) return ctx.fail(QStringLiteral("不支持的提现方式"), 422);
            // The limit is in whole yuan and the balance in fen: a limit of 100 needs 10000 fen,
            // and 9999 is refused. The message shows the limit in yuan.
            if (user.commissionBalance < s.commissionWithdrawLimit * 100)
                return ctx.fail(QStringLiteral("当前系统要求的最少提现佣金为：¥%1CNY").arg(s.commissionWithdrawLimit),
                                422);
            // Only XBoard makes the user wait until no ticket of theirs has status 0.
            if (ctx.xboard()) {
                for (const PanelTicket& t : ctx.state().tickets) {
                    if (t.userId == user.id && t.status == 0) return ctx.fail(QStringLiteral("存在未关闭的工单"));
                }
            }
            // Both values go into one arg call, which fills the places in a single pass. With
            // chained calls, a "%2" typed into the method would be replaced by the account.
            openTicket(ctx.simulator(), user, QStringLiteral("[提现申请] 本工单由系统发出"),
                       QStringLiteral("提现方式：%1\r\n提现账号：%2")
                           .arg(method, *ctx.input(QStringLiteral("withdraw_account"))),
                       2);
            return ctx.ok(true);
        });
}

}  // namespace testbed
