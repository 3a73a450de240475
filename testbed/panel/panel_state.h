#pragma once
// What the simulated panel keeps: its admin settings, accounts, plans and nodes. Plain data
// seeded per flavour when a simulator is made; a test changes any of it before (or between)
// calls, and route groups read it. A group that needs state of its own adds a member here
// and fills it in seedState (or in its register function).
#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace testbed {

enum class PanelFlavour { V2Board, XBoard, XiaoV2Board };

std::optional<PanelFlavour> flavourFromName(const QString& name);
QString flavourName(PanelFlavour flavour);
// XiaoV2Board is a V2Board fork: it answers in V2Board's shapes (plus paths of its own).
inline bool isXBoard(PanelFlavour flavour) { return flavour == PanelFlavour::XBoard; }

// The admin's settings that shape replies (not the public guest/comm/config map).
struct PanelSettings {
    QString subscribeUrl;          // "subscribe_url": comma list; empty: the panel's own address
    bool showInfoToServer = true;  // "show_info_to_server_enable": notice pseudo-nodes
    int passwordLimitCount = 5;    // wrong passwords per e-mail before sign-in is refused; 0: off
    int passwordLimitMinutes = 60;
    int resetCodeLimitCount = 3;  // wrong reset codes per e-mail (XBoard) before 429; 0: off
    int resetCodeLimitMinutes = 5;
    // XBoard's "ticket_must_wait_reply": a user may not answer their own last message. V2Board
    // always refuses that.
    bool ticketMustWaitReply = false;
    int registerLimitCount = 0;  // registrations per address before refusal; 0: off (the default)
    int registerLimitMinutes = 60;
    bool stopRegister = false;     // "stop_register": registration closed
    bool emailGmailLimit = false;  // "email_gmail_limit_enable": no "." or "+" aliases of Gmail
    // Commission: "withdraw_methods", "withdraw_close", "commission_withdraw_limit" (yuan),
    // "invite_gen_limit" (unused codes a user may hold) and the default "invite_commission" (%).
    QStringList withdrawMethods{QStringLiteral("支付宝"), QStringLiteral("USDT"), QStringLiteral("Paypal")};
    bool withdrawClose = false;
    qint64 commissionWithdrawLimit = 100;
    int inviteGenLimit = 5;
    int inviteCommission = 10;
    // The XiaoV2Board fork's deposit bonus: a top-up of at least `first` fen earns `second` fen
    // more; the largest threshold reached counts.
    QList<QPair<qint64, qint64>> depositBonus;
};

struct PanelUser {
    int id = 0;
    QString email;
    QString password;
    // The credential the panel issued at seeding, without "Bearer ": a JWT on the V2Board
    // family, a 48-character token on XBoard (sent as "Bearer <token>"). Always valid.
    QString authToken;
    QStringList sessions;       // credentials issued by sign-ins since; each one valid
    QStringList endedSessions;  // credentials that counted once and no longer do
    QString subscribeToken;     // 32 hex: "token" of user/getSubscribe, credential of client/*
    QString uuid;
    int planId = 0;  // 0: no plan
    int groupId = 1;
    qint64 u = 0;
    qint64 d = 0;
    qint64 transferEnable = 0;        // bytes
    std::optional<qint64> expiredAt;  // Unix seconds; nothing: never
    std::optional<int> resetDay;      // days to the next traffic reset; nothing: no reset
    bool banned = false;
    bool isAdmin = false;
    std::optional<bool> remindExpire = true;
    std::optional<bool> remindTraffic = true;
    bool autoRenewal = false;      // the XiaoV2Board fork's column
    qint64 balance = 0;            // fen
    qint64 commissionBalance = 0;  // fen
    std::optional<int> discount;
    std::optional<int> commissionRate;
    std::optional<qint64> telegramId;
    std::optional<int> deviceLimit;
    std::optional<int> speedLimit;
    qint64 createdAt = 0;
    std::optional<qint64> lastLoginAt;
    std::optional<int> inviteUserId;  // who invited the account

