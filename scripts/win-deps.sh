#!/usr/bin/env bash
# Cross-builds the Windows dependencies from Debian's source packages into a cache folder
# outside the clone, one prefix per recipe (scripts/win-deps/NAME.sh), named by a hash of
# the recipe. A complete prefix is reused at once; an interrupted build goes on where it
# stopped.
#
#   win-deps.sh [--set NAME]...         build or restore (default set: screens)
#   win-deps.sh --set NAME --prefix     print the prefix folder (no build)
#   win-deps.sh --set NAME --hash       print the recipe hash (no build)
#   win-deps.sh --set NAME --pack FILE  build or restore, then write the prefix as one archive
#
# Environment:
#   TOVRA_WIN_DEPS_DIR      cache root (default /var/cache/tovra-win-deps)
#   TOVRA_WIN_DEPS_ARCHIVE  archive(s) to seed from, separated by ':'; an archive is used
#                           for the set whose hash it carries and refused for any other
#
# Without such an archive, scripts/win-deps/packed/SET-HASH.tar.* (committed with the recipe,
# written by --pack) seeds the cache when its hash is the recipe's.
#   TOVRA_WIN_DEPS_JOBS     parallel jobs (default: the cores, at most 6)
#
# Sources come only from Debian's archive (the host the machine's own apt sources name),
# through `apt-get source --download-only` with a private sources list and private apt
# state under the cache root; the machine's apt configuration is never changed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ROOT=${TOVRA_WIN_DEPS_DIR:-/var/cache/tovra-win-deps}
cores=$(nproc)
JOBS=${TOVRA_WIN_DEPS_JOBS:-$(( cores > 6 ? 6 : cores ))}
export JOBS

sets=()
action=build
pack_file=""
while [ $# -gt 0 ]; do
    case $1 in
        --set) sets+=("$2"); shift 2 ;;
        --prefix) action=prefix; shift ;;
        --hash) action=hash; shift ;;
        --pack) action=pack; pack_file=$2; shift 2 ;;
        -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "[win-deps] unknown argument: $1" >&2; exit 2 ;;
    esac
