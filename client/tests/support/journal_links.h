#pragma once
// The engine's links without a native layer: the core's "running" answer is the test's to
// set, stops are written to a journal (shared with a FakeSystemProxy to see the order), and
// the native calls can be made to fail.
#include "platform/clock.h"
#include "services/singbox/engine_links.h"

#include <QStringList>

#include <stdexcept>

class JournalLinks : public engine_links::EngineLinks {
public:
    explicit JournalLinks(QStringList& journal) : m_journal(journal) { engine_links::setLinks(this); }
    ~JournalLinks() override { engine_links::setLinks(nullptr); }

    QCoro::Task<QVariant> channelStart(QVariantMap) override { co_return QVariant(true); }
    QCoro::Task<void> channelStop() override {
        m_journal << QStringLiteral("stop");
        if (hangMs > 0) co_await app_clock::sleep(std::chrono::milliseconds(hangMs));
        if (failStop) throw std::runtime_error("native stop failed");
        co_return;
    }
    QCoro::Task<QVariant> channelIsRunning() override {
        if (failIsRunning) throw std::runtime_error("native layer gone");
        co_return QVariant(running);
    }
    QCoro::Task<void> channelQuitting() override {
        if (hangMs > 0) co_await app_clock::sleep(std::chrono::milliseconds(hangMs));
    }
    QCoro::Task<QString> resolveRunnableBinaryPath() override { co_return QString(); }
    QCoro::Task<void> ensureBinaryFromAssetsIfMissing(bool) override { co_return; }
    QCoro::Task<JsonList> loadRoutingRulesForConfig() override { co_return JsonList{}; }
    QCoro::Task<JsonList> loadChainProxiesForConfig() override { co_return JsonList{}; }
    void startTrafficMonitor(std::function<void()>) override {}
    void stopTrafficMonitor() override {}

    bool running = false;
    bool failIsRunning = false;
    bool failStop = false;
    // The stop and the quitting notice take this long (on the app's clock) before they end.
    int hangMs = 0;

private:
    QStringList& m_journal;
};
