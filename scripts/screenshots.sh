#!/usr/bin/env bash
# Renders every screen scene of the client under Xvfb, light and dark, zh-CN and en, into
# build/native/screenshots/<screen>-<theme>-<locale>.png and prints the paths. Arguments
# keep only the scenes whose names contain one of them (scripts/screenshots.sh error).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh >/dev/null
cmake --preset native >/dev/null
cmake --build --preset native -j 4 --target tovra_screenshots >/dev/null

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

for _ in $(seq 1 50); do
    n=$(( 100 + RANDOM % 90 ))
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
Xvfb ":$n" -screen 0 1400x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
out="$PWD/build/native/screenshots"
mkdir -p "$out"
# The support chat's browser engine cannot use its sandbox as root; this run only.
QTWEBENGINE_DISABLE_SANDBOX=1 DISPLAY=":$n" build/native/bin/tovra_screenshots --out "$out" "$@"
