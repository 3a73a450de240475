# Recipe of the screens' Windows dependencies (Qt 6.8.2), sourced by scripts/win-deps.sh.
# Debian's archive serves qtdeclarative only for 6.8.2 (trixie), with the qtbase of the same
# release; it serves qtshadertools only for 6.4.2 (bookworm). Its cache folder is named by a
# hash of this file with the compilers' versions.
#
# Prefix layout:
#   host/   qtbase 6.8.2, qtshadertools (qsb) and qtdeclarative 6.8.2 built for this machine:
#           the host tools of the cross build (QT_HOST_PATH)
#   qt/     qtbase 6.8.2 and qtdeclarative 6.8.2 for Windows (Core, Gui, Widgets, Network,
#           Qml, Quick, Quick Controls with the basic style; TLS through Schannel)
#
# Not complete yet: hostbase builds; hostshader does not, since the 6.4.2 shadertools source
# uses QtGui's pre-6.6 private shader headers (qshader_p_p.h), which 6.8 replaced with
# rhi/qshader_p.h. Qt 6.8's QShader still reads the .qsb format that 6.4.2's qsb writes
# (version 6), so Debian's binary qsb (package qt6-shader-baker) is the other way to bake.
RECIPE_SOURCES=(
    "qt6-base=6.8.2+dfsg-9+deb13u2 qt6-base_6.8.2+dfsg.orig.tar.xz qtbase-everywhere-src-6.8.2"
    "qt6-shadertools=6.4.2-1 qt6-shadertools_6.4.2.orig.tar.xz qtshadertools-everywhere-src-6.4.2"
    "qt6-declarative=6.8.2+dfsg-7 qt6-declarative_6.8.2+dfsg.orig.tar.xz qtdeclarative-everywhere-src-6.8.2"
)
RECIPE_STAGES=(
    "hostbase qtbase-everywhere-src-6.8.2"
    "hostshader qtshadertools-everywhere-src-6.4.2"
    "hostdecl qtdeclarative-everywhere-src-6.8.2"
    "qtbase qtbase-everywhere-src-6.8.2"
    "qtdecl qtdeclarative-everywhere-src-6.8.2"
)
RECIPE_PACKAGES="g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev g++"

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

# The host's qtbase: tools only need Core and Gui (qsb reads shaders through Gui's RHI);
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

# qsb from the only shadertools source served (6.4.2), built against the 6.8.2 host Qt and
# installed as that release's tool, which is what qtdeclarative 6.8.2 looks for. 6.8's
# header generation makes only the headers a module lists, and the tarball's own generated
# include/ folder is for 6.4.2, so the private global header is listed and that folder goes;
# 6.8 writes the private export macros into the module's one export header.
stage_hostshader() {
    sed -i 's/^set(QT_REPO_MODULE_VERSION .*/set(QT_REPO_MODULE_VERSION "6.8.2")/' "$1/.cmake.conf"
    grep -q 'qtshadertoolsglobal_p.h' "$1/src/shadertools/CMakeLists.txt" ||
        sed -i 's/^        qtshadertoolsglobal.h$/        qtshadertoolsglobal.h qtshadertoolsglobal_p.h/' "$1/src/shadertools/CMakeLists.txt"
    sed -i 's|<QtShaderTools/private/qtshadertoolsexports_p.h>|<QtShaderTools/qtshadertoolsexports.h>|' \
        "$1/src/shadertools/qtshadertoolsglobal_p.h"
    rm -rf "$1/include"
    cmake -G Ninja -S "$1" -B "$2" -DCMAKE_PREFIX_PATH="$3/host" -DCMAKE_INSTALL_PREFIX="$3/host" \
        -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    ninja_build "$2"
    cmake --install "$2"
}

stage_hostdecl() {
    cmake -G Ninja -S "$1" -B "$2" -DCMAKE_PREFIX_PATH="$3/host" -DCMAKE_INSTALL_PREFIX="$3/host" \
        -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_qml_debug=OFF -DFEATURE_quick_designer=OFF
    ninja_build "$2"
    cmake --install "$2"
}

stage_qtbase() {
    write_toolchain "$3/qt" "$2/toolchain.cmake"
    cmake -G Ninja -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$2/toolchain.cmake" \
        -DCMAKE_INSTALL_PREFIX="$3/qt" -DQT_HOST_PATH="$3/host" "${QT_COMMON[@]}" \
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
        -DFEATURE_qml_debug=OFF -DFEATURE_quick_designer=OFF
    ninja_build "$2"
    cmake --install "$2"
}
