/*
 * Drives a purchase from choosing a period and coupon to the payment step. The chosen period sets
 * the price, a checked coupon lowers it, and the amount texts are computed from those two on
 * demand, so a change signal is enough to refresh them. Submitting cancels pending orders, saves
 * the new one, fetches its payment details and then hands over to the payment step. Both flows are
 * coroutines that outlive a tap, so they check after waiting that the state still exists, and
 * before showing an outcome that the sheet is open.
 */
#include "screens/dash/purchase/buy_sheet.h"

#include "components/order_flow.h"
#include "panel/commerce.h"
#include "panel/orders.h"
#include "platform/app_logger.h"
#include "services/detached_task.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

// U+2212 and a space: what a deduction's amount is preceded by.
QString minus(qint64 fen) { return QStringLiteral("\u2212 ") + plan_card::formatPriceCny(fen); }

// The buy sheet's lines of the payment step: what was taken off, then the order total.
std::vector<CostRow> buyCostRows(const OrderRecord& detail, qint64 orderTotal) {
    std::vector<CostRow> rows;
    // Pointers let the loop read the record's optional amounts in place, in the order the rows
    // appear.
    const std::pair<const std::optional<qint64>*, const char*> deductions[] = {
        {&detail.balanceAmount, "purchase.balance_deduct"},
        {&detail.surplusAmount, "purchase.plan_balance_deduct"},
        {&detail.refundAmount, "purchase.refund_amount"},
    };
    for (const auto& [amount, key] : deductions) {
        // A missing amount counts as 0 and gets no row: with a balance of 500, no surplus and a
        // refund of 0, the result is one deduction row and the order total.
        if (amount->value_or(0) > 0) rows.push_back({QString::fromLatin1(key), minus(**amount), true, false});
    }
    rows.push_back({QStringLiteral("purchase.order_amount"), plan_card::formatPriceCny(orderTotal), false, false});
    return rows;
}

}  // namespace

// ---- period chips ----

int PeriodChipList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_offers.size());
}

QVariant PeriodChipList::data(const QModelIndex& index, int role) const {
    // A valid index has a row of at least 0, which the conversion to size_t below relies on.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const plan_card::Offer& o = m_offers[size_t(index.row())];
    switch (role) {
    case LabelKeyRole: return o.labelKey;
    case PeriodKeyRole: return o.periodKey;
    case PriceTextRole: return plan_card::formatPriceCny(o.priceFen);
    case SelectedRole: return o.periodKey == m_selected;
    default: return {};
    }
}

QHash<int, QByteArray> PeriodChipList::roleNames() const {
    return {{LabelKeyRole, "labelKey"},
            {PeriodKeyRole, "periodKey"},
            {PriceTextRole, "priceText"},
            {SelectedRole, "selected"}};
}

// Offers and selection are replaced inside one model reset, so views never read new chips with the
// old selection.
void PeriodChipList::reset(std::vector<plan_card::Offer> offers, const QString& selectedKey) {
    beginResetModel();
    m_offers = std::move(offers);
    m_selected = selectedKey;
    endResetModel();
}

void PeriodChipList::select(const QString& selectedKey) {
    m_selected = selectedKey;
    // The selected role is announced for the whole range, since one chip loses the mark as another
    // gains it. An empty list has no last row to name, hence the check.
    if (!m_offers.empty()) emit dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
}

// ---- the sheet ----

BuySheetState::BuySheetState(PlanData plan, qint64 priceFen, QString periodKey, bool showResetPrice, QObject* parent)
    : QObject(parent),
      m_plan(std::move(plan)),
      m_resetMode(showResetPrice),
      m_periodKey(std::move(periodKey)),
      m_periodFen(priceFen),
      m_periods(new PeriodChipList(this)),
      m_payment(new OrderPaymentStep(buyCostRows, this)) {
    // The opener's period stands as given, whether or not it is one of the chips.
    m_periods->reset(availablePeriods(m_plan, m_resetMode), m_periodKey);
}

std::vector<plan_card::Offer> BuySheetState::availablePeriods(const PlanData& plan, bool resetMode) {
    std::vector<plan_card::Offer> out;
    // Adds a period when its price is present and at least 1 fen: prices of none, 0 and 990 yield
    // one offer, the 990 one.
    auto offer = [&](const char* labelKey, const char* periodKey, const std::optional<qint64>& price) {
        if (price && *price >= 1)
            out.push_back({QString::fromLatin1(labelKey), QString::fromLatin1(periodKey), *price});
    };
    if (resetMode) {
        offer("purchase.reset_traffic", "reset_price", plan.resetPrice);
        return out;
    }
    // Each table entry carries a pointer to the plan's price field for that period, so the table
    // alone decides which periods are considered and in what order.
    for (const plan_card::Period& p : plan_card::periods()) offer(p.labelKey, p.periodKey, plan.*(p.price));
    return out;
}

void BuySheetState::attach(Sheet* sheet) {
    m_sheet = sheet;
    m_payment->attach(sheet);
}

bool BuySheetState::shown() const { return m_sheet && m_sheet->isOpen(); }

qint64 BuySheetState::discountFen() const { return m_coupon ? m_coupon->discountAmount(m_periodFen) : 0; }

// For a period of 1000 fen, a coupon total of 700 stays 700, one of -200 becomes 0 and one of 1200
// becomes 1000. Without a coupon the period's price stands.
qint64 BuySheetState::finalFen() const {
    // Never below 0 and never above the period's price, whatever the coupon says.
    return std::max<qint64>(0, std::min(m_periodFen, m_coupon ? m_coupon->totalAfter(m_periodFen) : m_periodFen));
}

