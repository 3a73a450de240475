/*
 * Loads the plans on sale, sorts them into recurring plans and traffic packs, and opens the buy
 * sheet for a chosen card. PurchasePageState keeps the full list from the panel, while
 * PlanCardList holds a copy of the part to be shown and serves it to QML. A finished load and a
 * filter change both refill the cards through showCards(). The load runs as a coroutine that may
 * outlive the page, so it checks a QPointer before it touches the page again.
 */
#include "screens/dash/purchase/purchase_page.h"

#include "components/plan_card.h"
#include "panel/commerce.h"
#include "platform/app_logger.h"
#include "screens/dash/purchase/buy_sheet.h"
#include "services/detached_task.h"
#include "services/i18n.h"
#include "services/request.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <QPointer>
#include <QUrlQuery>

#include <stdexcept>

namespace {
const app_logger::LogArea kLog("PurchasePage");
}  // namespace

namespace purchase_page {

void showBuySheet(QObject* context, const PlanData& plan, int priceFen, const QString& periodKey, bool showResetPrice) {
    if (!context) return;
    auto* state = new BuySheetState(plan, priceFen, periodKey, showResetPrice);
    SheetPresenter& presenter = SheetPresenter::instance();
    // The sheet is in the presenter's list as soon as present() returns; nothing waits for it.
    auto closed = presenter.present(Sheet::Buy, state);
    Q_UNUSED(closed);
    // The sheet is recognised by the identity of its state object, so the state gets attached to
    // its own sheet even when others are in the list.
    for (Sheet* sheet : presenter.sheets()) {
        if (sheet->state() == state) state->attach(sheet);
    }
}

// Only the presence of a price counts, not its amount. A plan without any price at all therefore
// counts as a traffic pack too.
bool isTrafficPack(const PlanData& plan) {
    return !plan.monthPrice && !plan.quarterPrice && !plan.halfYearPrice && !plan.yearPrice && !plan.twoYearPrice &&
           !plan.threeYearPrice;
}

}  // namespace purchase_page

// ---- cards ----

PlanCardList::PlanCardList(QObject* parent) : QAbstractListModel(parent) {
    // The buttons' texts are in the current language.
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, [this] {
        // An empty list has no first or last index to report, hence the check.
        if (!m_plans.empty()) emit dataChanged(index(0), index(rowCount() - 1), {ButtonTextRole});
    });
}

int PlanCardList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_plans.size());
}

QVariant PlanCardList::data(const QModelIndex& index, int role) const {
    // A view may still ask for a row that a reset has just removed; it gets an empty value instead
    // of a read past the end.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const PlanData& p = m_plans[size_t(index.row())];
    switch (role) {
    case NameRole: return p.name;
    case QuotaTextRole: return QString::number(p.transferEnable) + QStringLiteral(" GB");
    case ContentRole: return p.content;
    case FreeRole: return plan_card::cardPrice(p).free();
    // buy() uses the same cardPrice(), so the price on the button and the one the sheet opens with
    // agree.
    case ButtonTextRole: return plan_card::cardPrice(p).buttonText();
    default: return {};
    }
}

QHash<int, QByteArray> PlanCardList::roleNames() const {
    return {{NameRole, "name"},
            {QuotaTextRole, "quotaText"},
            {ContentRole, "description"},
            {FreeRole, "free"},
            {ButtonTextRole, "buttonText"}};
}

// Takes its own copy of the plans, so filtering the cards never shortens the page's full list. The
// swap has to happen between the begin and end calls, which tell attached views to drop the old
// rows.
void PlanCardList::reset(std::vector<PlanData> plans) {
    beginResetModel();
    m_plans = std::move(plans);
    endResetModel();
}

// ---- the page ----

PurchasePageState::PurchasePageState(QObject* parent)
    : PageLoadState([this] { fetchPlans(); }, parent), m_cards(new PlanCardList(this)) {
    // m_cards must exist by now, because the load ends in showCards(), which writes to it.
    fetchPlans();
}

void PurchasePageState::setFilter(int filter) {
    // QML can write any int here; values other than the two known filters are ignored.
    if (filter != 0 && filter != 1) return;
    if (filter == m_filter) return;
    m_filter = filter;
    showCards();
    emit changed();
}

std::vector<PlanData> PurchasePageState::trafficPlans() const {
    std::vector<PlanData> out;
    for (const PlanData& p : m_plans)
        if (purchase_page::isTrafficPack(p)) out.push_back(p);
    return out;
}

std::vector<PlanData> PurchasePageState::periodicPlans() const {
    std::vector<PlanData> out;
    for (const PlanData& p : m_plans)
        if (!purchase_page::isTrafficPack(p)) out.push_back(p);
    return out;
}

bool PurchasePageState::hasBothTypes() const {
    bool traffic = false, periodic = false;
    // The conditional picks which flag to set. With packs only, `traffic` becomes true and
    // `periodic` stays false, so the result is false, as it is for an empty list.
    for (const PlanData& p : m_plans) (purchase_page::isTrafficPack(p) ? traffic : periodic) = true;
    return traffic && periodic;
}

void PurchasePageState::showCards() {
    // With a single kind the filter is ignored: a filter of 1 left over from an earlier load would
    // otherwise show an empty list when only recurring plans remain.
    if (!hasBothTypes()) m_cards->reset(m_plans);
    else m_cards->reset(m_filter == 0 ? periodicPlans() : trafficPlans());
}

void PurchasePageState::fetchPlans() {
    detached_task::start(fetchPlansFlow(), kLog.tagged(QStringLiteral("plan load")));
}

QCoro::Task<void> PurchasePageState::fetchPlansFlow() {
    QPointer<PurchasePageState> self(this);
    if (m_plans.empty()) {
        // Plans already on screen stay there during a refresh, without a spinner.
        beginLoad();
        emit changed();
    }
    try {
        std::vector<PlanData> plans = co_await panel::commerce::plans();
        if (!self) co_return;
        // showCards() reads m_plans, so the new list must be stored first.
        m_plans = std::move(plans);
        endLoadAndForgetFailure();
        showCards();
        emit changed();
        refresher()->finished(true);
    } catch (const std::exception& e) {
        if (!self) co_return;
        // m_plans and the cards are left alone here, so a failed refresh keeps the earlier plans.
        failLoad(request::extractErrorMessage(e, i18n::tr(QStringLiteral("purchase.fetch_failed"))));
        emit changed();
        refresher()->finished(false);
    }
}

void PurchasePageState::buy(int row) {
    if (row < 0 || row >= m_cards->rowCount()) return;
    // The row counts within the shown cards, not within m_plans. With plans A (monthly), B (pack)
    // and C (monthly) and filter 1, row 0 is B, while m_plans[0] would be A.
    const PlanData& plan = m_cards->plans()[size_t(row)];
    const plan_card::CardPrice price = plan_card::cardPrice(plan);
    // A free card has no buy action.
    if (!price.chosen) return;
    purchase_page::showBuySheet(this, plan, static_cast<int>(price.chosen->priceFen), price.chosen->periodKey);
}
