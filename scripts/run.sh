#!/usr/bin/env bash
# Builds the client and runs it against the local testbed: the panel simulator on its
# default address, the core stand-in as the core program the client imports, and the service
# stand-in in the privileged service's place (it runs the same core stand-in). Without a
# display it runs under Xvfb, waits until the start-up has picked its first screen, saves a
# screenshot, prints its path and exits. Every stand-in it started ends with it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=${TOVRA_JOBS:-$(nproc)}
# Configured once: a configured tree re-runs CMake by itself during the build when one of
# its inputs changed. A tree the test command configured (warnings as errors) is used as it is.
if [ ! -f build/native/CMakeCache.txt ] || [ ! -f build/native/build.ninja ]; then
    echo "[run] configure: native"
    cmake --preset native >/dev/null
fi
echo "[run] build: native ($jobs jobs)"
bash scripts/build.sh run build/native "$jobs" tovra tovra-panel tovra_standin_core tovra_standin_service \
    tovra_rule_sets
bin="$PWD/build/native/bin"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The run folder, laid out by the build's "run_folder" install as the functional tests lay
# out theirs: the core stand-in where a development build looks for the core program to
# import, and the rule sets the build made beside it.
rundir="$PWD/build/native/run"
cmake --install build/native --component run_folder --prefix "$rundir" >/dev/null
echo "[run] core stand-in and rule sets: $rundir/assets/singbox"

# The service stand-in writes service.conf where the client looks for the service's
# (under ProgramData, in a folder named after the client program) and runs the core stand-in.
export ProgramData="$rundir/programdata"
servicedir="$ProgramData/tovra-ostrel"
mkdir -p "$servicedir"
rm -f "$servicedir/service.conf"
TOVRA_STANDIN_SERVICE_DIR="$servicedir" "$bin/tovra-service" "$rundir/assets/singbox/sing-box.exe" \
    > build/native/service.log 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do
    [ -s "$servicedir/service.conf" ] && break
    sleep 0.1
done
if [ ! -s "$servicedir/service.conf" ]; then
    echo "[run] the service stand-in did not start; its log:" >&2
    cat build/native/service.log >&2
    exit 1
fi
echo "[run] service stand-in: $(head -1 build/native/service.log) (service.conf in $servicedir)"

# The support chat's browser engine cannot use its sandbox as root; off for this client only.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

# The panel family the compiled white-label settings name.
family=$(cat build/native/panel-family)
"$bin/tovra-panel" --port 17880 --flavour "$family" > build/native/panel.log 2>&1 &
pids+=($!)
echo "[run] panel simulator ($family) on http://127.0.0.1:17880 (log: build/native/panel.log)"
echo "[run] sign in with the demo account demo@tovra.test / demo123456"

if [ -n "${DISPLAY:-}" ]; then
    # In the foreground, so the stand-ins are ended when the client exits.
    (cd "$rundir" && "$bin/tovra" "$@")
    exit $?
fi

# A display number nobody uses.
for _ in $(seq 1 50); do
    n=$(( 100 + RANDOM % 90 ))
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
display=":$n"
Xvfb "$display" -screen 0 1024x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
sleep 1
log="$PWD/build/native/tovra-run.log"
(cd "$rundir" && exec "$bin/tovra" "$@") > "$log" 2>&1 &
client=$!
pids+=($client)
landed=""
for _ in $(seq 1 150); do
    landed=$(grep -o '\[Navigator\] replace all with \(Login\|Dashboard\|Error\)' "$log" 2>/dev/null | tail -1 || true)
    [ -n "$landed" ] && break
    if ! kill -0 "$client" 2>/dev/null; then
        echo "[run] the client exited early; its log:" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.2
done
if [ -z "$landed" ]; then
    echo "[run] the start-up did not pick a screen; its log: $log" >&2
    exit 1
fi
echo "[run] start-up done: ${landed#*with } screen"
if grep -q '\[SingboxDaemon\] core stopped via daemon' "$log"; then
    echo "[run] the client reached the service stand-in"
else
    echo "[run] the client did not reach the service stand-in; its log: $log" >&2
    exit 1
fi
sleep 1
shot="$PWD/build/native/screenshot.png"
import -window root "$shot"
echo "[run] screenshot: $shot"
