#!/usr/bin/env bash
# Builds the client and runs it against the local testbed. Without a display it runs under
# Xvfb, saves a screenshot once the window is shown, prints its path and exits.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
echo "[run] configure and build: native"
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target tovra
bin="$PWD/build/native/bin"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# Stand-ins for the outside peers, when their sources are in the tree.
if [ -f testbed/panel/CMakeLists.txt ]; then
    cmake --build --preset native -j "$(nproc)" --target tovra-panel >/dev/null
fi
if [ -x "$bin/tovra-panel" ]; then
    "$bin/tovra-panel" --port 17880 > build/native/panel.log 2>&1 &
    pids+=($!)
    echo "[run] panel simulator on http://127.0.0.1:17880 (log: build/native/panel.log)"
fi

if [ -n "${DISPLAY:-}" ]; then
    exec "$bin/tovra" "$@"
fi

display=":$(( 90 + RANDOM % 9 ))"
Xvfb "$display" -screen 0 1024x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
sleep 1
log=build/native/tovra-run.log
"$bin/tovra" "$@" > "$log" 2>&1 &
client=$!
pids+=($client)
for _ in $(seq 1 100); do
    grep -q '\[App\] window shown' "$log" 2>/dev/null && break
    if ! kill -0 "$client" 2>/dev/null; then
        echo "[run] the client exited early; its log:" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.2
done
sleep 1
shot="$PWD/build/native/screenshot.png"
import -window root "$shot"
echo "[run] screenshot: $shot"
