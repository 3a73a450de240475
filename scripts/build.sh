#!/usr/bin/env bash
# Builds a configured tree and shows its progress as a person can read it: at most one line
# every 15 s with the steps done, the time gone and an estimate of the time left, and every
# line the tools print besides their step (warnings, errors) as it comes. A tree that has
# never been built says first how long its first build takes.
#
#   bash scripts/build.sh NAME DIR JOBS [TARGET...]
#
# NAME labels the lines ("run", "test"); TARGET... as cmake --build --target takes them.
set -euo pipefail
name=$1
dir=$2
jobs=$3
shift 3
targets=()
[ $# -gt 0 ] && targets=(--target "$@")

if [ ! -s "$dir/.ninja_log" ]; then
    # The work of a first build of each tree with an empty compiler cache, in CPU seconds:
    # its measured wall time on 2 cores times two (README, build times), which counts the
    # generators and linkers beside the compilers; the wall time divides it among the cores
    # the build runs on, and a compiler cache that already holds the objects makes it a few
    # minutes. The run command's targets are half of the native tree.
    case "$(basename "$dir")" in
    win) cpu=${TOVRA_FIRST_BUILD_CPU_WIN:-3000} ;;
    *) cpu=${TOVRA_FIRST_BUILD_CPU_NATIVE:-4000} ;;
    esac
    [ ${#targets[@]} -gt 0 ] && cpu=$((cpu * ${TOVRA_FIRST_BUILD_SHARE:-50} / 100))
    cores=$(nproc)
    used=$((jobs < cores ? jobs : cores))
    minutes=$(((cpu / used + 59) / 60))
    echo "[$name] first build of $dir: about $minutes min on $used cores (less with a warm compiler cache)"
fi

start=$(date +%s)
status=0
# Ninja's own status line carries the step counter; the seconds gone come from here, since
# ninja's %e is not in every version's format.
NINJA_STATUS="@@[%f/%t] " cmake --build "$dir" -j "$jobs" "${targets[@]}" 2>&1 |
    awk -v name="$name" -v start="$start" '
    BEGIN { last = start }
    function now() { return systime() }
    function clock(s) { return s >= 60 ? sprintf("%d min %02d s", s / 60, s % 60) : sprintf("%d s", s) }
    /^@@\[[0-9]+\/[0-9]+\] / {
        split(substr($1, 4), n, "/"); done = n[1] + 0; total = n[2] + 0
        t = now(); gone = t - start
        if (t - last >= 15 && done > 0 && done < total) {
            last = t
            left = int(gone * (total - done) / done)
            printf "[%s] %d of %d steps, %s gone, about %s left\n", name, done, total, clock(gone), clock(left)
            fflush()
        }
        next
    }
    { print; fflush() }
    END {
        if (total > 0) printf "[%s] %d of %d steps in %s\n", name, done, total, clock(now() - start)
    }' || status=$?
# With pipefail the build's own failure is the pipeline's.
exit "$status"
