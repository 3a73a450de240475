// The orders list full and empty, a pending and a completed order, the top-up sheet in both
// steps, the gift-card sheet and the invite page with its transfer and withdraw sheets, over
// an in-process panel of the build's flavour.
#include "scene.h"
#include "scene_support.h"

#include "config.h"
#include "panel/panel_simulator.h"
#include "screens/dash/settings/account/redeem_sheet.h"
#include "screens/dash/settings/invite/invite_page.h"
#include "screens/dash/settings/orders/deposit_sheet.h"
#include "shell/navigator.h"
#include "shell/route_args.h"
#include "shell/sheet_presenter.h"

#include <QDateTime>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using screenshots::Register;
using screenshots::Scene;

// The one panel that all scenes here share for the life of the process, together with what they
// need to put its data back. A scene that changes the orders must restore them, since the next
// variant or scene signs in to the same state.
struct AccountPanel {
    std::unique_ptr<testbed::PanelSimulator> sim;
    // Names the order the order-pending scene opens, and the one whose status the deposit-payment
    // teardown resets.
    QString pendingTradeNo;
    QString completedTradeNo;
    // The length of the order list once seeding is done; orders beyond it were placed by a scene.
    size_t seededOrders = 0;
    // The seeded orders while a scene shows a user without any.
    std::vector<testbed::PanelOrder> hiddenOrders;
};

// Builds an order for the panel's first user without storing it. The id is the list's size plus
// one, so each order has to be pushed before the next is built, or two would share an id and its
// trade number suffix.
testbed::PanelOrder order(testbed::PanelState& s, int planId, const char* period, qint64 total, int status, qint64 at) {
    testbed::PanelOrder o;
    o.id = int(s.orders.size()) + 1;
    o.userId = s.users.front().id;
    o.planId = planId;
    o.period = QString::fromLatin1(period);
    // Fourteen digits of local time, then eleven zero-padded digits derived from the id: id 1
    // gives 100000 + 7919 = 107919, written as "00000107919". The suffix keeps orders of the same
    // second apart.
    o.tradeNo = QDateTime::fromSecsSinceEpoch(at).toString(QStringLiteral("yyyyMMddHHMMss")) +
                QStringLiteral("%1").arg(100000 + o.id * 7919, 11, 10, QLatin1Char('0'));
    o.totalAmount = total;
    o.status = status;
    o.createdAt = o.updatedAt = at;
    // Only orders of status 3 get a payment time, two minutes after creation; for the others
    // paidAt keeps its default.
    if (status == 3) o.paidAt = at + 120;
    return o;
}

// Starts and seeds the panel on the first call; later calls return the same one, including
// whatever scenes have changed since. The order dates are relative to that first call, so the ages
// shown stay alike from run to run.
AccountPanel& panel() {
    static AccountPanel p;
    if (p.sim) return p;
    // Follows the flavour the build is configured for; a missing or unknown name falls back to
    // XiaoV2Board.
    const auto flavour = testbed::flavourFromName(config::config().value(QStringLiteral("backend_type"), QString()))
                             .value_or(testbed::PanelFlavour::XiaoV2Board);
    p.sim = std::make_unique<testbed::PanelSimulator>(flavour);
    p.sim->start();
    testbed::PanelState& s = p.sim->state();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A top-up rather than a plan purchase, hence plan 0. The credited amount is the paid amount
    // plus the bonus: 10000 + 1000 = 11000.
    auto deposit = order(s, 0, "deposit", 10000, 3, now - 20 * 86400);
    deposit.bounus = 1000;
    deposit.getAmount = 11000;
    s.orders.push_back(deposit);
    s.orders.push_back(order(s, 1, "quarter_price", 5400, 2, now - 12 * 86400));
    // Carries a discount, a balance payment and a handling fee at once, so the completed order's
    // page has all these rows to show.
    auto yearly = order(s, 1, "year_price", 19900, 3, now - 6 * 86400);
    yearly.discountAmount = 2985;
    // Must agree with the two deductions beside it: 19900 - 2985 - 1500 = 15415. The handling fee
    // of 459 is kept in its own field and is not part of this sum.
    yearly.totalAmount = 19900 - 2985 - 1500;
    yearly.balanceAmount = 1500;
    yearly.paymentId = 2;
    yearly.handlingAmount = 459;
    s.orders.push_back(yearly);
    // Copied out because the scenes find their order by trade number, not by its place in the
    // list.
    p.completedTradeNo = yearly.tradeNo;
    auto pending = order(s, 1, "month_price", 1990, 0, now - 900);
    s.orders.push_back(pending);
    p.pendingTradeNo = pending.tradeNo;
    // A second code and a few more commissions for the invite page.
    s.inviteCodeRows.push_back({2, s.users.front().id, QStringLiteral("Hk7pQ2xz"), 0, 0, now - 86400, now - 86400});
    // A code lives in two places, the row list and this lookup from code to user. Both have to
    // change together, as the toast-success scene does when it removes codes.
    s.inviteCodes.insert(QStringLiteral("Hk7pQ2xz"), s.users.front().id);
    // The commission is a tenth of the order amount: 540 of 5400.
    s.commissionLogs.push_back({3, s.users.front().id, pending.tradeNo, 5400, 540, now - 3 * 3600});
    s.users.front().commissionBalance = 25600;
    // Has to stay after the last seeded order; one pushed later would be cut off by the
    // deposit-payment teardown.
    p.seededOrders = s.orders.size();
    return p;
}

