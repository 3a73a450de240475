#pragma once
// Probes of many selector members against the core's Clash API. Each delay test is a real
// outbound connection made by the core, so a large subscription would open a thousand at once
// through the user's line, and the late ones could run out of their own time limit waiting
// behind the others: a fixed number stay in flight instead.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace connection_engine {
class Engine;
}  // namespace connection_engine

namespace connection_probes {

// A sweep of 1,000 members stays within 16 rounds of the slowest one (bench_node_probes).
inline constexpr int kMaxInFlight = 64;

// Runs probe(i) for every i below count, at most `limit` at a time, and hands each result to
// onResult(i, result) as it arrives; onResult answers whether to go on. A probe that fails
// counts as a default result (no delay, no answer). Callers pass named functions (no
// temporaries inside an awaited call: GCC 12 destroys those twice).
template <typename T>
using Probe = std::function<QCoro::Task<T>(int)>;
template <typename T>
using OnResult = std::function<bool(int, T)>;

template <typename T>
QCoro::Task<void> forEachBounded(int count, int limit, const Probe<T>& probe, const OnResult<T>& onResult) {
    struct Shared {
        int next = 0;
        bool stopped = false;
        std::function<QCoro::Task<T>(int)> probe;
        std::function<bool(int, T)> onResult;
    };
    auto shared = std::make_shared<Shared>();
    shared->probe = probe;
    shared->onResult = onResult;
    auto worker = [](std::shared_ptr<Shared> s, int total) -> QCoro::Task<void> {
        while (!s->stopped && s->next < total) {
            const int index = s->next++;
            T result{};
            try {
                auto task = s->probe(index);
                result = co_await std::move(task);
            } catch (const std::exception&) {
            }
            if (s->stopped) break;
            if (!s->onResult(index, std::move(result))) s->stopped = true;
        }
    };
    std::vector<QCoro::Task<void>> workers;
    const int n = std::min(std::max(limit, 1), count);
    workers.reserve(size_t(std::max(n, 0)));
    for (int w = 0; w < n; ++w) workers.push_back(worker(shared, count));
    for (auto& task : workers) co_await std::move(task);
}

// The member each group currently uses, read from the core for all of them; groups that
// answer nothing or an empty text are left out.
QCoro::Task<QHash<QString, QString>> readGroupsInUse(std::shared_ptr<connection_engine::Engine> services,
                                                     QStringList groups);

}  // namespace connection_probes
