#!/usr/bin/env bash
# Installs every Debian package the shell needs to build, run and be tested.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format ccache mold
  clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev libidn2-dev libbrotli-dev libsimdjson-dev libasio-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick
  python3 openssl osslsigncode iproute2 procps util-linux
  network-manager-gnome dbus-x11 dbus-daemon openbox
  bubblewrap xdg-dbus-proxy
  xdg-utils xdg-user-dirs libglib2.0-bin
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine wine64 googletest dpkg-dev
)

# One question to dpkg for all of them: with everything there, a start does
# not wait for the check.
declare -A installed=()
while read -r name state; do
  if [ "$state" = installed ]; then installed["$name"]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi
