/*
 * Answers selector, latency, mode, service and proxy calls from public fields that a case sets
 * beforehand, and notes what was asked in lists and counters. Connects, reloads and proxy changes
 * are passed on to the base engine once the scripted delays and refusals are dealt with, so they
 * still show up in its calls list. The delays wait on app_clock, and launch lets a case hold a
 * flow in progress while it moves time. SelectorFixture owns the engine with its clock and toasts,
 * and resets the shared singletons around each case.
 */
#pragma once
// A recording engine whose Clash API answers as scripted, and the fixture of the selector's
// and the switches' cases over it: a clock the test moves, a window's toasts, the sheets.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QWindow>

#include "connection/connection.h"
#include "connection/probes.h"
#include "connection/singbox_subscription.h"
#include "models/outbound_tags.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/singbox/clash_secret.h"
#include "services/singbox/engine_error.h"
#include "services/singbox/singbox_clash_api.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "services/tray_service.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"
#include "support/connection_probe.h"
#include "support/fake_engine.h"
#include "support/log_lines.h"
#include "support/manual_clock.h"
#include "support/standin_core.h"
#include "support/temp_app_dir.h"
#include "support/three_nodes.h"
#include "support/wait.h"

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// The length is passed along with the pointer, so the conversion doesn't rely on a terminating
// zero.
inline const QString kAuto = QString::fromUtf8(AutoSelectTag.data(), qsizetype(AutoSelectTag.size()));
inline const QString kHongKong =
    QString::fromUtf8(RegionGroupTable[0].tag.data(), qsizetype(RegionGroupTable[0].tag.size()));

// members and now act as the selector's state: a successful switchNode changes now, and the next
// fetchGroupInfo reports it. With the defaults, switches and mode changes succeed, while latencies
// stay unknown until a case fills delays or cached.
class FakeClashEngine : public FakeHomeEngine {
public:
    QStringList members{kAuto, QStringLiteral("HK 01"), QStringLiteral("JP 02"), QStringLiteral("US 03")};
    QString now = kAuto;
    int groupAnswersFrom = 0;  // earlier attempts get no group info
    int groupInfoCalls = 0;
    int groupInfoDelayMs = 0;
    QStringList switches;
    bool switchFails = false;
    QHash<QString, int> delays;  // measured delays; others are unreachable
    int measureDelayMs = 0;
    QStringList measured;
    QHash<QString, int> cached;
    int cachedCalls = 0;
    QHash<QString, QString> nows;
    QStringList modes;
    bool modeFails = false;
    bool daemon = false;
    bool installFails = false;
    // Without the service a TUN core may still start (an elevated client).
    bool tunWithoutService = true;
    int installs = 0;
    // Measurements running now, and below it the highest number seen at once. Overlap shows only
    // with a nonzero measureDelayMs, since otherwise each call ends before another can begin.
    int inFlight = 0;
    int maxInFlight = 0;
    std::optional<EngineError> startError;  // connect throws this
    bool refuseTun = false;                 // enhanced-mode starts fail, the others run
    bool reloadKills = false;               // a failing reload takes the core down
    int proxyDelayMs = 0;
    int proxyInFlight = 0;
    int proxyMaxInFlight = 0;

    QCoro::Task<std::optional<json>> fetchGroupInfo(QString) override {
        // The number is taken before the delay, so overlapping calls keep their own. With
        // groupAnswersFrom = 2, attempts 0 and 1 get nothing and attempt 2 is the first to be
        // answered.
        const int attempt = groupInfoCalls++;
        if (groupInfoDelayMs) co_await app_clock::sleep(std::chrono::milliseconds(groupInfoDelayMs));
        if (attempt < groupAnswersFrom) co_return std::nullopt;
        // Read after the delay, so a change to members or now made during the wait appears in the
        // answer.
        json all = json::array();
        for (const QString& m : members) all.push_back(m.toStdString());
        co_return json{{"type", "Selector"}, {"now", now.toStdString()}, {"all", all}};
    }
    QCoro::Task<void> switchNode(QString member) override {
        // Noted before the failure check: a refused switch is listed in switches but leaves now as
        // it was.
        switches << member;
        if (switchFails) throw std::runtime_error("[ClashAPI] PUT FAILED: HTTP 400");
        now = member;
        co_return;
    }
    QCoro::Task<std::optional<int>> measureLatency(QString member, std::chrono::milliseconds) override {
        measured << member;
        maxInFlight = std::max(maxInFlight, ++inFlight);
        if (measureDelayMs) co_await app_clock::sleep(std::chrono::milliseconds(measureDelayMs));
        --inFlight;
        // A member missing from delays yields no value rather than an error, which is how an
        // unreachable node is scripted.
        if (delays.contains(member)) co_return delays.value(member);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<int>> cachedLatency(QString member) override {
        ++cachedCalls;
        if (cached.contains(member)) co_return cached.value(member);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> groupNow(QString group) override {
        if (nows.contains(group)) co_return nows.value(group);
        co_return std::nullopt;
    }
    QCoro::Task<void> setClashMode(QString mode) override {
        modes << mode;
        if (modeFails) throw std::runtime_error("[ClashAPI] PATCH FAILED: HTTP 401");
        co_return;
    }
    QCoro::Task<bool> tunStartPossible() override { co_return tunWithoutService; }
    QCoro::Task<bool> daemonAvailable() override { co_return daemon; }
    QCoro::Task<void> installDaemon() override {
        ++installs;
        // A failed attempt still counts in installs, but daemon stays false, so a later
        // availability query still finds no service.
        if (installFails) throw EngineError(EngineError::Kind::ServiceFailed, QStringLiteral("服务安装失败：5"));
        daemon = true;
        co_return;
    }
    QCoro::Task<void> connectWithNodes(NodeList list, bool tun, bool reuse) override {
        // Checked before startError, so it decides when both are set. These early refusals write
        // their own calls entry because the base, which normally does so, is not reached. This one
        // also marks the core as stopped; startError leaves running unchanged.
        if (refuseTun && tun) {
            calls << QStringLiteral("connect %1 tun=1%2").arg(list.size()).arg(reuse ? " reuse" : "");
            running = false;
            throw std::runtime_error("service refused the start");
        }
        if (startError) {
            calls << QStringLiteral("connect %1 tun=%2%3").arg(list.size()).arg(int(tun)).arg(reuse ? " reuse" : "");
            throw *startError;
        }
        const NodeList kept = std::move(list);
        co_await FakeHomeEngine::connectWithNodes(kept, tun, reuse);
    }
    QCoro::Task<void> reloadRunningCore(NodeList list, bool tun) override {
        // A failed reload in the base leaves running untouched, so the core's death is set here,
        // before the base throws.
        if (reloadKills && reloadFails) running = false;
        const NodeList kept = std::move(list);
        co_await FakeHomeEngine::reloadRunningCore(kept, tun);
    }
    QCoro::Task<void> setSystemProxy() override {
        // The wait comes first, so "setProxy" is recorded only once the delay has passed.
        co_await proxyCall();
        co_await FakeHomeEngine::setSystemProxy();
    }
    QCoro::Task<void> clearSystemProxy() override {
        co_await proxyCall();
        co_await FakeHomeEngine::clearSystemProxy();
    }

private:
    // Shared by setting and clearing, so an overlap of the two counts as well. With a delay of 50
    // ms, two calls started together bring proxyMaxInFlight to 2; calls made one after the other
    // leave it at 1.
    QCoro::Task<void> proxyCall() {
        proxyMaxInFlight = std::max(proxyMaxInFlight, ++proxyInFlight);
        if (proxyDelayMs) co_await app_clock::sleep(std::chrono::milliseconds(proxyDelayMs));
        --proxyInFlight;
    }
};

using test_support::threeNodes;

// Starts a flow without waiting; the flag turns true when it has ended.
inline std::shared_ptr<bool> launch(QCoro::Task<void> task) {
    // Shared by the caller and the coroutine, so it stays valid whichever of them ends first.
    auto done = std::make_shared<bool>(false);
    // The lambda captures nothing and takes the task and the flag as parameters, which are kept in
    // the coroutine's frame. Captures would be destroyed with the temporary lambda while the flow
    // is still suspended.
    connection_flow::detach(
        [](QCoro::Task<void> inner, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
            // An exception skips the assignment below, so the flag turns true only for a flow that
            // ended without an error.
            co_await std::move(inner);
            *flag = true;
        }(std::move(task), done),
        "test flow");
    return done;
}

class SelectorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
        TrayService::resetForTesting();
        i18n::Translator::instance().setLocale(QStringLiteral("zh-CN"));
        ToastOverlay::attach(&m_window, &m_toasts);
        Navigator::instance().replaceAll(Route::Loading);
    }
    void TearDown() override {
        SheetPresenter::instance().dismissAll();
        // Closed sheets leave the model on this clock's timers, which go with the fixture.
        const QList<Sheet*> closed = SheetPresenter::instance().sheets();
        // Walks a copy of the list, so releasing a sheet can't disturb the iteration.
        for (Sheet* sheet : closed) SheetPresenter::instance().release(sheet);
        Navigator::instance().replaceAll(Route::Loading);
        TrayService::resetForTesting();
        ManualClock::settle();
        // The overlay is detached while the window and the toasts still exist; both are members
        // and are destroyed after TearDown.
        ToastOverlay::attach(&m_window, nullptr);
        i18n::Translator::instance().setLocale(QStringLiteral("zh-CN"));
    }

    Preferences& prefs() { return Preferences::instance(); }
    std::optional<QString> saved() { return prefs().getString(QStringLiteral("selected_node")); }
    // Reads the last row of the toast model, or gives an empty string when there is none.
    QString lastToast() const {
        const int n = m_toasts.rowCount();
        return n ? m_toasts.data(m_toasts.index(n - 1), ToastOverlay::MessageRole).toString() : QString();
    }
    Sheet* topSheet() { return SheetPresenter::instance().topSheet(); }

    // Members are destroyed in reverse order, so the engine unregisters itself while the clock and
    // the application folder still exist. Keep those two ahead of whatever uses them.
    TempAppDir m_dir;
    ManualClock m_clock;
    SingboxService m_core;
    FakeClashEngine m_engine;
    QWindow m_window;
    ToastOverlay m_toasts;
};
