// The support and log pages over an in-process panel: the ticket list full and empty, a
// conversation with staff and user messages, the new-ticket sheet, this month's traffic log
// and the debug log.
#include "scene.h"
#include "scene_support.h"

#include "config.h"
#include "panel/panel_simulator.h"
#include "panel/panel_support.h"
#include "platform/app_logger.h"
#include "screens/dash/settings/support/ticket_page.h"
#include "shell/navigator.h"
#include "shell/route_args.h"
#include "shell/sheet_presenter.h"

#include <QDate>
#include <QDateTime>

#include <memory>
#include <vector>

namespace {

using screenshots::Register;
using screenshots::Scene;

// The panel of these scenes; seeded once.
struct SupportPanel {
    std::unique_ptr<testbed::PanelSimulator> sim;
    int openTicketId = 0;
    // The seeded tickets while a scene shows a user without any.
    std::vector<testbed::PanelTicket> hiddenTickets;
};

SupportPanel& panel() {
    static SupportPanel p;
    if (p.sim) return p;
    // The build's own flavour, so the badges read the reply status as its panel writes it.
    const auto flavour = testbed::flavourFromName(config::config().value(QStringLiteral("backend_type"), QString()))
                             .value_or(testbed::PanelFlavour::XiaoV2Board);
    p.sim = std::make_unique<testbed::PanelSimulator>(flavour);
    p.sim->start();
    testbed::PanelSimulator& sim = *p.sim;
    testbed::PanelUser& user = sim.demoUser();
    // Two answered and closed tickets behind the open one.
    const int older = testbed::openTicket(sim, user, QStringLiteral("续费后流量没有更新"),
                                          QStringLiteral("昨天续费了月付套餐，流量还是旧的。"));
    testbed::addStaffReply(sim, older, QStringLiteral("已为您重置，请刷新订阅。"));
    testbed::findTicket(sim.state(), older)->status = 1;
    const int invoice = testbed::openTicket(sim, user, QStringLiteral("Invoice for the yearly plan"),
                                            QStringLiteral("Could you send an invoice?"));
    testbed::addStaffReply(sim, invoice, QStringLiteral("Sent to your e-mail address."));
    testbed::findTicket(sim.state(), invoice)->status = 1;
    p.openTicketId =
        testbed::openTicket(sim, user, QStringLiteral("香港节点晚上经常断开"),
                            QStringLiteral("每天晚上九点以后，香港 02 节点连上几分钟就断开，其他节点正常。"));
    testbed::addStaffReply(
        sim, p.openTicketId,
        QStringLiteral("您好，我们已经检查了该节点，晚高峰线路拥堵。请先切换到香港 03，我们正在扩容。"));
    // Spread over the last days so the times differ.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    qint64 at = now - 3 * 86400;
    for (auto& t : sim.state().tickets) {
        t.createdAt = at;
        for (auto& m : t.messages) m.createdAt = m.updatedAt = (at += 3600 + 600);
        t.updatedAt = at;
        at += 86400;
    }
    auto& open = *testbed::findTicket(sim.state(), p.openTicketId);
    open.messages.push_back(
        {++sim.state().lastTicketMessageId, user.id, QStringLiteral("好的，已经切换，谢谢！"), now - 600, now - 600});
    open.updatedAt = now - 600;
    open.replyStatus = testbed::isXBoard(flavour) ? 0 : 1;  // the user wrote last: waiting for staff

    // A month of traffic, newest first as the panel sorts it.
    const QDate today = sim.state().today();
    sim.state().trafficLog.clear();
    for (int day = today.day(), i = 0; day >= 1 && i < 6; --day, ++i) {
        const qint64 start = sim.state().dayStart(QDate(today.year(), today.month(), day));
        sim.state().trafficLog.push_back({user.id, (32 + 11 * i) * 1024LL * 1024, (1200 - 140 * i) * 1024LL * 1024,
                                          start, i == 1 ? QStringLiteral("1.50") : QStringLiteral("1.00")});
    }

    return p;
}

// The seeded panel with the client signed in to it, for one picture.
SupportPanel& signedIn() {
    SupportPanel& p = panel();
    screenshots::signInTo(*p.sim);
    return p;
}

// Lines of a session as the client writes them, one of each level.
void fillLog() {
    LogBuffer::instance().clear();
    auto& log = app_logger::appLogger();
    log.info(QStringLiteral("[API] activated: https://panel.example.com"));
    log.debug(QStringLiteral("[Sheets] open NodeSelector"));
    log.info(QStringLiteral("[SingboxService] core started on 127.0.0.1:12450"));
    log.warning(QStringLiteral("[SingboxClashApi] delay test timed out for 美国 04"));
    log.error(QStringLiteral(
        "[UpdateChecker] manual check failed: Connection refused\n  while asking client/app/getVersion"));
    log.info(QStringLiteral("[SingboxService] stop called"));
}

const Register tickets{Scene{QStringLiteral("tickets"),
                             [] {
                                 signedIn();
                                 Navigator::instance().push(Route::Tickets);
                             },
                             screenshots::signOut, 900}};

// A user who never wrote: the list's empty state and its way to a new ticket.
const Register ticketsEmpty{Scene{QStringLiteral("tickets-empty"),
                                  [] {
                                      SupportPanel& p = signedIn();
                                      p.hiddenTickets.swap(p.sim->state().tickets);
                                      Navigator::instance().push(Route::Tickets);
                                  },
                                  [] {
                                      SupportPanel& p = panel();
                                      p.hiddenTickets.swap(p.sim->state().tickets);
                                      p.hiddenTickets.clear();
                                      screenshots::signOut();
                                  },
                                  900}};

const Register conversation{Scene{QStringLiteral("ticket-conversation"),
                                  [] {
                                      const int id = signedIn().openTicketId;
                                      Navigator::instance().push(Route::TicketDetail, new TicketDetailArgs(id));
                                  },
                                  screenshots::signOut, 1000}};

const Register newTicket{Scene{QStringLiteral("ticket-new"),
                               [] {
                                   signedIn();
                                   Navigator::instance().push(Route::Tickets);
                                   SheetPresenter::instance().present(Sheet::NewTicket,
                                                                      new NewTicketSheetState(nullptr));
                               },
                               screenshots::signOut, 900}};

const Register trafficLog{Scene{QStringLiteral("traffic-log"),
                                [] {
                                    signedIn();
                                    Navigator::instance().push(Route::TrafficLog);
                                },
                                screenshots::signOut, 900}};

const Register debugLog{Scene{QStringLiteral("debug-log"),
                              [] {
                                  fillLog();
                                  Navigator::instance().push(Route::DebugLog);
                              },
                              [] { LogBuffer::instance().clear(); }, 700}};

}  // namespace
