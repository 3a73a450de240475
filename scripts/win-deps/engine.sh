# Recipe of the engine's Windows dependencies, sourced by scripts/win-deps.sh.
# Its cache folder is named by a hash of this file with the cross compiler's and the host
# Qt's versions, so any change here builds a fresh prefix; win-deps.sh itself may change
# without a rebuild.
#
# Prefix layout:
#   bin/ lib/ include/   OpenSSL 3.0 (libcrypto-3-x64.dll, libssl-3-x64.dll)
#   qt/                  qtbase 6.4.2 for Windows (Core, Gui, Network, Concurrent, Test;
#                        TLS through Schannel) and QCoro 0.12 (Core, Network; static)
#                        against it
# Qt's host tools are Debian's native Qt 6.4.2 (/usr), the same version.

# Debian source packages: name=version, the upstream tarball, the folder it unpacks to.
# The archive serves some of them only as their upstream tarball (the .dsc answers 404);
# apt checks every file it fetches against the archive's index.
RECIPE_SOURCES=(
    "openssl=3.0.22-1~deb12u2 openssl_3.0.22.orig.tar.gz openssl-3.0.22"
    "qt6-base=6.4.2+dfsg-10 qt6-base_6.4.2+dfsg.orig.tar.xz qtbase-everywhere-src-6.4.2"
    "qcoro=0.12.0-1+deb13u1 qcoro_0.12.0.orig.tar.gz qcoro-0.12.0"
)
# Stages in build order: the name, then the source folder it builds.
RECIPE_STAGES=("openssl openssl-3.0.22" "qtbase qtbase-everywhere-src-6.4.2" "qcoro qcoro-0.12.0")
# Debian packages whose versions go into the hash with this file.
RECIPE_PACKAGES="g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev qt6-base-dev"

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

# Each stage: stage_NAME SOURCE-DIR BUILD-DIR PREFIX.
stage_openssl() {
    ( cd "$2" &&
      "$1/Configure" mingw64 CC=$MINGW_CC AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib \
          RC=x86_64-w64-mingw32-windres --prefix="$3" --libdir=lib shared no-tests &&
      make -j"$JOBS" build_libs &&
      make install_dev install_runtime_libs )
}

# Off: what the engine never uses. Schannel carries TLS (the engine links OpenSSL for its
# own crypto only). Debian's tarball keeps Qt's bundled zlib, pcre2, libpng, libjpeg,
# freetype and harfbuzz, which are used; it lacks the tablet header, so tablets are off.
# direct2d stays on: without it 6.4.2's DirectWrite font code does not build.
stage_qtbase() {
    write_toolchain "$3" "$2/toolchain.cmake"
    cmake -G Ninja -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$2/toolchain.cmake" \
        -DCMAKE_INSTALL_PREFIX="$3/qt" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_sql=OFF -DFEATURE_widgets=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_openssl=OFF -DINPUT_openssl=no \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
    ninja_build "$2"
    cmake --install "$2"
}

# Core and Network only: the engine's WebSocket streams take streamed HTTP on Windows,
# since no Qt WebSockets source is served. Static: GCC does not export the nested awaiter
# classes of QCoro's exported classes from a DLL, so a shared QCoro lacks them.
stage_qcoro() {
    write_toolchain "$3/qt" "$2/toolchain.cmake"
    cmake -G Ninja -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$2/toolchain.cmake" \
        -DCMAKE_INSTALL_PREFIX="$3/qt" -DCMAKE_PREFIX_PATH="$3/qt" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=OFF -DUSE_QT_VERSION=6 \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQCORO_BUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DQCORO_BUILD_TESTING=OFF \
        -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF -DQCORO_WITH_QTQUICK=OFF \
        -DQCORO_WITH_QML=OFF -DQCORO_WITH_QTTEST=OFF
    ninja_build "$2"
    cmake --install "$2"
}