    // Banned, no traffic or past expiry: no nodes, and no subscription.
    bool available(qint64 now) const;
    bool holds(const QString& credential) const;
    // Every credential the user holds stops counting at once, as when the session runs out,
    // the user signs out elsewhere or the password changes on the web: each user call then
    // gets the guard's 403.
    void endSessions();
};

// Price periods; a plan's prices are kept in fen and rendered per flavour.
enum class PricePeriod { month, quarter, halfYear, year, twoYear, threeYear, onetime, reset, count };
const char* legacyPeriodKey(PricePeriod p);  // "month_price" ... "reset_price"
const char* periodKey(PricePeriod p);        // "monthly" ... "reset_traffic"

struct PanelPlan {
    int id = 0;
    int groupId = 1;
    qint64 transferEnable = 0;  // GB
    QString name;
    std::optional<int> speedLimit;
    std::optional<int> deviceLimit;
    bool show = true;
    bool sell = true;
    bool renew = true;
    std::optional<int> sort;
    QString content;
    std::array<std::optional<qint64>, size_t(PricePeriod::count)> prices{};  // fen
    std::optional<int> resetTrafficMethod;
    std::optional<int> capacityLimit;
    std::optional<QStringList> tags;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    std::optional<qint64>& price(PricePeriod p) { return prices[size_t(p)]; }
    const std::optional<qint64>& price(PricePeriod p) const { return prices[size_t(p)]; }
};

// One node as the panel stores it. The row is in the flavour's own layout and column order:
// V2Board's per-type table columns, or XBoard's single table with "protocol_settings".
struct PanelServer {
    QString type;  // "vmess", "vless", "trojan", "shadowsocks", "hysteria", "tuic", "anytls", ...
    nlohmann::ordered_json row;
    std::optional<qint64> lastCheckAt;  // last heartbeat; within 300 s the node counts as online
};

// One message of a support ticket; the ticket's owner or a staff account wrote it.
struct PanelTicketMessage {
    int id = 0;
    int userId = 0;
    QString message;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
};

struct PanelTicket {
    int id = 0;
    int userId = 0;
    QString subject;
    int level = 0;        // 0, 1 or 2
    int status = 0;       // 0 open, 1 closed
    int replyStatus = 0;  // who wrote last, in the flavour's own reading (see routes_support.cpp)
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    std::vector<PanelTicketMessage> messages;
};

// One row of the daily traffic statistics: a user's traffic of one day at one server rate.
struct PanelTrafficRecord {
    int userId = 0;
    qint64 u = 0;  // bytes
    qint64 d = 0;
    qint64 recordAt = 0;  // Unix seconds, the start of the day
    QString serverRate;   // a decimal column, sent as text: "1.00"
};

// One notice as the admin saved it. "tags" is what the admin posted (a list or null).
struct PanelNotice {
    int id = 0;
    std::optional<int> sort;  // XBoard's order column
    QString title;
    QString content;
    bool show = true;
    std::optional<QString> imgUrl;
    nlohmann::ordered_json tags;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
};

// One order. Amounts in fen; "period" is the legacy key ("month_price" ... "reset_price").
struct PanelOrder {
    int id = 0;
    int userId = 0;
    std::optional<int> inviteUserId;
    int planId = 0;
    std::optional<int> couponId;
    std::optional<int> paymentId;
    int type = 1;  // 1 new, 2 renew, 3 upgrade, 4 traffic reset
    QString period;
    QString tradeNo;  // 25 digits: text everywhere, it exceeds 64-bit integers
    std::optional<QString> callbackNo;
    qint64 totalAmount = 0;
    std::optional<qint64> handlingAmount;
    std::optional<qint64> discountAmount;
    std::optional<qint64> surplusAmount;
    std::optional<qint64> refundAmount;
    std::optional<qint64> balanceAmount;
    int status = 0;  // 0 pending, 1 processing, 2 cancelled, 3 completed, 4 offset
    int commissionStatus = 0;
    qint64 commissionBalance = 0;
    std::optional<qint64> actualCommissionBalance;
    std::optional<qint64> paidAt;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    // The fork's deposit order (plan 0, period "deposit"): the bonus it earns and what the
    // balance receives once it is paid.
    std::optional<qint64> bounus;
    std::optional<qint64> getAmount;
};

