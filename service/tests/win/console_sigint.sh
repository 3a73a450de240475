#!/usr/bin/env bash
# Console mode ends its loop on Ctrl+C: Wine turns SIGINT into the console's Ctrl+C event.
# Arguments: the Wine runner script and ostrel.exe.
set -u
wine_run="$1"
ostrel="$2"
name="ostrel-sigint-$$"
prefix="${TOVRA_WINEPREFIX:-$(cd "$(dirname "$ostrel")/.." && pwd)/wineprefix}"
datadir="$prefix/drive_c/ProgramData/$name"
out=$(mktemp)
trap 'rm -f "$out"; rm -rf "$datadir"' EXIT

set -m  # its own process group, so SIGINT is not ignored as in a plain background job
"$wine_run" "$ostrel" console --name "$name" >"$out" 2>&1 </dev/null &
pid=$!
for _ in $(seq 200); do
    grep -q "listening on 127.0.0.1:" "$datadir/service.log" 2>/dev/null && break
    sleep 0.1
done
if ! grep -q "listening on 127.0.0.1:" "$datadir/service.log" 2>/dev/null; then
    echo "ostrel did not start listening"; cat "$out"; kill -KILL "$pid"; exit 1
fi
kill -INT "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
    echo "ostrel still runs after SIGINT"; kill -KILL "$pid"; exit 1
fi
wait "$pid"
rc=$?
cat "$out"
grep -q "running in console mode, ctrl-c to stop" "$out" || { echo "no console banner"; exit 1; }
grep -q "service loop exited" "$out" || { echo "no 'service loop exited' on stdout"; exit 1; }
grep -q "service loop exited" "$datadir/service.log" || { echo "no 'service loop exited' in service.log"; exit 1; }
[ "$rc" -eq 0 ] || { echo "exit code $rc"; exit 1; }
echo "console mode stopped on SIGINT"
