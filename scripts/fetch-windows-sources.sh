#!/usr/bin/env bash
# Fetches and unpacks the Debian source packages that the Windows build
# compiles itself, the versions of the Linux build: brotli and simdjson (no
# mingw-w64 builds of them exist in Debian) and zlib, linked statically like
# the others. Needs root (or sudo) for the source list; fetches only what is
# not there yet.
set -euo pipefail
cd "$(dirname "$0")/.."
DEST="${PELORA_DEBIAN_SOURCES:-$PWD/.cache/debian-src}"
PACKAGES=(brotli simdjson zlib)

missing=()
for p in "${PACKAGES[@]}"; do
  compgen -G "$DEST/$p-[0-9]*/" >/dev/null || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
LIST=/etc/apt/sources.list.d/debian-bookworm-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  $SUDO tee "$LIST" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  $SUDO apt-get update -q
fi

mkdir -p "$DEST"
cd "$DEST"
# Unpacked with Debian's patches applied.
apt-get source -q "${missing[@]}" </dev/null
rm -f ./*.tar.* ./*.dsc ./*.asc
