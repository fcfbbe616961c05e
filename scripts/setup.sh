#!/usr/bin/env bash
# Installs every Debian package the build, the application and the tests need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build git
  libssl-dev libarchive-dev libicu-dev nlohmann-json3-dev libcurl4-openssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev brotli
  libgtest-dev libgmock-dev googletest
  zlib1g-dev
  nodejs npm
  python3
  age tar libarchive-tools openssl ca-certificates
  xvfb xauth webkit2gtk-driver xdotool imagemagick
  dbus-x11 at-spi2-core python3-gi gir1.2-atspi-2.0
  time strace util-linux
  clang-19 libclang-rt-19-dev llvm-19
  gdb
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine64
  binutils-mingw-w64-x86-64
  curl xz-utils icu-devtools
  dpkg-dev file desktop-file-utils appstream shared-mime-info libglib2.0-bin
  nsis
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Node comes preinstalled on some machines outside Debian's packages; keep that one.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
