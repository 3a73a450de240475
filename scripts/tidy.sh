#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy at the root) over our sources through the native build's
# compile database: scripts/tidy.sh [file-regex]. Not part of the test command: a whole run
# takes several minutes. The native build is brought up to date first, since the sources
# include moc output and generated tables.
set -euo pipefail
cd "$(dirname "$0")/.."
filter="${1:-/(client|service|testbed|bench)/}"
cmake --preset native >/dev/null
cmake --build --preset native -j "${TIDY_JOBS:-6}"
# A copy of the database without the generated sources.
mkdir -p build/tidy
python3 - build/native/compile_commands.json build/tidy/compile_commands.json <<'EOF'
import json, os, sys
build = os.path.abspath("build") + "/"
out = []
for e in json.load(open(sys.argv[1])):
    if os.path.abspath(e["file"]).startswith(build):
        continue
    out.append(e)
json.dump(out, open(sys.argv[2], "w"), indent=1)
EOF
run-clang-tidy-14 -quiet -p build/tidy -j "${TIDY_JOBS:-6}" \
    -extra-arg=-Wno-unknown-warning-option "$filter"
