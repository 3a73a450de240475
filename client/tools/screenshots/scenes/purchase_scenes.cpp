// The purchase tab and the buy sheet against an in-process panel simulator: the plan list
// with both kinds of plan, the buy sheet with a coupon applied, and the payment step with
// two payment methods.
#include "scene.h"
#include "scene_support.h"

#include "panel/panel_shapes.h"
#include "panel/panel_simulator.h"
#include "screens/dash/purchase/buy_sheet.h"
#include "screens/dash/purchase/purchase_page.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <QElapsedTimer>

#include <QCoro/QCoroTask>

#include <memory>

namespace {

using screenshots::Register;
using screenshots::Scene;

std::unique_ptr<testbed::PanelSimulator>& panel() {
    static std::unique_ptr<testbed::PanelSimulator> sim;
    return sim;
}

QObject& opener() {
    static QObject context;
    return context;
}

// A panel with the demo account signed in, as the client holds it after a sign-in.
void connectPanel() {
    auto& sim = panel();
    if (!sim) {
        sim = std::make_unique<testbed::PanelSimulator>(testbed::PanelFlavour::V2Board);
        sim->start();
    }
    screenshots::signInTo(*sim);
}

void disconnectPanel() {
    screenshots::signOut();
    if (panel()) panel()->reseed();
}

// The dashboard on its purchase tab.
void showPlanList() {
    connectPanel();
    screenshots::showDashboardTab(1);
}

BuySheetState* openBuySheet() {
    connectPanel();
    Navigator::instance().replaceAll(Route::Dashboard);
    const testbed::PanelPlan& p = panel()->state().plans.front();
    const PlanData plan = PlanData::fromJson(testbed::planModel(p, panel()->flavour()));
    purchase_page::showBuySheet(&opener(), plan, int(*plan.yearPrice), QStringLiteral("year_price"));
    Sheet* sheet = SheetPresenter::instance().topSheet();
    return sheet ? qobject_cast<BuySheetState*>(sheet->state()) : nullptr;
}

// The traffic packs: a plan whose description is a feature list.
void showTrafficPacks() {
    showPlanList();
    // The page is made by its view on the loop; its state is there once the view is.
    QElapsedTimer t;
    t.start();
    PurchasePageState* page = nullptr;
    while (!(page = screenshots::findState<PurchasePageState>()) && t.elapsed() < 2000) screenshots::settle(20);
    if (page) page->setFilter(1);
}

const Register planList{Scene{QStringLiteral("plan-list"), showPlanList, disconnectPanel, 900}};

const Register trafficPacks{Scene{QStringLiteral("plan-list-packs"), showTrafficPacks, disconnectPanel, 900}};

// A failed load: the error view with its pull hint.
const Register planError{
    Scene{QStringLiteral("plan-list-error"),
          [] {
              connectPanel();
              panel()->setFault(QStringLiteral("user/plan/fetch"),
                                testbed::PanelFault::withStatus(500, QStringLiteral("遇到了些问题，我们正在进行处理")));
              showPlanList();
          },
          [] {
              panel()->clearFaults();
              disconnectPanel();
          },
          900}};

// A description in light markdown.
const Register planMarkdown{
    Scene{QStringLiteral("plan-list-markdown"),
          [] {
              connectPanel();
              panel()->state().plans.front().content = QStringLiteral(
                  "### Every region\nOnly **¥19.90** a month, *no* contract.\n\n- 100 GB of traffic\n"
                  "- Up to 5 devices\n#### not a heading");
              showPlanList();
          },
          disconnectPanel, 900}};

const Register buyCoupon{Scene{QStringLiteral("buy-sheet-coupon"),
                               [] {
                                   if (BuySheetState* s = openBuySheet()) {
                                       s->setCouponText(QStringLiteral("SAVE10"));
                                       QCoro::waitFor(s->validateCouponFlow());
                                   }
                               },
                               disconnectPanel, 700}};

const Register paymentStep{Scene{QStringLiteral("buy-sheet-payment"),
                                 [] {
                                     if (BuySheetState* s = openBuySheet()) {
                                         s->setCouponText(QStringLiteral("SAVE10"));
                                         QCoro::waitFor(s->validateCouponFlow());
                                         QCoro::waitFor(s->submitOrderFlow());
                                         s->payment()->selectMethod(2);
                                     }
                                 },
                                 disconnectPanel, 700}};

}  // namespace
