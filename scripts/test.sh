#!/usr/bin/env bash
# Builds everything (native and Windows cross presets) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

bash scripts/install-deps.sh

jobs=${TOVRA_JOBS:-$(nproc)}
# The native tree builds once, with every warning an error (same folder as "native", so the
# scripts that build it afterwards reuse it as it stands).
echo "[test] configure and build: native, warnings as errors"
cmake --preset native-werror >/dev/null
cmake --build --preset native-werror -j "$jobs"
echo "[test] Windows dependencies (scripts/win-deps.sh: reused, restored or built)"
bash scripts/win-deps.sh --set screens
TOVRA_WIN_DEPS_PREFIX=$(bash scripts/win-deps.sh --set screens --prefix)
export TOVRA_WIN_DEPS_PREFIX
echo "[test] configure and build: win (mingw-w64)"
cmake --preset win >/dev/null
cmake --build --preset win -j "$jobs"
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
