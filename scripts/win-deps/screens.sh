# Recipe of the Windows client's dependencies (Qt 6.8.2 with Qt Quick), sourced by
# scripts/win-deps.sh. Debian's archive serves qtdeclarative only for 6.8.2 (trixie), with the
# qtbase of the same release; it serves no qtshadertools source that builds against 6.8, so
# shaders are baked by Debian's binary qsb (qt6-shader-baker, 6.4.2): the .qsb files it writes
# (format 6) are read by 6.8's QShader. Its cache folder is named by a hash of this file with
# the versions of the packages below.
#
# Prefix layout:
#   host/                qtbase 6.8.2 and qtdeclarative 6.8.2 built for this machine: the host
#                        tools of the cross build (QT_HOST_PATH), with a Qt6ShaderToolsTools
#                        package that points at Debian's qsb
#   bin/ lib/ include/   OpenSSL 3.0 for Windows (libcrypto-3-x64.dll, libssl-3-x64.dll)
#   qt/                  qtbase 6.8.2 and qtdeclarative 6.8.2 for Windows (Core, Gui, Widgets,
#                        Network, Concurrent, Test, Qml, Quick, Quick Controls with the Basic
#                        style; TLS through Schannel) and QCoro 0.12 (Core, Network; static)
RECIPE_SOURCES=(
    "qt6-base=6.8.2+dfsg-9+deb13u2 qt6-base_6.8.2+dfsg.orig.tar.xz qtbase-everywhere-src-6.8.2"
    "qt6-declarative=6.8.2+dfsg-7 qt6-declarative_6.8.2+dfsg.orig.tar.xz qtdeclarative-everywhere-src-6.8.2"
    "openssl=3.0.22-1~deb12u2 openssl_3.0.22.orig.tar.gz openssl-3.0.22"
    "qcoro=0.12.0-1+deb13u1 qcoro_0.12.0.orig.tar.gz qcoro-0.12.0"
)
# Stages in build order: the name, then the source folder it builds (none for hostqsb).
RECIPE_STAGES=(
    "hostbase qtbase-everywhere-src-6.8.2"
    "hostqsb"
    "hostdecl qtdeclarative-everywhere-src-6.8.2"
    "qtbase qtbase-everywhere-src-6.8.2"
    "qtdecl qtdeclarative-everywhere-src-6.8.2"
    "openssl openssl-3.0.22"
    "qcoro qcoro-0.12.0"
)
RECIPE_PACKAGES="g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev g++ qt6-shader-baker qt6-shadertools-dev"

MINGW_CC=x86_64-w64-mingw32-gcc-posix
MINGW_CXX=x86_64-w64-mingw32-g++-posix

write_toolchain() {  # $1: prefix searched besides mingw's own, $2: file
    cat > "$2" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $MINGW_CC)
set(CMAKE_CXX_COMPILER $MINGW_CXX)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $1)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
}

QT_COMMON=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
           -DQT_BUILD_BENCHMARKS=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF)

# The host's qtbase: the tools need Core, and Qt Quick's host build needs Gui;
# no platform plugin, OpenGL or system libraries beyond the C library.
stage_hostbase() {
    cmake -G Ninja -S "$1" -B "$2" -DCMAKE_INSTALL_PREFIX="$3/host" "${QT_COMMON[@]}" \
        -DFEATURE_widgets=OFF -DFEATURE_xcb=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
        -DFEATURE_glib=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF -DFEATURE_gtk3=OFF \
        -DFEATURE_libinput=OFF -DFEATURE_evdev=OFF -DFEATURE_linuxfb=OFF -DFEATURE_eglfs=OFF \
        -DFEATURE_vnc=OFF -DFEATURE_xkbcommon=OFF -DFEATURE_fontconfig=OFF -DFEATURE_wayland=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF -DFEATURE_zstd=OFF
    ninja_build "$2"
    cmake --install "$2"
}

# The shader tools package qtdeclarative looks for in the host prefix: Qt6::qsb is Debian's
# qsb, and the shader macros are the ones Debian ships with it (qt6-shadertools-dev), taken
# in place. 6.8's modules pass three arguments those macros do not know; they are dropped:
# MULTIVIEW (extra variants for multi-view XR rendering, which the client never does),
# ZORDER_LOC (particles only, which are not built) and PRECOMPILE (fxc exists on Windows
# hosts only; the HLSL stays source and Direct3D compiles it at run time).
stage_hostqsb() {
    local dir="$3/host/lib/cmake/Qt6ShaderToolsTools"
    mkdir -p "$dir"
    cat > "$dir/Qt6ShaderToolsToolsConfigVersion.cmake" <<'VERSION'
set(PACKAGE_VERSION 6.4.2)
set(PACKAGE_VERSION_COMPATIBLE FALSE)
if(PACKAGE_FIND_VERSION_MAJOR EQUAL 6)
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
VERSION
    cat > "$dir/Qt6ShaderToolsToolsConfig.cmake" <<'CONFIG'
foreach(name Qt6::qsb Qt::qsb)
    if(NOT TARGET ${name})
        add_executable(${name} IMPORTED GLOBAL)
        set_target_properties(${name} PROPERTIES IMPORTED_LOCATION /usr/lib/qt6/bin/qsb)
    endif()
endforeach()
include(/usr/lib/x86_64-linux-gnu/cmake/Qt6ShaderToolsTools/Qt6ShaderToolsMacros.cmake)
function(qt_internal_add_shaders target resource)
    set(kept "")
    set(skip FALSE)
    foreach(arg IN LISTS ARGN)
        if(skip)
            set(skip FALSE)
        elseif(arg STREQUAL "ZORDER_LOC")
            set(skip TRUE)
        elseif(NOT arg STREQUAL "MULTIVIEW" AND NOT arg STREQUAL "PRECOMPILE")
            list(APPEND kept "${arg}")
        endif()
    endforeach()
    _qt_internal_add_shaders_impl(${target} ${resource} ${kept} _QT_INTERNAL)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "OUTPUT_TARGETS" "")
    if(arg_OUTPUT_TARGETS)
        set(${arg_OUTPUT_TARGETS} ${${arg_OUTPUT_TARGETS}} PARENT_SCOPE)
    endif()