done
[ ${#sets[@]} -gt 0 ] || sets=(screens)
if [ "$action" != build ] && [ ${#sets[@]} -ne 1 ]; then
    echo "[win-deps] --prefix, --hash and --pack take exactly one --set" >&2
    exit 2
fi

log() { echo "[win-deps] $*" >&2; }

recipe_file() {
    local file="$here/win-deps/$1.sh"
    [ -f "$file" ] || { log "no recipe named $1 (scripts/win-deps/$1.sh)"; exit 2; }
    echo "$file"
}

# The recipe's text and the versions of the Debian packages it builds with.
recipe_hash() {
    local file
    file=$(recipe_file "$1")
    local packages
    packages=$(bash -c "source '$file'; echo \$RECIPE_PACKAGES")
    {
        cat "$file"
        for p in $packages; do echo "$p $(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || echo missing)"; done
    } | sha256sum | cut -c1-16
}

prefix_of() { echo "$ROOT/$1-$(recipe_hash "$1")"; }

# Private apt state for source downloads: deb-src lines for the suites below on the archive
# host the machine's own sources use.
APT_DIR="$ROOT/apt"
apt_private() {
    apt-get -q -o Dir::Etc::SourceList="$APT_DIR/sources.list" -o Dir::Etc::SourceParts="$APT_DIR/parts" \
        -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" \
        -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts="$APT_DIR/prefs.d" \
        -o APT::Sandbox::User=root "$@"
}

debian_host() {
    local host
    host=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
               grep -v '^[[:space:]]*#' | grep -oE 'https?://[^ ]+/debian/?( |$)' | head -1 | tr -d ' ')
    echo "${host:-http://deb.debian.org/debian}"
}

apt_setup() {
    [ -f "$APT_DIR/updated" ] && [ -n "$(find "$APT_DIR/updated" -mmin -1440 2>/dev/null)" ] && return 0
    mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial" "$APT_DIR/parts" "$APT_DIR/prefs.d"
    local host security
    host=$(debian_host)
    host=${host%/}
    security="${host%/debian}/debian-security"
    {
        for suite in bookworm trixie; do
            echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $host $suite main"
        done
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $security bookworm-security main"
    } > "$APT_DIR/sources.list"
    log "reading the source indexes of $host (private apt state in $APT_DIR)"
    apt_private update >/dev/null
    touch "$APT_DIR/updated"
}

# Fetches one source package's upstream tarball into $ROOT/src. The archive answers 404 for
# some .dsc and Debian-diff files; only the tarball is needed, so those misses are allowed,
# a missing tarball is not.
fetch_source() {
    local pkg=$1 tarball=$2
    mkdir -p "$ROOT/src"
    [ -f "$ROOT/src/$tarball" ] && return 0
    apt_setup
    log "fetching $pkg ($tarball)"
    ( cd "$ROOT/src" && apt_private source --download-only "$pkg" >"$ROOT/src/.fetch.log" 2>&1 ) || true
    if [ ! -f "$ROOT/src/$tarball" ]; then
        log "Debian's archive did not serve $tarball for $pkg:"
        grep -E '^(E|W):' "$ROOT/src/.fetch.log" >&2 || cat "$ROOT/src/.fetch.log" >&2
        exit 1
    fi
}

# Ninja with a progress line every minute instead of its whole output; the log keeps it.
ninja_build() {
    local build=$1 logf="$1/ninja.log"
    ninja -C "$build" -j "$JOBS" >"$logf" 2>&1 &
    local pid=$! last=""
    while kill -0 "$pid" 2>/dev/null; do
        sleep 5
        [ $(( SECONDS % 60 )) -lt 5 ] || continue
        last=$(grep -oE '^\[[0-9]+/[0-9]+\]' "$logf" | tail -1 || true)
        [ -z "$last" ] || log "  $(basename "$build") $last"
    done
    if ! wait "$pid"; then
        log "build failed in $build; the end of $logf:"
        tail -30 "$logf" >&2
        return 1
    fi
}
export -f ninja_build log

# Unpacks the archive into the cache when it carries this set's hash; anything else is
# refused, so a stale archive never passes for the current recipe.
seed_from_archive() {
    local set=$1 hash=$2 prefix=$3 archive
    [ -n "${TOVRA_WIN_DEPS_ARCHIVE:-}" ] || return 1
    IFS=':' read -ra archives <<< "$TOVRA_WIN_DEPS_ARCHIVE"
    for archive in "${archives[@]}"; do
        [ -n "$archive" ] || continue
        local name
        name=$(basename "$archive")
        name=${name%%.tar*}
        [ "${name%%-*}" = "$set" ] || continue
        if [ "$name" != "$set-$hash" ]; then
            log "refusing $archive: it holds $name, the recipe needs $set-$hash"
            exit 1
        fi
        [ -f "$archive" ] || { log "no such archive: $archive"; exit 1; }
        log "seeding $set from $archive"
        local tmp="$prefix.seed"
        rm -rf "$tmp" && mkdir -p "$tmp"
        tar -xf "$archive" -C "$tmp"
        if [ "$(cat "$tmp/.recipe-hash" 2>/dev/null)" != "$hash" ] || [ ! -f "$tmp/.complete" ]; then
            rm -rf "$tmp"
            log "refusing $archive: its content does not carry the hash $hash"
            exit 1
        fi
        rm -rf "$prefix" && mv "$tmp" "$prefix"
        return 0
    done
    return 1
}

build_set() {
    local set=$1 file hash prefix work start
    file=$(recipe_file "$set")
    hash=$(recipe_hash "$set")
    prefix="$ROOT/$set-$hash"
    if [ -f "$prefix/.complete" ]; then
        log "$set: complete in $prefix"
        return 0
    fi
    mkdir -p "$ROOT"
    if seed_from_archive "$set" "$hash" "$prefix"; then
        log "$set: restored into $prefix"
        return 0
    fi
    # A prefix packed for exactly this recipe travels with the clone, so a fresh machine (and
    # CI, whose run would not fit the Qt build) restores it in seconds; one packed for an
    # older recipe or other package versions is passed over and the prefix built.
    local packed
    for packed in "$here/win-deps/packed/$set-$hash".tar.*; do
        [ -f "$packed" ] || continue
        if TOVRA_WIN_DEPS_ARCHIVE="$packed" seed_from_archive "$set" "$hash" "$prefix"; then
            log "$set: restored into $prefix"
            return 0
        fi
    done
    start=$SECONDS
    work="$ROOT/work/$set-$hash"
    mkdir -p "$prefix/.stamps" "$work"
    # shellcheck source=/dev/null
    source "$file"
    local entry pkg tarball folder
    for entry in "${RECIPE_SOURCES[@]}"; do
        read -r pkg tarball folder <<< "$entry"
        fetch_source "$pkg" "$tarball"
        if [ ! -d "$work/src/$folder" ]; then
            mkdir -p "$work/src"
            log "unpacking $tarball"
            tar -xf "$ROOT/src/$tarball" -C "$work/src"
        fi
    done
    local i=0 n=${#RECIPE_STAGES[@]} name
    for entry in "${RECIPE_STAGES[@]}"; do
        i=$((i + 1))
        read -r name folder <<< "$entry"
        if [ -f "$prefix/.stamps/$name" ]; then
            log "$set [$i/$n] $name: done before"
            continue
        fi
        log "$set [$i/$n] $name: building (log in $work/$name)"
        local t0=$SECONDS
        mkdir -p "$work/$name"
        # A subshell outside any condition, so a failing step inside the stage ends it
        # (errexit is ignored in functions called from an if).
        set +e
        ( set -e; "stage_$name" "$work/src/$folder" "$work/$name" "$prefix" ) >"$work/$name/stage.log" 2>&1
        local rc=$?
        set -e
        if [ $rc -ne 0 ]; then
            log "$set: stage $name failed; the end of $work/$name/stage.log:"
            tail -40 "$work/$name/stage.log" >&2
            exit 1
        fi
        touch "$prefix/.stamps/$name"
        log "$set [$i/$n] $name: built in $(( SECONDS - t0 )) s"
    done
    echo "$hash" > "$prefix/.recipe-hash"
    touch "$prefix/.complete"
    log "$set: complete in $prefix after $(( SECONDS - start )) s"
}

case $action in
    hash) recipe_hash "${sets[0]}" ;;
    prefix) prefix_of "${sets[0]}" ;;
    build) for s in "${sets[@]}"; do build_set "$s"; done ;;
    pack)
        build_set "${sets[0]}"
        prefix=$(prefix_of "${sets[0]}")
        mkdir -p "$(dirname "$pack_file")"
        log "packing $prefix into $pack_file"
        case $pack_file in
            *.tar.xz) comp=(-I 'xz -T0 -6') ;;
            *.tar.gz) comp=(-z) ;;
            *.tar.zst) comp=(-I zstd) ;;
            *) log "--pack wants a .tar.xz, .tar.gz or .tar.zst file"; exit 2 ;;
        esac
        tar -C "$prefix" --exclude=./.stamps "${comp[@]}" -cf "$pack_file.partial" .
        mv "$pack_file.partial" "$pack_file"
        log "wrote $pack_file ($(du -h "$pack_file" | cut -f1))"
        ;;
esac