// Signs in afresh for each picture, since closeAll() signs out after each one. The panel itself is
// not restarted.
AccountPanel& signedIn() {
    AccountPanel& p = panel();
    screenshots::signInTo(*p.sim);
    return p;
}

// Puts the dashboard under the sheet, as in the client, which also makes main open the connection.
// The success callback is empty because no page here needs refreshing. The sheet's view is made on
// the event loop, so callers settle before looking for its state.
void openSheet(Sheet::Kind kind) {
    Navigator::instance().replaceAll(Route::Dashboard);
    SheetPresenter::instance().present(kind, new OnSuccessArgs([] {}));
}

// Leaves the routes as they are; main's resetStack() replaces them before the next picture.
void closeAll() {
    SheetPresenter::instance().dismissAll();
    screenshots::signOut();
}

const Register orders{Scene{QStringLiteral("orders"),
                            [] {
                                signedIn();
                                // Pushed over the loading route the stack starts with, so the
                                // dashboard is not at the bottom and the connection stays closed.
                                Navigator::instance().push(Route::Orders);
                            },
                            closeAll, 900}};

// A user with no orders yet: the list's empty state and its way to the plans.
const Register ordersEmpty{Scene{QStringLiteral("orders-empty"),
                                 [] {
                                     AccountPanel& p = signedIn();
                                     // hiddenOrders is empty at this point, so the swap leaves the
                                     // panel without orders and keeps the seeded ones aside.
                                     p.hiddenOrders.swap(p.sim->state().orders);
                                     Navigator::instance().push(Route::Orders);
                                 },
                                 [] {
                                     AccountPanel& p = panel();
                                     // The same swap in reverse. It must run once for each setup:
                                     // a second one would hide the orders again.
                                     p.hiddenOrders.swap(p.sim->state().orders);
                                     // Drops anything the panel listed while the scene was up;
                                     // otherwise the next swap in setup would hand it back to the
                                     // panel.
                                     p.hiddenOrders.clear();
                                     closeAll();
                                 },
                                 900}};

const Register orderPending{Scene{QStringLiteral("order-pending"),
                                  [] {
                                      const QString tradeNo = signedIn().pendingTradeNo;
                                      Navigator::instance().push(Route::OrderDetail, new OrderDetailArgs(tradeNo));
                                  },
                                  closeAll, 1000}};

const Register orderCompleted{Scene{QStringLiteral("order-completed"),
                                    [] {
                                        const QString tradeNo = signedIn().completedTradeNo;
                                        Navigator::instance().push(Route::OrderDetail, new OrderDetailArgs(tradeNo));
                                    },
                                    closeAll, 1000}};

const Register deposit{Scene{QStringLiteral("deposit"),
                             [] {
                                 signedIn();
                                 openSheet(Sheet::Deposit);
                                 // Time for the sheet's view, and with it the state object, to be
                                 // made; before that findState() returns nullptr and the amount
                                 // would stay empty.
                                 screenshots::settle(300);
                                 if (auto* s = screenshots::findState<DepositSheetState>())
                                     s->setAmountText(QStringLiteral("100"));
                             },
                             closeAll, 700}};