endfunction()
set(Qt6ShaderToolsTools_FOUND TRUE)
CONFIG
    /usr/lib/qt6/bin/qsb --version
}

# What the client does not load is off on both sides (the host's tools must match what the
# Windows build asks for): QML debugging, particles, the styles other than Basic.
DECL_FEATURES=(-DFEATURE_qml_debug=OFF -DFEATURE_quick_designer=OFF -DFEATURE_quick_particles=OFF
               -DFEATURE_qml_xmllistmodel=OFF -DFEATURE_quickcontrols2_fusion=OFF
               -DFEATURE_quickcontrols2_imagine=OFF -DFEATURE_quickcontrols2_material=OFF
               -DFEATURE_quickcontrols2_universal=OFF -DFEATURE_quickcontrols2_fluentwinui3=OFF
               -DFEATURE_quickcontrols2_windows=OFF -DFEATURE_quickcontrols2_macos=OFF
               -DFEATURE_quickcontrols2_ios=OFF)

stage_hostdecl() {
    cmake -G Ninja -S "$1" -B "$2" -DCMAKE_PREFIX_PATH="$3/host" -DCMAKE_INSTALL_PREFIX="$3/host" \
        -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF "${DECL_FEATURES[@]}"
    ninja_build "$2"
    cmake --install "$2"
}

# Qt's hardening flags, as Qt's other modules take them from this build: stack clash
# protection is off, since mingw-w64's GCC 12 stops with an internal error when it emits the
# unwind data of a function whose frame it probes (the bundled PCRE2 already); the stack
# protector stays, its checks live in GCC's libssp, which Qt's build does not link on
# mingw-w64 (so Qt's DLLs import libssp-0.dll): it joins CMake's own list of Windows
# libraries, which the variable replaces.
WIN_STANDARD_LIBRARIES="-lssp -lkernel32 -luser32 -lgdi32 -lwinspool -lshell32 -lole32 -loleaut32 -luuid -lcomdlg32 -ladvapi32"
# Accessibility is off for Windows: Qt 6.8's UI Automation layer needs the provider interfaces
# of mingw-w64 11 and later, and Debian 12's mingw-w64 10 headers have none of them.
QT_WIN_HARDENING=(-DFEATURE_stack_clash_protection=OFF -DFEATURE_accessibility=OFF
                  "-DCMAKE_C_STANDARD_LIBRARIES=$WIN_STANDARD_LIBRARIES"
                  "-DCMAKE_CXX_STANDARD_LIBRARIES=$WIN_STANDARD_LIBRARIES")

stage_qtbase() {
    write_toolchain "$3/qt" "$2/toolchain.cmake"
    cmake -G Ninja -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$2/toolchain.cmake" \
        -DCMAKE_INSTALL_PREFIX="$3/qt" -DQT_HOST_PATH="$3/host" "${QT_COMMON[@]}" "${QT_WIN_HARDENING[@]}" \
        -DFEATURE_widgets=ON -DFEATURE_tabletevent=OFF -DFEATURE_openssl=OFF -DINPUT_openssl=no \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
    ninja_build "$2"
    cmake --install "$2"
}

stage_qtdecl() {
    write_toolchain "$3/qt" "$2/toolchain.cmake"
    cmake -G Ninja -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$2/toolchain.cmake" \
        -DCMAKE_INSTALL_PREFIX="$3/qt" -DCMAKE_PREFIX_PATH="$3/qt" -DQT_HOST_PATH="$3/host" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        "${DECL_FEATURES[@]}" "${QT_WIN_HARDENING[@]}"
    ninja_build "$2"
    cmake --install "$2"
}

stage_openssl() {
    ( cd "$2" &&
      "$1/Configure" mingw64 CC=$MINGW_CC AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib \
          RC=x86_64-w64-mingw32-windres --prefix="$3" --libdir=lib shared no-tests &&
      make -j"$JOBS" build_libs &&
      make install_dev install_runtime_libs )
}

# Core and Network only: the engine's WebSocket streams take streamed HTTP on Windows, since
# no Qt WebSockets source is served. Static: GCC does not export the nested awaiter classes
# of QCoro's exported classes from a DLL, so a shared QCoro lacks them.
stage_qcoro() {
    write_toolchain "$3/qt" "$2/toolchain.cmake"
    cmake -G Ninja -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$2/toolchain.cmake" \
        -DCMAKE_INSTALL_PREFIX="$3/qt" -DCMAKE_PREFIX_PATH="$3/qt" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=OFF -DUSE_QT_VERSION=6 \
        -DQT_HOST_PATH="$3/host" -DQT_HOST_PATH_CMAKE_DIR="$3/host/lib/cmake" \
        -DQCORO_BUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DQCORO_BUILD_TESTING=OFF \
        -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF -DQCORO_WITH_QTQUICK=OFF \
        -DQCORO_WITH_QML=OFF -DQCORO_WITH_QTTEST=OFF
    ninja_build "$2"
    cmake --install "$2"
}
