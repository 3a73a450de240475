#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"
# AddressSanitizer keeps 256 MB of freed memory by default to catch late uses, and its size
# classes never hand memory back, so a run's footprint climbs with libFuzzer's growing input
# length without any leak of ours. 32 MB still catches a use shortly after the free; the RSS
# limit makes any real growth fail the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=32}"
rss_limit_mb="${FUZZ_RSS_LIMIT_MB:-1024}"
shopt -s nullglob
targets=(fuzz/fuzz_*.cpp)
if [ ${#targets[@]} -eq 0 ]; then
    echo "[fuzz] no targets"
    exit 0
fi
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)"
status=0
for src in "${targets[@]}"; do
    name=$(basename "$src" .cpp)
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds="fuzz/seeds/${name#fuzz_}"
    [ -d "$seeds" ] || seeds=""
    echo "[fuzz] $name for ${seconds}s"
    if ! "build/fuzz/bin/$name" -max_total_time="$seconds" -rss_limit_mb="$rss_limit_mb" -print_final_stats=0 "$corpus" $seeds \
            > "build/fuzz/$name.log" 2>&1; then
        echo "[fuzz] $name FAILED; tail of its log:"
        tail -40 "build/fuzz/$name.log"
        status=1
    fi
done
[ $status -eq 0 ] && echo "[fuzz] all targets ran clean"
exit $status
