#include "core/caller_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using ostrel::CallerOwners;
using ostrel::CallerTable;
using Clock = CallerTable::Clock;

// A TCP table whose reads follow a script: each read brings a table or fails, and may be held
// until the test lets it end. Past the script's end the last step repeats.
class FakeTable {
public:
    struct Step {
        std::optional<CallerOwners> owners;
        bool held = false;
        bool throws = false;
    };

    explicit FakeTable(std::vector<Step> steps) : m_steps(std::move(steps)) {}

    CallerTable::Source Source() {
        return [this] { return Read(); };
    }

    // Lets every held read end, those begun so far and those still to come.
    void Release() {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }

    void WaitForReads(int begun) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_begun >= begun; });
    }

    int Reads() const {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_begun;
    }
    int MostAtOnce() const {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_mostAtOnce;
    }

private:
    std::optional<CallerOwners> Read() {
        std::unique_lock<std::mutex> hold(m_lock);
        const Step step = m_steps[std::min(size_t(m_begun), m_steps.size() - 1)];
        ++m_begun;
        m_mostAtOnce = std::max(m_mostAtOnce, ++m_atOnce);
        m_changed.notify_all();
        if (step.held) m_changed.wait(hold, [this] { return m_released; });
        --m_atOnce;
        if (step.throws) throw std::bad_alloc();
        return step.owners;
    }

    const std::vector<Step> m_steps;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    int m_begun = 0;
    int m_atOnce = 0;
    int m_mostAtOnce = 0;
    bool m_released = false;
};

const Clock::time_point kNoHurry = Clock::now() + std::chrono::hours(1);

// Caller ports 1..n owned by processes 1001..1000+n.
CallerOwners Owners(int callers) {
    CallerOwners owners;
    for (int i = 1; i <= callers; ++i) owners[uint16_t(i)] = uint32_t(1000 + i);
    return owners;
}

// The rows of caller ports 1..n as a table shows them before it knows their processes.
CallerOwners Unowned(int callers) {
    CallerOwners owners;
    for (int i = 1; i <= callers; ++i) owners[uint16_t(i)] = 0;
    return owners;
}

// Callers accepted together while the first read runs; how that read ends must not matter to
// any of them, and none of them starts a read of its own.
TEST(CallerTableShare, CallersAcceptedTogetherShareTheReadsAfterThem) {
    constexpr int kCallers = 24;
    struct Case {
        std::string what;
        std::vector<FakeTable::Step> steps;
        int reads;
        bool owned;  // the table finally read has every caller's row
    } cases[] = {
        {"the first read succeeds", {{Owners(kCallers), true}}, 1, true},
        {"the first read fails", {{std::nullopt, true}, {Owners(kCallers)}}, 2, true},
        {"three reads fail", {{std::nullopt, true}, {std::nullopt}, {std::nullopt}, {Owners(kCallers)}}, 4, true},
        {"the first read throws", {{std::nullopt, true, true}, {Owners(kCallers)}}, 2, true},
        // A table that lags behind: the callers look at one more read before they are refused.
        {"the first read has no caller's row", {{CallerOwners{{999, 5}}, true}, {Owners(kCallers)}}, 2, true},
        {"the first read has the rows without owners", {{Unowned(kCallers), true}, {Owners(kCallers)}}, 2, true},
        {"no read has a caller's row", {{CallerOwners{{999, 5}}, true}}, 2, false},
    };
    for (const Case& c : cases) {
        FakeTable fake(c.steps);
        CallerTable table(fake.Source());
        const uint64_t mark = table.Mark();
        std::vector<std::optional<uint32_t>> owners(kCallers);
        std::vector<std::thread> callers;
        for (int i = 0; i < kCallers; ++i) {
            callers.emplace_back([&, i] { owners[size_t(i)] = table.Owner(uint16_t(i + 1), mark, kNoHurry); });
        }
        // Every other caller queued behind the first read, or a second read begun beside it.
        fake.WaitForReads(1);
        while (table.Waiting() < kCallers - 1 && fake.Reads() == 1) std::this_thread::yield();
        fake.Release();
        for (auto& t : callers) t.join();
        for (int i = 0; i < kCallers; ++i) {
            EXPECT_EQ(owners[size_t(i)], c.owned ? uint32_t(1001 + i) : 0u) << c.what << ", caller " << i;
        }
        EXPECT_EQ(fake.Reads(), c.reads) << c.what;
        EXPECT_EQ(fake.MostAtOnce(), 1) << c.what;
    }
}

