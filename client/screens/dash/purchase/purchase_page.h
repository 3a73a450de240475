#pragma once
// The plan list (the dashboard's purchase tab) and the entry that opens the buy sheet, which
// the home screen's subscription card also calls for a renewal or a traffic reset.
#include "models/plan.h"
#include "screens/dash/page_load_state.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace purchase_page {

// Opens the buy sheet for `plan` with the period `periodKey` ("month_price", ..., "reset_price")
// and its price in fen chosen, and returns at once. With `showResetPrice` the sheet offers only
// the traffic reset; otherwise only the recurring and one-time periods. `context` is the caller's
// state object; nothing opens once it is gone.
void showBuySheet(QObject* context, const PlanData& plan, int priceFen, const QString& periodKey,
                  bool showResetPrice = false);

// A traffic pack has none of the six recurring prices (a recurring price of 0 is present).
bool isTrafficPack(const PlanData& plan);

}  // namespace purchase_page

// The cards the list shows now, one per plan.
class PlanCardList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the plan list")

public:
    enum Role { NameRole = Qt::UserRole + 1, QuotaTextRole, ContentRole, FreeRole, ButtonTextRole };
    explicit PlanCardList(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(std::vector<PlanData> plans);
    const std::vector<PlanData>& plans() const { return m_plans; }

private:
    std::vector<PlanData> m_plans;
};

class PurchasePageState : public PageLoadState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasBothTypes READ hasBothTypes NOTIFY hasBothTypesChanged)
    // 0: recurring plans, 1: traffic packs; only used while both kinds exist.
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(PlanCardList* cards READ cards CONSTANT)

public:
    // Starts the first load at once.
    explicit PurchasePageState(QObject* parent = nullptr);

    int filter() const { return m_filter; }
    void setFilter(int filter);
    bool empty() const { return m_plans.empty(); }
    PlanCardList* cards() const { return m_cards; }

    const std::vector<PlanData>& plans() const { return m_plans; }
    std::vector<PlanData> trafficPlans() const;
    std::vector<PlanData> periodicPlans() const;
    bool hasBothTypes() const;

    // Loads the plans; never fails (a failure becomes `error`, the plans stay).
    Q_INVOKABLE void fetchPlans();
    QCoro::Task<void> fetchPlansFlow();
    // A card's buy button: the buy sheet with the card's cheapest period.
    Q_INVOKABLE void buy(int row);

signals:
    void hasBothTypesChanged();
    void filterChanged();
    void emptyChanged();

private:
    void showCards();

    std::vector<PlanData> m_plans;
    int m_filter = 0;
    PlanCardList* m_cards;
};
