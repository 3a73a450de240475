#!/usr/bin/env bash
# The distribution zip, unpacked into a fresh Wine prefix that holds nothing else, starts
# and reaches the login screen against the panel simulator on the client's built-in address.
# The prefix is made by the Wine runner, whose user environment selects the offscreen
# platform and the software scene graph; the program itself keeps Qt's defaults.
# A DLL, plugin or QML module the folder lacks fails the test by name.
# Arguments: the Wine runner script, the distribution zip, the native panel simulator and
# the file naming the panel family the client is built for.
set -u
wine_run="$1"
zip_file="$2"
panel="$3"
family_file="$4"
for f in "$zip_file" "$panel" "$family_file"; do
    [ -e "$f" ] || { echo "missing $f (scripts/package-win.sh builds the zip, the native build the panel)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tovra-fresh-XXXXXX")
export TOVRA_WINEPREFIX="$work/prefix"
# Wine's own errors name a DLL that cannot be loaded.
export TOVRA_WINEDEBUG=fixme-all
panel_pid=""
cleanup() {
    [ -z "$panel_pid" ] || kill "$panel_pid" 2>/dev/null
    WINEPREFIX="$TOVRA_WINEPREFIX" wineserver -k >/dev/null 2>&1
    WINEPREFIX="$TOVRA_WINEPREFIX" wineserver -w >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# The user's folder: the zip unpacked, and nothing else.
target="$TOVRA_WINEPREFIX/drive_c/Tovra"
mkdir -p "$target"
(cd "$target" && cmake -E tar xf "$zip_file") || { echo "cannot unpack $zip_file"; exit 1; }
exe=$(find "$target" -maxdepth 2 -iname tovra.exe -print -quit)
[ -n "$exe" ] || { echo "no tovra.exe in $zip_file"; exit 1; }

"$panel" --port 17880 --flavour "$(cat "$family_file")" >"$work/panel.log" 2>&1 &
panel_pid=$!

log="$work/tovra.log"
# Started from another folder, so nothing is found through the working folder.
(cd "$work" && exec bash "$wine_run" "$exe" </dev/null >"$log" 2>&1) &
client=$!

# Every line that names a part the folder lacks.
missing_parts() {
    grep -aE 'err:module|Could not find the Qt platform plugin|no Qt platform plugin could be|is not installed|Cannot load library|\.qml:[0-9]+.*(Error|unavailable|is not a type)' "$log"
}

landed=""
for _ in $(seq 1 600); do
    landed=$(grep -aoE '\[Navigator\] replace all with (Login|Dashboard|Error)' "$log" | tail -1)
    [ -n "$landed" ] && break
    kill -0 "$client" 2>/dev/null || break
    sleep 0.5
done
# The page of the screen is made right after the switch; its errors are in the log then.
[ -z "$landed" ] || sleep 2
status=0
if [ "$landed" != "[Navigator] replace all with Login" ]; then
    echo "the client did not reach the login screen (${landed:-no screen picked})"
    status=1
fi
if missing_parts >/dev/null; then
    echo "the folder lacks what the client loads:"
    missing_parts
    status=1
fi
if [ $status -ne 0 ]; then
    echo "--- the client's output"
    cat "$log"
    echo "--- the panel simulator's output"
    cat "$work/panel.log"
else
    echo "reached the login screen from a fresh prefix"
fi
exit $status
