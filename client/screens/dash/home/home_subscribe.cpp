/*
 * Turns the connection's subscription into the texts, tones and offers of the home card, and
 * starts the refresh, purchase check, renewal and traffic reset. The static rules get the data and
 * the time as arguments; the getters feed them the current subscription and clock. Results are
 * worked out again on each read, and the home state's changed signal is what prompts the
 * properties to be compared anew. Renewal and reset apply their rules again on the tap before a
 * buy sheet opens.
 */
#include "screens/dash/home/home_subscribe.h"

#include "components/plan_card.h"
#include "connection/connection.h"
#include "models/traffic_utils.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/purchase/purchase_page.h"
#include "services/i18n.h"

#include <algorithm>
#include <cmath>

namespace {

QString textOf(const char* key, const QStringList& args = {}) { return i18n::tr(QString::fromLatin1(key), args); }

// Seconds from now to the expiry; negative once it has passed.
qint64 secondsLeft(const SubscribeData& subscribe, const QDateTime& now) {
    // Reads the expiry without a check, so callers must first rule out a subscription that has
    // none.
    return *subscribe.expiredAt - now.toSecsSinceEpoch();
}

}  // namespace

HomeSubscribeCard::HomeSubscribeCard(HomePageState* home)
    : QObject(home), m_home(home), m_connection(home->connection()) {
    connect(home, &HomePageState::changed, this, &HomeSubscribeCard::changed);
}

// The time-based getters and renew take their time from this one clock, so the badge, dates and
// offers are judged by the same source.
QDateTime HomeSubscribeCard::now() const { return app_clock::clock().now(); }

const std::optional<SubscribeData>& HomeSubscribeCard::subscribe() const { return m_connection.subscribe(); }

// ---- the rules ----

HomeSubscribeCard::CardState HomeSubscribeCard::stateOf(bool loading, bool hasError,
                                                        const std::optional<SubscribeData>& subscribe) {
    // The order sets the priority: loading hides an error, and an error hides a subscription that
    // is still held. A subscription without a plan id counts as no plan.
    if (loading) return LoadingState;
    if (hasError) return ErrorState;
    if (!subscribe || !subscribe->planId) return NoPlanState;
    return PlanState;
}

HomeSubscribeCard::Tone HomeSubscribeCard::usageToneOf(double share) {
    // Both limits are exclusive: exactly 0.9 is still orange and exactly 0.7 still primary.
    if (share > 0.9) return ErrorTone;
    if (share > 0.7) return OrangeTone;
    return PrimaryTone;
}

// Rounds to the nearest whole percent without clamping, so 1.2 gives 120. The tone uses the
// unrounded share: 0.904 reads 90 but already has the error tone.
int HomeSubscribeCard::percentOf(double share) { return int(std::lround(share * 100)); }

HomeSubscribeCard::Badge HomeSubscribeCard::badgeOf(const SubscribeData& subscribe, const QDateTime& now) {
    if (!subscribe.expiredAt) return {QStringLiteral("purchase.traffic_pack"), PrimaryTone};
    if (subscribe.isExpiredAt(now)) return {QStringLiteral("traffic.expired"), ErrorTone};
    return {QStringLiteral("home.active"), GreenTone};
}

std::pair<QString, QString> HomeSubscribeCard::compactDateOf(const SubscribeData& subscribe, const QDateTime& now) {
    if (!subscribe.expiredAt) return {QStringLiteral("home.unlimited"), QString()};
    const QString date = subscribe.expiredAtFormatted().value_or(QString());
    if (subscribe.isExpiredAt(now)) return {QStringLiteral("home.expired_date"), date};
    return {QStringLiteral("home.expire_date"), date};
}

HomeSubscribeCard::TabletExpiry HomeSubscribeCard::tabletExpiryOf(const SubscribeData& subscribe,
                                                                  const QDateTime& now) {
    TabletExpiry out;
    if (!subscribe.expiredAt) {
        out.key = QStringLiteral("home.unlimited");
        return out;
    }
    // The date is the calendar day in local time, while the day count below comes from elapsed
    // seconds. An expiry at 01:00 tomorrow, seen at 23:00, shows tomorrow's date with 0 days left.
    const QDate day = QDateTime::fromSecsSinceEpoch(*subscribe.expiredAt).toLocalTime().date();
    out.date = QStringLiteral("%1-%2-%3")
                   .arg(day.year())
                   .arg(day.month(), 2, 10, QLatin1Char('0'))
                   .arg(day.day(), 2, 10, QLatin1Char('0'));
    if (subscribe.isExpiredAt(now)) {
        out.key = QStringLiteral("home.expired_date");
        // The expired case leaves days unset, so hasDayCount is false and no count of zero is
        // offered as a real one.
        out.warning = true;
        out.dayTone = ErrorTone;
        return out;
    }
    out.key = QStringLiteral("home.expire_date");
    // Whole days with the remainder dropped: 172799 seconds, one short of two days, gives 1.
    const qint64 days = std::max<qint64>(0, secondsLeft(subscribe, now) / 86400);
    out.days = days;
    // Warning and error tone share one boundary, as days is whole: 7 days and 23 hours count as 7
    // and get both, 8 days turn orange without a warning, and 31 are primary.
    out.warning = days < 8;
    out.dayTone = days <= 7 ? ErrorTone : days <= 30 ? OrangeTone : PrimaryTone;
    return out;
}

std::optional<HomeSubscribeCard::Offer> HomeSubscribeCard::resetOfferOf(const SubscribeData& subscribe) {
    // The usage is a share of 1 despite its name, so 0.95 is the limit. An offer also implies that
    // the plan is present, which resetTraffic relies on.
    if (!subscribe.plan || subscribe.usagePercent() < 0.95) return std::nullopt;
    const auto& price = subscribe.plan->resetPrice;
    if (!price || *price <= 0) return std::nullopt;
    return Offer{QStringLiteral("reset_price"), *price};
}

