#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time. Any sanitizer
# report fails the run: the targets are built so that no sanitizer recovers, the options
# below halt on the first report, and each log is searched for reports besides.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"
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
cmake --build build/fuzz -j "$(nproc)"
mkdir -p build/fuzz/artifacts
status=0
for src in "${targets[@]}"; do
    name=$(basename "$src" .cpp)
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds="fuzz/seeds/${name#fuzz_}"
    [ -d "$seeds" ] || seeds=""
    log="build/fuzz/$name.log"
    echo "[fuzz] $name for ${seconds}s"
    failed=0
    "build/fuzz/bin/$name" -max_total_time="$seconds" -rss_limit_mb="$rss_limit_mb" -print_final_stats=0 \
        -artifact_prefix="build/fuzz/artifacts/$name-" "$corpus" $seeds > "$log" 2>&1 || failed=1
    # A report that some sanitizer printed and survived still fails the target.
    if grep -qE 'runtime error:|ERROR: (Address|Leak|UndefinedBehavior|Memory)Sanitizer|SUMMARY: [A-Za-z]+Sanitizer' "$log"; then
        failed=1
    fi
    if [ $failed -ne 0 ]; then
        echo "[fuzz] $name FAILED; tail of its log:"
        tail -40 "$log"
        status=1
    fi
done
[ $status -eq 0 ] && echo "[fuzz] all targets ran clean"
exit $status
