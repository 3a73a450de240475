#include "core/caller_table.h"
#include "core/caller_checks.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

using ostrel::CallerChecks;
using ostrel::CallerOwners;
using ostrel::CallerTable;
using Clock = CallerChecks::Clock;
using std::chrono::milliseconds;

// A TCP table whose reads follow a script: each read brings a table, fails or throws. Past
// the script's end the last step repeats.
class ScriptedTable {
public:
    struct Step {
        std::optional<CallerOwners> owners;
        bool throws = false;
    };

    explicit ScriptedTable(std::vector<Step> steps) : m_steps(std::move(steps)) {}

    CallerTable::Source Source() {
        return [this]() -> std::optional<CallerOwners> {
            const Step& step = m_steps[std::min(m_reads, m_steps.size() - 1)];
            ++m_reads;
            if (step.throws) throw std::bad_alloc();
            return step.owners;
        };
    }
    size_t Reads() const { return m_reads; }

private:
    const std::vector<Step> m_steps;
    size_t m_reads = 0;
};

const CallerOwners kOwners = {{1, 11}, {2, 22}, {3, 0}};

// What a caller may learn from the reads so far: only reads begun after its accept speak for
// it, and a missing owner is believed only from the second good read after the accept.
TEST(CallerTable, OnlyReadsAfterTheAcceptSpeakAndAMissingOwnerNeedsTwo) {
    struct Case {
        std::string what;
        std::vector<ScriptedTable::Step> steps;
        int readsBeforeAccept;
        int readsAfterAccept;
        uint16_t port;
        std::optional<uint32_t> known;
    } cases[] = {
        {"no read yet", {{kOwners}}, 0, 0, 1, std::nullopt},
        {"the only read began before the accept", {{kOwners}}, 1, 0, 1, std::nullopt},
        {"a read after the accept names the owner", {{kOwners}}, 1, 1, 2, 22u},
        {"one read after the accept without the port", {{kOwners}}, 0, 1, 7, std::nullopt},
        {"one read after the accept with the row but no owner", {{kOwners}}, 0, 1, 3, std::nullopt},
        {"two reads after the accept without the port", {{kOwners}}, 0, 2, 7, 0u},
        {"the owner shows in the second read", {{CallerOwners{}}, {kOwners}}, 0, 2, 1, 11u},
        {"a failed read is no first read", {{std::nullopt}, {kOwners}}, 0, 2, 7, std::nullopt},
        {"a throwing read is no first read", {{std::nullopt, true}, {kOwners}}, 0, 2, 7, std::nullopt},
        {"every read after the accept failed", {{kOwners}, {std::nullopt}}, 1, 3, 1, std::nullopt},
        // The failed reads leave the good one before them held.
        {"a good read then failed ones", {{kOwners}, {std::nullopt}}, 0, 3, 2, 22u},
    };
    for (const Case& c : cases) {
        ScriptedTable script(c.steps);
        CallerTable table(script.Source());
        for (int i = 0; i < c.readsBeforeAccept; ++i) table.Read();
        const uint64_t mark = table.Mark();
        for (int i = 0; i < c.readsAfterAccept; ++i) table.Read();
        EXPECT_EQ(table.Known(c.port, mark), c.known) << c.what;
        EXPECT_EQ(table.ReadsSince(mark), uint64_t(c.readsAfterAccept)) << c.what;
    }
}

// A port's owner may change from one read to the next (a caller closes, another process gets
// its port): each caller is told what the latest read it may use says.
TEST(CallerTable, TheLatestGoodReadSpeaks) {
    ScriptedTable script({{CallerOwners{{7, 666}}}, {CallerOwners{{7, 42}}}, {std::nullopt}});
    CallerTable table(script.Source());
    const uint64_t early = table.Mark();
    EXPECT_TRUE(table.Read());
    EXPECT_EQ(table.Known(7, early), 666u);
    const uint64_t late = table.Mark();
    EXPECT_TRUE(table.Read());
    EXPECT_EQ(table.Known(7, early), 42u);
    EXPECT_EQ(table.Known(7, late), 42u);
    EXPECT_FALSE(table.Read());
    EXPECT_EQ(table.Known(7, late), 42u);
}

struct Checks {
    ScriptedTable script;
    CallerTable table;
    CallerChecks checks;
    Clock::time_point now = Clock::time_point() + std::chrono::hours(1);

    explicit Checks(std::vector<ScriptedTable::Step> steps) : script(std::move(steps)), table(script.Source()) {}

    void Add(uint64_t id, uint16_t port, bool rightToken, milliseconds deadline = milliseconds(10000)) {
        checks.Add({id, port, table.Mark(), rightToken, now, now + deadline});
    }

    // Runs the check as its thread does, with the clock moving only as the script says:
    // reads while told to, and returns what is settled when nothing more is to be done now.
    CallerChecks::Step Run() {
        CallerChecks::Step step = checks.Next(table, now);
        while (step.settled.empty() && step.readNow) {
            table.Read();
            step = checks.Next(table, now);
        }
        return step;
    }
};

std::vector<uint64_t> Ids(const CallerChecks::Step& step) {
    std::vector<uint64_t> ids;
    for (const auto& s : step.settled) ids.push_back(s.id);
    return ids;
}

