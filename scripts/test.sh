#!/usr/bin/env bash
# Builds everything (native and Windows cross presets) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

bash scripts/install-deps.sh

jobs=${TOVRA_JOBS:-$(nproc)}
# A value of a configured tree's cache ("" when the tree is not configured).
cached() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" 2>/dev/null || true; }
# The native tree builds with every warning an error (same folder as "native", so the
# scripts that build it afterwards reuse it as it stands). It is configured once, as the run
# command's is (a configured tree re-runs CMake by itself when an input changed), and again
# only when it was configured without warnings as errors.
if [ "$(cached build/native CMAKE_COMPILE_WARNING_AS_ERROR)" != ON ] || [ ! -f build/native/build.ninja ]; then
    echo "[test] configure: native, warnings as errors"
    cmake --preset native-werror >/dev/null
fi
echo "[test] build: native ($jobs jobs)"
bash scripts/build.sh test build/native "$jobs"
echo "[test] Windows dependencies (scripts/win-deps.sh: reused, restored or built)"
bash scripts/win-deps.sh --set screens
TOVRA_WIN_DEPS_PREFIX=$(bash scripts/win-deps.sh --set screens --prefix)
export TOVRA_WIN_DEPS_PREFIX
# Likewise the Windows tree, and again when the dependency prefix moved.
if [ "$(cached build/win TOVRA_WIN_DEPS_PREFIX)" != "$TOVRA_WIN_DEPS_PREFIX" ] || [ ! -f build/win/build.ninja ]; then
    echo "[test] configure: win (mingw-w64)"
    cmake --preset win >/dev/null
fi
echo "[test] build: win ($jobs jobs)"
bash scripts/build.sh test build/win "$jobs"
echo "[test] the Windows distribution folder and zip"
bash scripts/package-win.sh

export WINEPREFIX="$PWD/build/win/wineprefix"
cleanup() { wineserver -k >/dev/null 2>&1 || true; }
trap cleanup EXIT

status=0
if [ -f scripts/fuzz.sh ]; then
    # A short budget per target keeps the test command quick; scripts/fuzz.sh on its own
    # fuzzes longer.
    echo "[test] bounded fuzz runs"
    FUZZ_SECONDS="${FUZZ_SECONDS:-10}" bash scripts/fuzz.sh || status=1
fi
echo "[test] tests: win (under Wine)"
ctest --preset win -j 4 || status=1
echo "[test] built and fuzzed in $(( $(date +%s) - start )) s; native tests last, so CTest's summary closes the run"
ctest --preset native-werror -j "$jobs" || status=1
exit $status
