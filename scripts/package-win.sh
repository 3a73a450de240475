#!/usr/bin/env bash
# Lays out the Windows distribution folder build/win/dist/tovra/ from the Windows build and
# zips it into build/win/dist/tovra-<version>-win64.zip. What goes in is derived from the
# build, never listed by hand:
#   - the DLLs: the import tables of every program and DLL of the folder (objdump), walked
#     until nothing new is named, each found in the Windows Qt, OpenSSL or MinGW runtime;
#   - the plugins: every plugin type of each Qt module the folder holds (Qt's module
#     descriptions, qt/modules/<Module>.json);
#   - the QML modules: what the client's QML imports, as Qt's qmlimportscanner resolves it.
# Beside them: ostrel.exe, the core program (the Windows core stand-in under the name the
# client looks for) with the two rule sets in data/<runner's asset folder>/assets/singbox/,
# the fonts, and qt.conf naming the folder Qt's prefix.
#
#   package-win.sh              build what is missing, lay out the folder, check it, zip it
#   package-win.sh --check DIR  only the check: every DLL that a program or DLL of DIR
#                               imports is in DIR or a Windows system DLL; lists them all
set -euo pipefail
cd "$(dirname "$0")/.."

OBJDUMP=x86_64-w64-mingw32-objdump

# DLLs every Windows 10 and 11 installation holds (and API sets, which Windows resolves
# itself): the only imports the folder need not carry.
SYSTEM_DLLS=" advapi32 authz bcrypt bcryptprimitives cfgmgr32 comctl32 comdlg32 crypt32 d2d1
 d3d11 d3d12 d3d9 d3dcompiler_47 dbghelp dcomp dnsapi dwmapi dwrite dxgi gdi32 gdiplus hid
 imm32 iphlpapi kernel32 mpr msimg32 msvcrt ncrypt netapi32 normaliz ntdll ole32 oleaut32
 opengl32 powrprof propsys psapi rpcrt4 runtimeobject secur32 setupapi shcore shell32 shlwapi
 user32 userenv usp10 uxtheme version winhttp wininet winmm winspool.drv wldap32 ws2_32 wsock32
 wtsapi32 "

is_system_dll() {
    local name=${1,,}
    name=${name%.dll}
    case $name in api-ms-win-*|ext-ms-win-*) return 0 ;; esac
    [[ " ${SYSTEM_DLLS//[[:space:]]/ } " == *" $name "* ]]
}

# The DLL names in a PE file's import table.
imports_of() {
    "$OBJDUMP" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p' | tr -d '\r'
}

# A file named like `name` (any case) in the folder; prints its path.
find_in() {
    local dir=$1 name=$2
    find "$dir" -maxdepth 1 -iname "$name" -print -quit 2>/dev/null
}

# Every PE file of a folder, its subfolders included.
pe_files() {
    find "$1" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort
}

# Where Windows looks for the DLLs a file imports: the folder of the program whose process
# loads it, which is the nearest folder upwards (the file's own included, the top one at
# most) that holds a program. Plugins and QML modules are loaded by tovra.exe; the core
# program is a process of its own, started from any working folder, so it needs its DLLs
# beside it.
home_of() {
    local top=$1 dir
    dir=$(dirname "$2")
    while [ "$dir" != "$top" ] && [ -z "$(find "$dir" -maxdepth 1 -iname '*.exe' -print -quit)" ]; do
        dir=$(dirname "$dir")
    done
    echo "$dir"
}

