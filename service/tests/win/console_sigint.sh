#!/usr/bin/env bash
# Console mode ends its loop on Ctrl+C: Wine turns SIGINT into the console's Ctrl+C event.
# Two runs: a plain one, and one that first starts and stops a core, since the graceful
# stop has to leave the console to reach the core's and must not lose Ctrl+C on the way.
# Arguments: the Wine runner script and ostrel.exe.
set -u
wine_run="$1"
ostrel="$2"
bin=$(cd "$(dirname "$ostrel")" && pwd)
prefix="${TOVRA_WINEPREFIX:-$(cd "$bin/.." && pwd)/wineprefix}"
# The client's copy below runs from inside the prefix, where the runner would not find it.
export TOVRA_WINEPREFIX="$prefix"
out=$(mktemp)
names=()
cleanup() {
    rm -f "$out"
    for n in "${names[@]}"; do
        rm -rf "$prefix/drive_c/ProgramData/$n"
        "$wine_run" reg delete "HKLM\\SYSTEM\\CurrentControlSet\\Services\\$n" /f >/dev/null 2>&1
    done
}
trap cleanup EXIT

fail() { echo "$1"; cat "$out"; [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null; exit 1; }

run_case() {
    local with_stop="$1"
    local name="ostrel-sigint-$$-$with_stop"
    names+=("$name")
    local datadir="$prefix/drive_c/ProgramData/$name"
    local app="$prefix/drive_c/ProgramData/$name-app"
    if [ "$with_stop" = yes ]; then
        # The registered client and its own core, as an installed client lays them out: the
        # service runs no other program as the core.
        names+=("$name-app")
        mkdir -p "$app"
        cp "$bin/ostrel_client.exe" "$app/ostrel_client.exe"
        cp "$bin/core_standin.exe" "$app/sing-box.exe"
        local key="HKLM\\SYSTEM\\CurrentControlSet\\Services\\$name\\Parameters"
        local appw
        appw=$(WINEPREFIX="$prefix" winepath -w "$app" 2>/dev/null)
        "$wine_run" reg add "$key" /v CoreBinary /t REG_SZ /d "$appw\\sing-box.exe" /f >/dev/null 2>&1
        "$wine_run" reg add "$key" /v GuiBinary /t REG_SZ /d "$appw\\ostrel_client.exe" /f >/dev/null 2>&1
    fi

    set -m  # its own process group, so SIGINT is not ignored as in a plain background job
    "$wine_run" "$ostrel" console --name "$name" >"$out" 2>&1 </dev/null &
    pid=$!
    set +m
    for _ in $(seq 200); do
        grep -q "listening on 127.0.0.1:" "$datadir/service.log" 2>/dev/null && break
        sleep 0.1
    done
    grep -q "listening on 127.0.0.1:" "$datadir/service.log" 2>/dev/null || fail "ostrel did not start listening"

    if [ "$with_stop" = yes ]; then
        local port token cfg reply
        port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$datadir/service.log" | tail -1)
        token=$(sed -n 's/^token=//p' "$datadir/service.conf")
        printf 'stay\n' >"$datadir/cfg.json"
        cfg=$(WINEPREFIX="$prefix" winepath -w "$datadir/cfg.json" 2>/dev/null)
        reply=$("$wine_run" "$app/ostrel_client.exe" "$port" POST /start "$token" "$cfg")
        case "$reply" in *'{"ok":true}'*) ;; *) fail "/start failed: $reply" ;; esac
        reply=$("$wine_run" "$app/ostrel_client.exe" "$port" POST /stop "$token")
        case "$reply" in *'"ok":true'*) ;; *) fail "/stop failed: $reply" ;; esac
    fi

    kill -INT "$pid"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "ostrel still runs after SIGINT (after a stop: $with_stop)"
    wait "$pid"
    local rc=$?
    pid=
    cat "$out"
    grep -q "running in console mode, ctrl-c to stop" "$out" || fail "no console banner"
    grep -q "service loop exited" "$datadir/service.log" || fail "no 'service loop exited' in service.log"
    if [ "$with_stop" = no ]; then
        grep -q "service loop exited" "$out" || fail "no 'service loop exited' on stdout"
    fi
    [ "$rc" -eq 0 ] || fail "exit code $rc"
    echo "console mode stopped on SIGINT (after a stop: $with_stop)"
}

run_case no
run_case yes
