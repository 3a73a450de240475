#!/usr/bin/env bash
# Renders every screen scene of the client under Xvfb, light and dark, zh-CN and en, into
# build/native/screenshots/<screen>-<theme>-<locale>.png, prints the paths and writes
# index.html there, which shows every screen's four renderings side by side. Arguments
# keep only the scenes whose names contain one of them (scripts/screenshots.sh error).
#
#   screenshots.sh --win [name...]  the Windows build instead, under Wine, into
#                                   build/win/screenshots/: the screenshot tool beside the
#                                   distribution folder's own DLLs, plugins and QML modules,
#                                   offscreen with the software scene graph; by default the
#                                   login, home (connected) and settings screens
set -euo pipefail
cd "$(dirname "$0")/.."

# The index page: one row per screen, its four renderings side by side.
write_index() {
    local out=$1 index="$1/index.html"
    {
        echo '<!DOCTYPE html><html><head><meta charset="utf-8"><title>tovra screens</title>'
        echo '<style>body{font-family:sans-serif;background:#888}td{vertical-align:top;padding:4px}'
        echo 'img{max-width:320px;border:1px solid #444}th{text-align:left}</style></head><body>'
        echo '<table><tr><th>screen</th><th>light zh-CN</th><th>light en</th><th>dark zh-CN</th><th>dark en</th></tr>'
        for screen in $(ls "$out" | sed -n 's/-\(light\|dark\)-\(zh-CN\|en\)\.png$//p' | sort -u); do
            echo "<tr><th>$screen</th>"
            for variant in light-zh-CN light-en dark-zh-CN dark-en; do
                file="$screen-$variant.png"
                if [ -e "$out/$file" ]; then
                    echo "<td><a href=\"$file\"><img src=\"$file\" alt=\"$file\"></a></td>"
                else
                    echo "<td></td>"
                fi
            done
            echo '</tr>'
        done
        echo '</table></body></html>'
    } > "$index"
    echo "$index"
}

if [ "${1:-}" = "--win" ]; then
    shift
    [ $# -gt 0 ] || set -- login dashboard-connected settings-xiaov2board
    bash scripts/package-win.sh >/dev/null
    cmake --build --preset win -j 4 --target tovra_screenshots >/dev/null
    # The distribution folder with the tool beside tovra.exe, so it loads what ships.
    run="$PWD/build/win/screenshots-run"
    rm -rf "$run"
    cp -r build/win/dist/tovra "$run"
    cp build/win/bin/tovra_screenshots.exe "$run/"
    bash scripts/package-win.sh --check "$run" >/dev/null
    out="$PWD/build/win/screenshots"
    rm -rf "$out"
    mkdir -p "$out"
    export TOVRA_WINEPREFIX="$PWD/build/win/wineprefix"
    # The tool's list goes through a file: Wine's background processes keep a pipe open
    # long after the tool has ended.
    (cd "$run" && bash "$OLDPWD/cmake/wine-run.sh" "$run/tovra_screenshots.exe" \
        --out "$(WINEPREFIX="$TOVRA_WINEPREFIX" winepath -w "$out")" "$@") > "$run/paths.txt"
    tr -d '\r' < "$run/paths.txt"
    write_index "$out"
    exit 0
fi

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

write_index "$out"
