#!/usr/bin/env bash
# Formats our C++ sources and headers with .clang-format (Debian's clang-format 14):
#   scripts/format.sh          rewrites every file that differs
#   scripts/format.sh --check  changes nothing; lists the files that differ and fails if any do
# The files are the tracked ones under our own folders; generated sources live in build/ and
# are never tracked, and third-party code (none is vendored today) is left as it came.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
    "") ;;
    --check) check=1 ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

tool="${CLANG_FORMAT:-clang-format}"
if ! command -v "$tool" >/dev/null; then
    echo "format: $tool not found (scripts/install-deps.sh installs it)" >&2
    exit 2
fi

folders=(client service testbed bench fuzz)
# Paths matching this are not ours to format.
exclude='(^|/)(third_party|vendor|generated)/'
# Outside a checkout of its own (an unpacked copy, even one inside another checkout) the files
# are found on disk.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    mapfile -t files < <(git ls-files -- "${folders[@]}" | grep -E '\.(c|cc|cpp|h|hpp)$' | grep -Ev "$exclude")
else
    mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
        -o -name '*.h' -o -name '*.hpp' \) | grep -Ev "$exclude" | sort)
fi

if [ "$check" -eq 0 ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "${FORMAT_JOBS:-4}" "$tool" -i --style=file
    echo "format: ${#files[@]} files formatted"
    exit 0
fi

# One line per differing file (short writes, so the parallel checks do not mix their lines).
mapfile -t differ < <(printf '%s\0' "${files[@]}" |
    xargs -0 -P "${FORMAT_JOBS:-4}" -I{} sh -c '"$0" --style=file "$1" | cmp -s - "$1" || echo "$1"' "$tool" {} |
    sort)
if [ ${#differ[@]} -gt 0 ]; then
    printf '%s\n' "${differ[@]}"
    echo "format: ${#differ[@]} of ${#files[@]} files differ from .clang-format (run scripts/format.sh)" >&2
    exit 1
fi
echo "format: ${#files[@]} files match .clang-format"
