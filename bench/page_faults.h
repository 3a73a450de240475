#pragma once
// Page faults of the process so far. Beside a time, the faults per iteration tell what part
// of it is memory the kernel hands out anew: glibc gives a large block back to the system
// when it is freed (and a free top of its heap beyond a threshold), so a benchmark whose
// every iteration frees its result can pay for fresh pages each time, and on a virtual
// machine a fault costs tens of microseconds.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace bench_faults {

inline long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Counts the faults from its making to its end as "faults" per iteration.
class PerIteration {
public:
    explicit PerIteration(benchmark::State& state) : m_state(state), m_before(minorFaults()) {}
    ~PerIteration() {
        m_state.counters["faults"] =
            double(minorFaults() - m_before) / double(m_state.iterations() > 0 ? m_state.iterations() : 1);
    }
    PerIteration(const PerIteration&) = delete;
    PerIteration& operator=(const PerIteration&) = delete;

private:
    benchmark::State& m_state;
    long m_before;
};

}  // namespace bench_faults