// The registered client's requests carry the right token: they are read for at once. The
// others wait for the next read that runs anyway, or for their batch time.
TEST(CallerChecks, RightTokenRequestsAreReadForAtOnceTheOthersInBatches) {
    Checks c({{CallerOwners{{1, 11}, {2, 22}, {3, 33}, {4, 44}}}});
    c.Add(1, 1, false);
    c.Add(2, 2, false);
    CallerChecks::Step step = c.Run();
    EXPECT_TRUE(step.settled.empty());
    EXPECT_FALSE(step.readNow);
    ASSERT_TRUE(step.wakeAt);
    EXPECT_EQ(*step.wakeAt, c.now + milliseconds(ostrel::kRefusedBatchMs));
    EXPECT_EQ(c.script.Reads(), 0u);

    // A right-token request comes: one read settles it and the two before it, it first.
    c.now += milliseconds(100);
    c.Add(3, 3, true);
    c.Add(4, 4, false);
    step = c.Run();
    EXPECT_EQ(c.script.Reads(), 1u);
    EXPECT_EQ(Ids(step), (std::vector<uint64_t>{3, 1, 2, 4}));
    EXPECT_EQ(step.settled[0].owner, 33u);
    EXPECT_TRUE(step.settled[0].rightToken);
    EXPECT_EQ(step.settled[1].owner, 11u);
    EXPECT_FALSE(step.settled[1].rightToken);

    // Nothing waits: no read, no wake.
    step = c.Run();
    EXPECT_TRUE(step.settled.empty());
    EXPECT_FALSE(step.readNow);
    EXPECT_FALSE(step.wakeAt);

    // Alone, a batch is read for once its time has come.
    c.Add(5, 1, false);
    c.now += milliseconds(ostrel::kRefusedBatchMs - 1);
    EXPECT_FALSE(c.checks.Next(c.table, c.now).readNow);
    c.now += milliseconds(1);
    step = c.Run();
    EXPECT_EQ(Ids(step), (std::vector<uint64_t>{5}));
    EXPECT_EQ(c.script.Reads(), 2u);
}

// A request accepted while a read runs cannot use it: the next read is its own.
TEST(CallerChecks, ARequestAcceptedDuringAReadWaitsForTheNext) {
    Checks c({{CallerOwners{{1, 11}, {2, 22}}}});
    c.Add(1, 1, true);
    CallerChecks::Step step = c.checks.Next(c.table, c.now);
    ASSERT_TRUE(step.readNow);
    // The read begins; the second caller is accepted meanwhile, so its mark is that read's.
    const uint64_t during = c.table.Mark() + 1;
    c.table.Read();
    c.checks.Add({2, 2, during, true, c.now, c.now + milliseconds(10000)});
    step = c.checks.Next(c.table, c.now);
    EXPECT_EQ(Ids(step), (std::vector<uint64_t>{1}));
    step = c.checks.Next(c.table, c.now);
    EXPECT_TRUE(step.readNow);
    c.table.Read();
    EXPECT_EQ(Ids(c.checks.Next(c.table, c.now)), (std::vector<uint64_t>{2}));
}

// A deadline ends the wait for a verdict only once a read begun after the accept has had its
// say: reads slower than the deadline still decide, failing ones do not hold a caller for ever.
TEST(CallerChecks, DeadlinesAndFailedReads) {
    struct Case {
        std::string what;
        std::vector<ScriptedTable::Step> steps;
        uint16_t port;
        std::optional<uint32_t> owner;
        size_t reads;
    } cases[] = {
        {"the read after the deadline names the owner", {{CallerOwners{{1, 11}}}}, 1, 11u, 1},
        {"the read after the deadline fails", {{std::nullopt}}, 1, std::nullopt, 1},
        {"the read after the deadline has only the row without an owner", {{CallerOwners{{1, 0}}}}, 1, std::nullopt, 1},
    };
    for (const Case& k : cases) {
        for (const bool rightToken : {true, false}) {
            Checks c(k.steps);
            c.Add(1, k.port, rightToken, milliseconds(50));
            // Reads so slow that the deadline has passed before the first may begin.
            c.now += milliseconds(60);
            CallerChecks::Step step = c.checks.Next(c.table, c.now);
            ASSERT_TRUE(step.readNow) << k.what;
            c.table.Read();
            step = c.checks.Next(c.table, c.now);
            ASSERT_EQ(Ids(step), (std::vector<uint64_t>{1})) << k.what;
            EXPECT_EQ(step.settled[0].owner, k.owner) << k.what;
            EXPECT_EQ(c.script.Reads(), k.reads) << k.what;
        }
    }

    // Before the deadline a failed read is tried again, and the table's second good read
    // decides a lagging row.
    Checks c({{std::nullopt}, {CallerOwners{{1, 0}}}, {CallerOwners{{1, 0}}}});
    c.Add(1, 1, true);
    const CallerChecks::Step step = c.Run();
    ASSERT_EQ(Ids(step), (std::vector<uint64_t>{1}));
    EXPECT_EQ(step.settled[0].owner, 0u);
    EXPECT_EQ(c.script.Reads(), 3u);
}

}  // namespace
