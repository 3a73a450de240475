#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run command need.
# Idempotent: only missing packages are fetched. Once a set has been found complete, a stamp
# named after the hash of its list skips the check on later runs until the list changes;
# remove the stamp (its path is printed) to check again.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-websockets-dev qt6-svg-dev qt6-httpserver-dev qt6-tools-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-window
  qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtqml-workerscript
  qml6-module-qtqml qml6-module-qtquick-shapes
  qt6-webengine-dev qml6-module-qtwebengine qml6-module-qtwebchannel
  qcoro-qt6-dev libssl-dev zlib1g-dev nlohmann-json3-dev
  geoip-database libgeoip-dev ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  xvfb xauth x11-utils imagemagick fonts-wqy-microhei
  fonts-noto-cjk fonts-noto-color-emoji
  g++-mingw-w64-x86-64-posix wine wine64 curl
  perl make xz-utils debian-archive-keyring
  qt6-shader-baker qt6-shadertools-dev librsvg2-bin jq
  libglib2.0-bin gsettings-desktop-schemas
)

list_hash=$(printf '%s\n' "${PACKAGES[@]}" | sha256sum | cut -d' ' -f1)
stamp="${XDG_CACHE_HOME:-$HOME/.cache}/tovra/deps-${list_hash:0:16}.stamp"
if [ -f "$stamp" ]; then
  echo "[deps] package set unchanged since its last check ($stamp)"
  exit 0
fi
write_stamp() {
  mkdir -p "$(dirname "$stamp")"
  printf '%s\n' "${PACKAGES[@]}" > "$stamp"
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "[deps] all ${#PACKAGES[@]} packages present"
  write_stamp
  exit 0
fi

echo "[deps] installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
write_stamp
echo "[deps] done"
