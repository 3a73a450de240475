#!/usr/bin/env bash
# Runs a test program from the shipped folder: the distribution zip that
# scripts/package-win.sh made, unpacked into a fresh folder, with the test program and the
# tools it starts placed beside tovra.exe. Everything else the tests use (ostrel.exe, the core
# and its rule sets, the DLLs, the plugins) is what the zip holds, where the zip holds it, so a
# test of what a user does with the shipped folder fails when the folder lacks something.
# The tests run in the build's Wine prefix (its service manager is ready there).
# Arguments: the Wine runner script, the zip, the Wine prefix, the test program, the tools;
# after "--", the test program's own arguments.
set -u
wine_run="$1"
zip_file="$2"
prefix="$3"
shift 3
programs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    programs+=("$1")
    shift
done
[ $# -gt 0 ] && shift
for f in "$zip_file" "${programs[@]}"; do
    [ -e "$f" ] || { echo "missing $f (scripts/package-win.sh builds the zip, the win build the programs)"; exit 1; }
done

work=$(mktemp -d "$(dirname "$prefix")/shipped-XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
(cd "$work" && cmake -E tar xf "$zip_file") || { echo "cannot unpack $zip_file"; exit 1; }
folder="$work/tovra"
[ -f "$folder/tovra.exe" ] || { echo "no tovra/tovra.exe in $zip_file"; exit 1; }
cp "${programs[@]}" "$folder/"

export TOVRA_WINEPREFIX="$prefix"
bash "$wine_run" "$folder/$(basename "${programs[0]}")" "$@"