// A port's owner may change from one read to the next (a caller closes, another process
// gets its port); only a read begun after the accept may tell who is calling.
TEST(CallerTableShare, AReadBegunBeforeTheAcceptIsNeverUsed) {
    const CallerOwners before = {{1, 11}, {7, 666}};
    const CallerOwners after = {{1, 11}, {7, 42}};
    FakeTable fake({{before, true}, {after}, {CallerOwners{}}});
    CallerTable table(fake.Source());
    std::optional<uint32_t> first, second;
    std::thread a([&] { first = table.Owner(1, table.Mark(), kNoHurry); });
    fake.WaitForReads(1);
    // Accepted while the first read runs: it must wait for the next.
    const uint64_t acceptedDuring = table.Mark();
    std::thread b([&] { second = table.Owner(7, acceptedDuring, kNoHurry); });
    while (table.Waiting() < 1) std::this_thread::yield();
    fake.Release();
    a.join();
    b.join();
    EXPECT_EQ(first, 11u);
    EXPECT_EQ(second, 42u);
    EXPECT_EQ(fake.Reads(), 2);

    // One after another, each against the table as it now stands.
    struct Case {
        std::string what;
        uint64_t mark;
        uint16_t port;
        uint32_t owner;
        int reads;
    } cases[] = {
        {"accepted before the held read began: no new read", acceptedDuring, 7, 42, 2},
        {"accepted after the held read began: a new read, and one more to refuse", acceptedDuring + 1, 7, 0, 4},
        {"the port gone from the two reads after it: no new read", acceptedDuring + 1, 1, 0, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.Owner(c.port, c.mark, kNoHurry), c.owner) << c.what;
        EXPECT_EQ(fake.Reads(), c.reads) << c.what;
    }
}

// No verdict in time is a refusal, never an answer from a table the caller may not use, and
// never a wait past the caller's own deadline.
TEST(CallerTableDeadline, ACallerWithoutAUsableReadIsRefusedAtItsDeadline) {
    struct Case {
        std::string what;
        std::vector<FakeTable::Step> steps;
        std::chrono::milliseconds allowed;
    } cases[] = {
        {"the deadline has passed before the check", {{Owners(1)}}, std::chrono::milliseconds(-1)},
        {"every read fails", {{std::nullopt}}, std::chrono::milliseconds(30)},
    };
    for (const Case& c : cases) {
        FakeTable fake(c.steps);
        CallerTable table(fake.Source());
        EXPECT_EQ(table.Owner(1, table.Mark(), Clock::now() + c.allowed), std::nullopt) << c.what;
        if (c.allowed.count() < 0) {
            EXPECT_EQ(fake.Reads(), 0) << c.what;
        }
    }

    // A read held past a waiting caller's deadline: the waiter gives up; the caller running
    // the read still gets its answer once the read ends.
    FakeTable fake({{Owners(2), true}});
    CallerTable table(fake.Source());
    const uint64_t mark = table.Mark();
    std::optional<uint32_t> reader;
    std::thread a([&] { reader = table.Owner(1, mark, kNoHurry); });
    fake.WaitForReads(1);
    EXPECT_EQ(table.Owner(2, mark, Clock::now() + std::chrono::milliseconds(20)), std::nullopt);
    fake.Release();
    a.join();
    EXPECT_EQ(reader, 1001u);
    EXPECT_EQ(fake.Reads(), 1);
}

}  // namespace