bool HomeSubscribeCard::renewShownAt(const SubscribeData& subscribe, const QDateTime& now) {
    if (!subscribe.expiredAt || subscribe.isExpiredAt(now)) return false;
    if (!subscribe.plan || subscribe.plan->renew != 1) return false;
    // Whole hours are compared: 86399 seconds give 23 and show the offer, while exactly 86400 give
    // 24 and do not.
    return secondsLeft(subscribe, now) / 3600 <= 23;
}

std::optional<HomeSubscribeCard::Offer> HomeSubscribeCard::cheapestRenewalOf(const PlanData& plan) {
    // The same choice as the plan list's card makes for its buy button.
    const auto chosen = plan_card::cardPrice(plan).chosen;
    if (!chosen) return std::nullopt;
    return Offer{chosen->periodKey, chosen->priceFen};
}

qreal HomeSubscribeCard::ringSide(qreal width, qreal height) {
    // Sides of 100 and 300 give 75; a smaller side of 60 gives 45, raised to 60, and one of 200
    // gives 150, cut to 130.
    return std::clamp(0.75 * std::min(width, height), 60.0, 130.0);
}

// ---- what the card shows ----

HomeSubscribeCard::CardState HomeSubscribeCard::cardState() const {
    return stateOf(m_connection.loading(), m_connection.hasError(), subscribe());
}

QString HomeSubscribeCard::errorText() const { return m_connection.errorText(); }

QString HomeSubscribeCard::planName() const {
    const auto& s = subscribe();
    if (s && s->plan) return s->plan->name;
    return textOf("home.unknown_plan");
}

QString HomeSubscribeCard::trafficText() const {
    const auto& s = subscribe();
    if (!s) return {};
    return traffic_utils::formatTraffic(s->u + s->d) + QStringLiteral(" / ") +
           traffic_utils::formatTraffic(s->transferEnable);
}

qreal HomeSubscribeCard::share() const {
    const auto& s = subscribe();
    return s ? s->usagePercent() : 0.0;
}

QString HomeSubscribeCard::badgeText() const {
    const auto& s = subscribe();
    return s ? i18n::tr(badgeOf(*s, now()).key) : QString();
}

HomeSubscribeCard::Tone HomeSubscribeCard::badgeTone() const {
    const auto& s = subscribe();
    return s ? badgeOf(*s, now()).tone : PrimaryTone;
}

QString HomeSubscribeCard::dateText() const {
    const auto& s = subscribe();
    if (!s) return {};
    const auto [key, date] = compactDateOf(*s, now());
    // An empty date selects the translation without an argument, as for a subscription that never
    // expires.
    QString text = date.isEmpty() ? i18n::tr(key) : i18n::tr(key, {date});
    // The countdown is added whatever the expiry says, and a reset day of 0 still counts as
    // present.
    if (s->resetDay) text += QStringLiteral(" \u00b7 ") + resetLine();
    return text;
}

QString HomeSubscribeCard::resetLine() const {
    const auto& s = subscribe();
    if (!s || !s->resetDay) return {};
    return textOf("traffic.reset_in_days", {QString::number(*s->resetDay)});
}

bool HomeSubscribeCard::resetShown() const {
    const auto& s = subscribe();
    return s && resetOfferOf(*s).has_value();
}

bool HomeSubscribeCard::renewShown() const {
    const auto& s = subscribe();
    return s && renewShownAt(*s, now());
}

HomeSubscribeCard::TabletExpiry HomeSubscribeCard::tabletExpiry() const {
    const auto& s = subscribe();
    return s ? tabletExpiryOf(*s, now()) : TabletExpiry{};
}

QString HomeSubscribeCard::tabletDateText() const {
    const TabletExpiry e = tabletExpiry();
    // The key is empty only in the default value returned without a subscription, so the tablet's
    // line stays blank then.
    if (e.key.isEmpty()) return {};
    return e.date.isEmpty() ? i18n::tr(e.key) : i18n::tr(e.key, {e.date});
}

bool HomeSubscribeCard::checkingPurchase() const { return m_home->checkingPurchase(); }

bool HomeSubscribeCard::refreshSpinning() const { return m_connection.refreshSpinning(); }

// ---- intents ----

void HomeSubscribeCard::refresh() { connection_flow::detach(m_connection.fetchSubscribe(), "fetch subscribe"); }

void HomeSubscribeCard::buy() { emit m_home->buyRequested(); }

void HomeSubscribeCard::alreadyPurchased() {
    if (m_home->checkingPurchase()) return;
    connection_flow::detach(m_home->checkPurchase(), "purchase check");
}

void HomeSubscribeCard::renew() {
    const auto& s = subscribe();
    // The rule is checked again because time moves on after the button was drawn: a plan that has
    // expired since then opens no sheet.
    if (!s || !s->plan || !renewShownAt(*s, now())) return;
    const auto offer = cheapestRenewalOf(*s->plan);
    // renewShownAt does not look at prices, so a plan without a usable one is stopped here.
    if (!offer) return;
    purchase_page::showBuySheet(m_home, *s->plan, int(offer->priceFen), offer->periodKey);
}

void HomeSubscribeCard::resetTraffic() {
    const auto& s = subscribe();
    if (!s) return;
    const auto offer = resetOfferOf(*s);
    if (!offer) return;
    // The plan can be read without its own check, since resetOfferOf gives no offer when it is
    // missing.
    purchase_page::showBuySheet(m_home, *s->plan, int(offer->priceFen), offer->periodKey, true);
}