const Register depositPayment{Scene{QStringLiteral("deposit-payment"),
                                    [] {
                                        AccountPanel& p = signedIn();
                                        openSheet(Sheet::Deposit);
                                        screenshots::settle(300);
                                        if (auto* s = screenshots::findState<DepositSheetState>()) {
                                            // The amount goes in before submitOrder(), which
                                            // places the top-up with the panel.
                                            s->setAmountText(QStringLiteral("100"));
                                            s->submitOrder();
                                        }
                                        // The order has to reach the panel and its reply come back
                                        // before a payment method can be chosen.
                                        screenshots::settle(600);
                                        // Looked up again rather than kept from above, because
                                        // views and their states may be deleted while events run.
                                        if (auto* s = screenshots::findState<DepositSheetState>())
                                            s->payment()->selectMethod(2);
                                        (void)p;
                                    },
                                    [] {
                                        // The top-up's sweep cancelled the seeded pending order and
                                        // left one of its own: the seeded orders come back.
                                        AccountPanel& p = panel();
                                        auto& placed = p.sim->state().orders;
                                        // Relies on new orders being appended. With four seeded
                                        // and five present the fifth is cut; std::min keeps
                                        // resize() from padding a shorter list with blank orders.
                                        placed.resize(std::min(placed.size(), p.seededOrders));
                                        for (auto& o : placed) {
                                            // Matched by trade number, and only the status is put
                                            // back to 0, the value it was seeded with. Without
                                            // this the order-pending scene would depend on whether
                                            // this one ran before it.
                                            if (o.tradeNo == p.pendingTradeNo) o.status = 0;
                                        }
                                        closeAll();
                                    },
                                    700}};

const Register giftCard{Scene{QStringLiteral("gift-card"),
                              [] {
                                  signedIn();
                                  openSheet(Sheet::Redeem);
                                  screenshots::settle(300);
                                  if (auto* s = screenshots::findState<RedeemSheetState>())
                                      s->setCode(QStringLiteral("GIFT-2026-SPRING"));
                              },
                              closeAll, 600}};

// The toasts as the flows show them, below the page's top bar: a success (a new invite code)
// and an error (a gift card the panel has never issued).
const Register inviteGenerated{Scene{QStringLiteral("toast-success"),
                                     [] {
                                         // Each rendering makes one code: each starts from the two seeded ones.
                                         testbed::PanelState& s = signedIn().sim->state();
                                         // After one picture there are three rows, so one is
                                         // removed before the next. The lookup entry goes first
                                         // because its key is read from the row about to be
                                         // popped. The last picture's code stays behind, but the
                                         // invite scenes sort ahead of this one and are rendered
                                         // by then.
                                         while (s.inviteCodeRows.size() > 2) {
                                             s.inviteCodes.remove(s.inviteCodeRows.back().code);
                                             s.inviteCodeRows.pop_back();
                                         }
                                         Navigator::instance().push(Route::Invite);
                                         // The page's state exists only once its view is made, and
                                         // the request for a new code starts from that state.
                                         screenshots::settle(600);
                                         if (auto* page = screenshots::findState<InvitePageState>())
                                             page->generateCode();
                                     },
                                     closeAll, 1000}};

const Register giftCardUnknown{Scene{QStringLiteral("toast-error"),
                                     [] {
                                         signedIn();
                                         openSheet(Sheet::Redeem);
                                         screenshots::settle(300);
                                         if (auto* s = screenshots::findState<RedeemSheetState>()) {
                                             s->setCode(QStringLiteral("GIFT-NONE-0000"));
                                             // The toast appears when the panel's refusal arrives,
                                             // so the scene's 900 ms must cover the round trip and
                                             // still end while the toast is up.
                                             s->submit();
                                         }
                                     },
                                     closeAll, 900}};

const Register invite{Scene{QStringLiteral("invite"),
                            [] {
                                signedIn();
                                Navigator::instance().push(Route::Invite);
                            },
                            closeAll, 1000}};

const Register transfer{Scene{QStringLiteral("invite-transfer"),
                              [] {
                                  signedIn();
                                  Navigator::instance().push(Route::Invite);
                                  // The transfer sheet is opened by the page itself, so the page
                                  // has to be built first; without its state the picture would
                                  // show the invite page alone.
                                  screenshots::settle(600);
                                  if (auto* page = screenshots::findState<InvitePageState>()) page->showTransferSheet();
                              },
                              closeAll, 700}};

const Register withdraw{Scene{QStringLiteral("invite-withdraw"),
                              [] {
                                  signedIn();
                                  Navigator::instance().push(Route::Invite);
                                  screenshots::settle(600);
                                  if (auto* page = screenshots::findState<InvitePageState>()) {
                                      page->showWithdrawSheet();
                                      // The form is reached through the sheet just presented, not
                                      // through findState(), so no second wait stands between
                                      // opening it and choosing the method.
                                      if (Sheet* sheet = SheetPresenter::instance().topSheet()) {
                                          // The cast gives nullptr if another kind of sheet is on
                                          // top, and the selection is then skipped.
                                          if (auto* form = qobject_cast<WithdrawSheetState*>(sheet->state()))
                                              form->selectMethod(1);
                                      }
                                  }
                              },
                              closeAll, 700}};

}  // namespace