check_folder() {
    local dir=$1 failed=0 file dll
    for file in tovra.exe ostrel.exe; do
        [ -f "$dir/$file" ] || { echo "[package-win] no $file in $dir (run scripts/package-win.sh)" >&2; return 1; }
    done
    while IFS= read -r file; do
        local rel=${file#"$dir"/} home
        home=$(home_of "$dir" "$file")
        while IFS= read -r dll; do
            if [ -n "$(find_in "$home" "$dll")" ]; then
                echo "$rel: $dll (in the folder)"
            elif is_system_dll "$dll"; then
                echo "$rel: $dll (Windows)"
            else
                echo "$rel: $dll MISSING: neither in ${home#"$dir"}/ of the folder nor a Windows system DLL" >&2
                failed=1
            fi
        done < <(imports_of "$file")
    done < <(pe_files "$dir")
    return $failed
}

if [ "${1:-}" = "--check" ]; then
    check_folder "${2:?usage: package-win.sh --check DIR}"
    exit $?
fi

bash scripts/install-deps.sh >/dev/null
bash scripts/win-deps.sh --set screens
deps=$(bash scripts/win-deps.sh --set screens --prefix)
export TOVRA_WIN_DEPS_PREFIX=$deps
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
cmake --preset win >/dev/null
cmake --build --preset win -j "$jobs" --target tovra ostrel tovra_win_standin_core_exe tovra_fonts
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target tovra_rule_sets

bin=build/win/bin
dist=build/win/dist/tovra
version=$(sed -n 's/^project(tovra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip_file=build/win/dist/tovra-$version-win64.zip
rm -rf "$dist" "$zip_file"
mkdir -p "$dist"

cp "$bin/tovra.exe" "$bin/ostrel.exe" "$dist/"
# The core and its rule sets where the client imports them and the service runs the core:
# the folder the client's code names (client/services/singbox/shipped_layout.h), and only here.
runner_assets=$(sed -n 's/^inline constexpr char kRunnerAssetFolder\[\] = "\(.*\)";$/\1/p' \
    client/services/singbox/shipped_layout.h)
[ -n "$runner_assets" ] || { echo "[package-win] no kRunnerAssetFolder in shipped_layout.h" >&2; exit 1; }
core_dir="$dist/data/$runner_assets/assets/singbox"
mkdir -p "$core_dir" "$dist/assets"
cp "$bin/sing-box.exe" "$core_dir/sing-box.exe"
cmake --install build/native --component rule_sets --prefix "$dist/data/$runner_assets" >/dev/null
for f in sing-box.exe geoip-cn.srs geosite-cn.srs; do
    [ -f "$core_dir/$f" ] || { echo "[package-win] $core_dir/$f was not laid out" >&2; exit 1; }
done
cp -r "$bin/assets/fonts" "$dist/assets/fonts"
# Qt finds its plugins and QML modules below the folder (plugins/, qml/).
printf '[Paths]\nPrefix = .\n' > "$dist/qt.conf"

# The QML modules the client imports, with the modules those import.
qml_list=build/win/tovra-qml-files.txt
mapfile -t qml_files < "$qml_list"
"$deps/host/libexec/qmlimportscanner" -importPath "$deps/qt/qml" -qmlFiles "${qml_files[@]}" \
    > build/win/dist/qml-imports.json
while IFS= read -r rel; do
    [ -n "$rel" ] || continue
    mkdir -p "$dist/qml/$rel"
    find "$deps/qt/qml/$rel" -maxdepth 1 -type f \( -name qmldir -o -name '*.dll' -o -name '*.qml' -o -name '*.js' \
        -o -name '*.mjs' \) -exec cp {} "$dist/qml/$rel/" \;
    echo "[package-win] QML module $rel"
done < <(jq -r --arg qml "$deps/qt/qml/" \
    '.[] | select(.type == "module" and (.path // "" | startswith($qml))) | .path | ltrimstr($qml)' \
    build/win/dist/qml-imports.json | sort -u)
unresolved=$(jq -r '.[] | select(.type == "module" and (.path // "") == "" and .name != "Tovra") | .name' \
    build/win/dist/qml-imports.json | sort -u)
if [ -n "$unresolved" ]; then
    echo "[package-win] QML modules the client imports that this Qt does not hold: $unresolved" >&2
    exit 1
fi

# DLLs, then the plugins of each Qt module, until a pass adds nothing.
runtime_dirs=("$deps/qt/bin" "$deps/bin" "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
              /usr/x86_64-w64-mingw32/lib)
declare -A plugin_types_done=()
while :; do
    added=0
    while IFS= read -r file; do
        home=$(home_of "$dist" "$file")
        while IFS= read -r dll; do
            [ -z "$(find_in "$home" "$dll")" ] || continue
            is_system_dll "$dll" && continue
            found=""
            for d in "${runtime_dirs[@]}"; do
                found=$(find_in "$d" "$dll")
                [ -z "$found" ] || break
            done
            if [ -z "$found" ]; then
                echo "[package-win] $dll, imported by ${file#"$dist"/}, is in none of: ${runtime_dirs[*]}" >&2
                exit 1
            fi
            cp "$found" "$home/"
            added=1
        done < <(imports_of "$file")
    done < <(pe_files "$dist")
    for module_dll in "$dist"/Qt6*.dll; do
        module=$(basename "$module_dll" .dll)
        module=${module#Qt6}
        desc="$deps/qt/modules/$module.json"
        [ -f "$desc" ] || continue
        while IFS= read -r type; do
            [ -z "${plugin_types_done[$type]:-}" ] || continue
            plugin_types_done[$type]=1
            [ -d "$deps/qt/plugins/$type" ] || continue
            mkdir -p "$dist/plugins/$type"
            find "$deps/qt/plugins/$type" -maxdepth 1 -name '*.dll' -exec cp {} "$dist/plugins/$type/" \;
            echo "[package-win] plugins/$type (for Qt $module)"
            added=1
        done < <(jq -r '.plugin_types[]?' "$desc")
    done
    [ $added -eq 1 ] || break
done

check_folder "$dist" > build/win/dist/dll-check.txt
(cd build/win/dist && cmake -E tar cf "$(basename "$zip_file")" --format=zip tovra)
echo "[package-win] $(find "$dist" -type f | wc -l) files, $(du -sh "$dist" | cut -f1) in $dist"
echo "[package-win] $zip_file ($(du -h "$zip_file" | cut -f1))"
