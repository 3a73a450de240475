#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each, for a bounded time or for a budget
# of inputs. Any sanitizer report fails the run: the targets are built so that no sanitizer
# recovers, the options below halt on the first report, and each log is searched for reports
# besides.
#   FUZZ_SECONDS=N   each target for N seconds, one process (default 30)
#   FUZZ_RUNS=N      each target until N inputs ran, split over FUZZ_WORKERS processes that
#                    share the target's corpus (default: TOVRA_JOBS or every core); the
#                    inputs and the time of each target are printed
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"
runs="${FUZZ_RUNS:-}"
workers="${FUZZ_WORKERS:-${TOVRA_JOBS:-$(nproc)}}"
if [ -n "$runs" ] && { ! [[ "$runs" =~ ^[1-9][0-9]*$ ]] || ! [[ "$workers" =~ ^[1-9][0-9]*$ ]]; }; then
    echo "[fuzz] FUZZ_RUNS and FUZZ_WORKERS must be positive whole numbers" >&2
    exit 2
fi
# AddressSanitizer keeps 256 MB of freed memory by default to catch late uses, and its size
# classes never hand memory back, so a run's footprint climbs with libFuzzer's growing input
# length without any leak of ours. 32 MB still catches a use shortly after the free; the RSS
# limit makes any real growth fail the run. Options given from outside come in the middle, so
# they may tune the rest but never make a report survivable.
export ASAN_OPTIONS="quarantine_size_mb=32:${ASAN_OPTIONS:-}:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}:halt_on_error=1"
rss_limit_mb="${FUZZ_RSS_LIMIT_MB:-1024}"
shopt -s nullglob
targets=(fuzz/fuzz_*.cpp)
if [ ${#targets[@]} -eq 0 ]; then
    echo "[fuzz] no targets"
    exit 0
fi
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "${TOVRA_JOBS:-$(nproc)}"
mkdir -p build/fuzz/artifacts
# A report that some sanitizer printed and survived fails the target too.
reported() {
    grep -qE 'runtime error:|ERROR: (Address|Leak|UndefinedBehavior|Memory)Sanitizer|SUMMARY: [A-Za-z]+Sanitizer' "$1"
}
status=0
for src in "${targets[@]}"; do
    name=$(basename "$src" .cpp)
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds="fuzz/seeds/${name#fuzz_}"
    [ -d "$seeds" ] || seeds=""
    log="build/fuzz/$name.log"
    run=("build/fuzz/bin/$name" -rss_limit_mb="$rss_limit_mb" -artifact_prefix="build/fuzz/artifacts/$name-")
    failed=0
    failed_log="$log"
    if [ -z "$runs" ]; then
        echo "[fuzz] $name for ${seconds}s"
        "${run[@]}" -max_total_time="$seconds" -print_final_stats=0 "$corpus" $seeds > "$log" 2>&1 || failed=1
        reported "$log" && failed=1
    else
        each=$(( (runs + workers - 1) / workers ))
        echo "[fuzz] $name: $runs inputs over $workers workers"
        start=$(date +%s)
        pids=()
        for w in $(seq 1 "$workers"); do
            "${run[@]}" -runs="$each" -print_final_stats=1 "$corpus" $seeds > "$log.$w" 2>&1 &
            pids+=($!)
        done
        executed=0
        for w in $(seq 1 "$workers"); do
            wait "${pids[$((w - 1))]}" || { failed=1; failed_log="$log.$w"; }
            if reported "$log.$w"; then failed=1; failed_log="$log.$w"; fi
            units=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log.$w" | grep -oE '[0-9]+$' || true)
            executed=$((executed + ${units:-0}))
        done
        echo "[fuzz] $name: $executed inputs in $(( $(date +%s) - start ))s, corpus $(ls "$corpus" | wc -l) inputs"
    fi
    if [ $failed -ne 0 ]; then
        echo "[fuzz] $name FAILED; tail of its log ($failed_log):"
        tail -40 "$failed_log"
        status=1
    fi
done
[ $status -eq 0 ] && echo "[fuzz] all targets ran clean"
exit $status
