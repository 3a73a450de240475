#!/usr/bin/env bash
# What a cold build costs, file by file: the compiler CPU time (user + system) of every
# compile and link step, with no compiler cache in the way.
#
#   bash scripts/compile-cost.sh --preset native|win [--dir FOLDER] [--jobs N]
#       configures FOLDER (default build/cost-PRESET) from nothing with the cache off and
#       this script as the compiler launcher, builds it and prints the report
#   bash scripts/compile-cost.sh --report LOG [N]
#       the total and the N (default 10) most expensive steps of a log
#   bash scripts/compile-cost.sh --log LOG -- COMMAND...
#       (the launcher itself) runs COMMAND and appends "cpu_s wall_s output" to LOG
set -euo pipefail

report() {
    local log=$1 top=${2:-10}
    awk '{ cpu += $1; wall += $2; n++ } END {
        printf "[cost] %d steps: %.0f s of compiler CPU time (%.1f min), %.0f s summed wall time\n",
            n, cpu, cpu / 60, wall }' "$log"
    echo "[cost] the $top most expensive steps (CPU seconds, output):"
    sort -rn "$log" | head -n "$top" | awk '{ printf "  %7.1f  %s\n", $1, $3 }'
}

case "${1:-}" in
--log)
    log=$2
    shift 3 # --log LOG --
    out=-
    args=("$@")
    for ((i = 0; i < ${#args[@]}; i++)); do
        if [ "${args[i]}" = -o ] && [ $((i + 1)) -lt ${#args[@]} ]; then
            out=${args[i + 1]}
        fi
    done
    times=$(mktemp)
    status=0
    /usr/bin/time -f '%U %S %e' -o "$times" "$@" || status=$?
    # One short line per step: appends of it from parallel steps do not interleave.
    awk -v out="$out" '{ printf "%.2f %.2f %s\n", $1 + $2, $3, out }' "$times" >> "$log"
    rm -f "$times"
    exit $status
    ;;
--report)
    report "$2" "${3:-10}"
    ;;
--preset)
    preset=$2
    shift 2
    dir=""
    jobs=$(nproc)
    while [ $# -gt 0 ]; do
        case "$1" in
        --dir) dir=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
        esac
    done
    cd "$(dirname "$0")/.."
    dir=${dir:-build/cost-$preset}
    rm -rf "$dir"
    mkdir -p "$dir"
    log="$(cd "$dir" && pwd)/compile-cost.log"
    launcher="$PWD/scripts/compile-cost.sh;--log;$log;--"
    if [ "$preset" = win ]; then
        : "${TOVRA_WIN_DEPS_PREFIX:=$(bash scripts/win-deps.sh --set screens --prefix)}"
        export TOVRA_WIN_DEPS_PREFIX
    fi
    echo "[cost] configure $preset in $dir (no compiler cache)"
    cmake --preset "$preset" -B "$dir" -DTOVRA_CCACHE=OFF \
        "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher" "-DCMAKE_C_COMPILER_LAUNCHER=$launcher" \
        "-DCMAKE_CXX_LINKER_LAUNCHER=$launcher" >/dev/null
    start=$(date +%s)
    # Every step is measured even when one fails (the report then says the build failed).
    CCACHE_DISABLE=1 cmake --build "$dir" -j "$jobs" -- -k 0 || echo "[cost] the build failed"
    echo "[cost] built in $(($(date +%s) - start)) s wall time at -j$jobs (load before: $(cut -d' ' -f1-3 /proc/loadavg))"
    report "$log" 10
    ;;
*)
    sed -n '2,13p' "$0" >&2
    exit 2
    ;;
esac
