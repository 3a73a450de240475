#!/usr/bin/env bash
# Runs a Win32 program under Wine with a private prefix inside the build tree.
# CTest calls it for every test of the cross build; parallel callers share one prefix,
# so its creation is serialised.
set -eu
exe="$1"
build_dir=$(cd "$(dirname "$exe")/.." && pwd)
export WINEPREFIX="${TOVRA_WINEPREFIX:-$build_dir/wineprefix}"
export WINEDEBUG="${TOVRA_WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
# Wine maps its shared user data at a fixed address. With the address space laid out at
# random, a new Windows process now and then finds that address taken ("failed to map the
# shared user data"), dies before its start-up, and its parent's CreateProcess or
# StartService fails with ERROR_INTERNAL_ERROR (about one start in 8000 here). Wine and
# every process it starts run with a fixed layout, where that cannot happen.
fixed_layout=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed_layout=(setarch "$(uname -m)" -R)
fi
wine_program=$(command -v wine)
wine() { "${fixed_layout[@]}" "$wine_program" "$@"; }
mkdir -p "$WINEPREFIX"
(
    flock 9
    # Wine's background processes (the server, services.exe, ...) outlive this call; they
    # must hold neither the lock nor the caller's output pipes, or CTest waits for them.
    wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
    if [ ! -f "$WINEPREFIX/.tovra-ready" ]; then
        echo "[wine] creating prefix $WINEPREFIX" >&2
        wine wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
        # The first boot leaves the service manager half set up (services started under it
        # time out), so restart the prefix once before its first real use.
        wineserver -k >/dev/null 2>&1 9>&- || true
        wineserver -w >/dev/null 2>&1 9>&- || true
        wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
        wine wineboot </dev/null >/dev/null 2>&1 9>&- || true
        touch "$WINEPREFIX/.tovra-ready"
    fi
    if [ ! -f "$WINEPREFIX/.tovra-qt-env" ]; then
        # Headless runs take Qt's offscreen platform and the software scene graph (Direct3D
        # does not work here). Wine hands no QT_* variables from this side to a Windows
        # program, so they go into the prefix's user environment, read when it starts.
        # Qt writes its warnings (QML errors among them) to the debugger unless told to use
        # the error stream: a program whose output is a pipe has no console.
        for setting in QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software QT_FORCE_STDERR_LOGGING=1; do
            wine reg add 'HKCU\Environment' /v "${setting%%=*}" /d "${setting#*=}" /f \
                </dev/null >/dev/null 2>&1 9>&- || true
        done
        wineserver -k >/dev/null 2>&1 9>&- || true
        wineserver -w >/dev/null 2>&1 9>&- || true
        wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
        touch "$WINEPREFIX/.tovra-qt-env"
    fi
    if [ ! -f "$WINEPREFIX/.tovra-null-graphics" ]; then
        # Without a display Wine loads no graphics driver and refuses every top-level window,
        # which Windows always makes (the client's session-end window is one). Wine's null
        # driver makes them, with nothing shown.
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1 9>&- || true
        wineserver -k >/dev/null 2>&1 9>&- || true
        wineserver -w >/dev/null 2>&1 9>&- || true
        wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
        touch "$WINEPREFIX/.tovra-null-graphics"
    fi
    wine wineboot </dev/null >/dev/null 2>&1 9>&- || true
) 9>"$WINEPREFIX.lock"
exec "${fixed_layout[@]}" "$wine_program" "$@"