struct PanelCoupon {
    int id = 0;
    QString code;
    QString name;
    int type = 1;  // 1 a fixed amount in fen, 2 a percentage
    qint64 value = 0;
    bool show = true;
    std::optional<int> limitUse;
    std::optional<int> limitUseWithUser;
    std::optional<QStringList> limitPlanIds;
    std::optional<QStringList> limitPeriod;  // legacy period keys
    qint64 startedAt = 0;
    qint64 endedAt = 0;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
};

struct PanelPayment {
    int id = 0;
    QString name;
    QString payment;  // gateway code, e.g. "AlipayF2F"
    std::optional<QString> icon;
    std::optional<qint64> handlingFeeFixed;     // fen
    std::optional<QString> handlingFeePercent;  // a decimal column: "1.50"
    bool enable = true;
    int sort = 0;
    bool qrCode = false;  // the gateway answers with a QR payload (type 0) instead of a redirect (type 1)
};

// One invite code of a user (the code itself is also a key of PanelState::inviteCodes).
struct PanelInviteCode {
    int id = 0;
    int userId = 0;
    QString code;
    int status = 0;  // 0 unused
    int pv = 0;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
};

// Commission earned from an invitee's order.
struct PanelCommissionLog {
    int id = 0;
    int inviteUserId = 0;  // who earned it
    QString tradeNo;
    qint64 orderAmount = 0;  // fen
    qint64 getAmount = 0;    // fen
    qint64 createdAt = 0;
};

// A gift card. The fork's cards have a `type` (1 balance fen, 2 days, 3 GB, 4 reset, 5 plan
// days) and a `value`; XBoard's carry their template's `rewards`.
struct PanelGiftCard {
    QString code;
    int type = 1;
    qint64 value = 0;
    std::optional<int> planId;
    nlohmann::ordered_json rewards = nlohmann::ordered_json::object();
    std::optional<qint64> startedAt;
    std::optional<qint64> endedAt;
    std::optional<int> limitUse;  // redemptions in all; nothing: no limit
    QList<int> usedBy;            // ids of the users who redeemed it
};

// The demo account every simulator is seeded with.
inline constexpr const char* kDemoEmail = "demo@tovra.test";
inline constexpr const char* kDemoPassword = "demo123456";

struct PanelState {
    PanelSettings settings;
    nlohmann::ordered_json guestConfig;  // "data" of guest/comm/config, as the admin saved it
    std::vector<PanelPlan> plans;
    std::vector<PanelUser> users;
    std::vector<PanelServer> servers;    // every node, shown or not, in any order
    nlohmann::ordered_json appVersion;   // "data" of client/app/getVersion
    QHash<QString, QString> emailCodes;  // e-mail (lower case) -> last code sent
    // When each code went out (Unix seconds): a code counts for 300 s, a new one may be asked
    // for after 60 s. A code put into emailCodes by a test without a time never runs out.
    QHash<QString, qint64> emailCodeSentAt;
    QHash<QString, int> inviteCodes;                   // invite code -> id of the user it belongs to
    QHash<QString, QPair<int, qint64>> registrations;  // per address: count and start of the window
    // Failed attempts per e-mail: count and the time of the first in the window.
    QHash<QString, QPair<int, qint64>> passwordErrors;
    QHash<QString, QPair<int, qint64>> resetCodeErrors;
    QHash<QString, QStringList> txtRecords;               // domain -> TXT record texts (unquoted)
    QHash<QString, QPair<QByteArray, QByteArray>> files;  // path -> (body, content type)
    // The subscription download: Base64 of the link lines (as the panels send it), or the
    // lines as they are, for bodies other panels serve.
    bool subscriptionPlain = false;
    // Replaces the link lines the panel would build from its nodes, when set.
    std::optional<QByteArray> subscriptionLinks;
    std::vector<PanelTicket> tickets;  // every user's, in creation order
    int lastTicketMessageId = 0;
    std::vector<PanelTrafficRecord> trafficLog;  // every user's, any order
    std::vector<PanelNotice> notices;            // every notice, shown or not, any order
    std::vector<PanelOrder> orders;
    std::vector<PanelCoupon> coupons;
    std::vector<PanelPayment> payments;
    std::vector<PanelInviteCode> inviteCodeRows;  // the codes of inviteCodes with their columns
    std::vector<PanelCommissionLog> commissionLogs;
    std::vector<PanelGiftCard> giftCards;