QString BuySheetState::planAmountText() const { return plan_card::formatPriceCny(m_periodFen); }
QString BuySheetState::discountText() const { return minus(discountFen()); }
QString BuySheetState::totalText() const { return plan_card::formatPriceCny(finalFen()); }

void BuySheetState::setCouponText(const QString& text) {
    if (text == m_couponText) return;
    // Compared trimmed, as the check and the order send it: a space added at the end keeps the
    // discount, another letter drops it.
    const bool codeChanged = text.trimmed() != m_couponText.trimmed();
    m_couponText = text;
    emit couponTextChanged();
    // An applied discount belongs to the code that was checked: once the code is edited the
    // total goes back to the full price, so it always matches what an order would send.
    if (codeChanged && m_coupon) {
        m_coupon.reset();
        emit changed();
    }
}

// Takes key and price from the offer itself, so the two always match. A key that is not among the
// offers changes nothing.
void BuySheetState::selectPeriod(const QString& periodKey) {
    for (const plan_card::Offer& o : m_periods->offers()) {
        if (o.periodKey != periodKey) continue;
        m_periodKey = o.periodKey;
        m_periodFen = o.priceFen;
        // A coupon without a period limit fits every period. One whose limit lacks the new period
        // is dropped and the message set, so the total returns to the full price; the typed code
        // stays in the field.
        if (m_coupon && m_coupon->limitPeriod && !m_coupon->limitPeriod->contains(m_periodKey)) {
            m_coupon.reset();
            m_couponError = i18n::tr(QStringLiteral("purchase.coupon_cleared"));
        }
        m_periods->select(m_periodKey);
        emit changed();
        return;
    }
}

void BuySheetState::validateCoupon() {
    detached_task::start(validateCouponFlow(), QStringLiteral("[BuySheet] coupon check"));
}

QCoro::Task<void> BuySheetState::validateCouponFlow() {
    const QString code = m_couponText.trimmed();
    if (code.isEmpty()) co_return;
    QPointer<BuySheetState> self(this);
    // With check 1 still waiting when check 2 starts, the counter is 2; the answer to check 1 then
    // fails the comparison and leaves the validating flag to check 2.
    const quint64 check = ++m_couponCheck;
    m_couponValidating = true;
    m_couponError.reset();
    // The earlier coupon goes before the request is sent, so an order submitted while the check
    // runs carries no code.
    m_coupon.reset();
    emit changed();

    const qint64 planId = m_plan.id;
    // A newer check, a closed sheet or an edited field makes this answer stale.
    auto current = [&] { return self && self->shown() && self->m_couponCheck == check; };
    try {
        const std::optional<CouponData> coupon = co_await panel::commerce::checkCoupon(code, planId);
        if (!current()) co_return;
        m_couponValidating = false;
        // If the field was edited during the wait, the indicator still ends but the coupon is not
        // applied, because it belongs to the code that was sent.
        if (coupon && m_couponText.trimmed() == code) {
            // The period is compared as it stands now, since another chip may have been selected
            // while the check ran.
            if (coupon->limitPeriod && !coupon->limitPeriod->contains(m_periodKey))
                m_couponError = i18n::tr(QStringLiteral("purchase.coupon_not_applicable"));
            else m_coupon = coupon;
        }
        emit changed();
    } catch (const std::exception& e) {
        if (!current()) co_return;
        m_couponValidating = false;
        m_couponError = request::extractErrorMessage(e, i18n::tr(QStringLiteral("purchase.coupon_invalid")));
        emit changed();
    }
}

void BuySheetState::submitOrder() { detached_task::start(submitOrderFlow(), QStringLiteral("[BuySheet] order flow")); }

QCoro::Task<void> BuySheetState::submitOrderFlow() {
    // The flag is set before the first wait, so a second tap returns here instead of cancelling
    // the order the first one is making. Past step 0 an order already exists.
    if (m_submitting || m_step != 0) co_return;
    QPointer<BuySheetState> self(this);
    m_submitting = true;
    emit changed();

    // A dismissed sheet does not stop the requests (an order may still be made, and stays
    // pending); only its outcome is no longer stored or shown.
    co_await panel::orders::cancelPending();
    if (!self) co_return;

    // Read after the cancelling has finished, so a period or coupon changed during that wait goes
    // into the order.
    const qint64 planId = m_plan.id;
    const QString period = m_periodKey;
    // The code is sent only while its coupon is applied. Editing the code drops the coupon, so the
    // trimmed text here is still the one that was checked; typed but unchecked text is left out.
    const std::optional<QString> couponCode = m_coupon ? std::optional<QString>(m_couponText.trimmed()) : std::nullopt;
    try {
        const std::optional<QString> tradeNo = co_await panel::orders::savePlan(planId, period, couponCode);
        if (!self) co_return;
        const QPointer<QObject> guard(this);
        std::optional<order_flow::PaymentStep> step = co_await order_flow::preparePayment(guard, tradeNo);
        if (!step) co_return;
        app_logger::appLogger().info(QStringLiteral("[BuySheet] Fetched payment methods: ") +
                                     order_flow::describeMethods(step->methods));
        if (!shown()) co_return;
        // The payment step is filled before the step number changes, so a view switching on the
        // signal finds the order and its methods in place.
        m_payment->enter(tradeNo.value_or(QString()), step->detail, std::move(step->methods));
        m_submitting = false;
        m_step = 1;
        emit changed();
    } catch (const std::exception& e) {
        if (!self || !self->shown()) co_return;
        // The step stays 0 here, so the order can be submitted again.
        m_submitting = false;
        emit changed();
        AppToast::error(this, request::extractErrorMessage(e, i18n::tr(QStringLiteral("purchase.order_failed"))));
        app_logger::appLogger().error(QStringLiteral("[BuySheet] order creation failed: ") +
                                      app_logger::redact(QString::fromUtf8(e.what())));
    }
}