    // The panel's clock in Unix seconds: the system's unless a test set its own.
    std::function<qint64()> clock;
    qint64 now() const;
    // The panel's own time zone (its app "timezone"; both families ship Asia/Shanghai, UTC+8
    // all year, whatever the machine's): its days start there, the traffic log's among them.
    QTimeZone timeZone = QTimeZone(8 * 3600);
    QDate today() const;
    // The start of one of the panel's days, in Unix seconds: what its daily records carry.
    qint64 dayStart(const QDate& day) const;

    PanelUser* userByCredential(const QString& credential);
    // XBoard matches e-mail addresses case-insensitively; V2Board exactly.
    PanelUser* userByEmail(const QString& email, Qt::CaseSensitivity cs = Qt::CaseInsensitive);
    PanelUser* userBySubscribeToken(const QString& token);
    PanelUser* userById(int id);
    PanelPlan* plan(int id);
    const PanelPlan* plan(int id) const;
    int nextUserId() const;
    PanelOrder* order(const QString& tradeNo);
    PanelCoupon* coupon(const QString& code);
    PanelPayment* payment(int id);
    // What the payment gateway's callback does: the order is paid and opened (the plan, its
    // period and traffic handed to the user, a reset traffic reset). False when no pending
    // order has that trade number.
    bool markOrderPaid(const QString& tradeNo);
};

// States of a user's subscription that tests, screenshots and the run command put the demo
// account into. `active` is 20 of 100 GB used with 30 days left; the others change one thing.
enum class SubscriptionState {
    active,
    noPlan,    // no plan, no quota, no expiry
    expired,   // the plan ended yesterday
    usedUp,    // every byte of the quota used; the plan's reset price offers a reset
    resetDay,  // active, with the traffic reset 12 days ahead
    cheap,     // ends in 12 hours, 96 % used; renewal prices month 30, quarter 30, year 25 yuan; reset 0.01
    free,      // ends in 12 hours, 96 % used; every price of the plan 0 or absent
};

std::optional<SubscriptionState> subscriptionStateFromName(const QString& name);
QString subscriptionStateName(SubscriptionState which);
// Puts the user, and for the price states its plan, into the state; times count from `now`
// (Unix seconds).
void applySubscriptionState(PanelState& state, PanelUser& user, SubscriptionState which, qint64 now);

// The seeded panel of each flavour: the demo account, a plan and a traffic pack, coupons and
// payment methods, one node of each type the flavour has, and the public settings.
PanelState seedState(PanelFlavour flavour);

// Link lines in the forms other subscription services write, for `subscriptionLinks`: Base64
// user information whose padding is percent-escaped, names written by a form encoder ("+" for
// a space), a trojan server name given only as "peer", fingerprints and ALPN lists,
// "allowInsecure" and "insecure", port hopping in "mport", the HTTP-upgrade transport,
// networks the core has no transport for (xhttp, kcp), and protocols the client does not build
// (tuic, hysteria, socks, http). Every credential is the user's uuid.
QByteArray foreignSubscriptionLinks(const PanelUser& user);

// Fresh credentials in each flavour's form.
QString newSessionToken(PanelFlavour flavour, int userId);
QString randomHex(int bytes);

}  // namespace testbed
