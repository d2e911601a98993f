#!/usr/bin/env bash
# Fetches and unpacks the Debian source packages that the Windows build
# compiles itself, the versions of the Linux build: brotli and simdjson (no
# mingw-w64 builds of them exist in Debian) and zlib, linked statically like
# the others. Needs root (or sudo) when apt has no source entries yet; fetches
# only what is not there yet.
set -euo pipefail
cd "$(dirname "$0")/.."
DEST="${PELORA_DEBIAN_SOURCES:-$PWD/.cache/debian-src}"
# Each source package with the installed package of it that the Linux build
# links, whose version it takes.
PACKAGES=(brotli:libbrotli-dev simdjson:libsimdjson-dev zlib:zlib1g-dev)

missing=()
for entry in "${PACKAGES[@]}"; do
  compgen -G "$DEST/${entry%%:*}-[0-9]*/" >/dev/null || missing+=("$entry")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# Source entries are derived from the machine's own deb entries, so the
# packages come from wherever its binary packages come from; none is named
# here.
if ! scripts/deb-src-entries.sh configured; then
  derived="$(mktemp -d)"
  trap 'rm -rf "$derived"' EXIT
  scripts/deb-src-entries.sh derive "$derived"
  eval "$(apt-config shell SOURCE_PARTS Dir::Etc::sourceparts/d)"
  $SUDO install -m 0644 "$derived"/* "$SOURCE_PARTS"
  $SUDO apt-get update -q
fi

mkdir -p "$DEST"
cd "$DEST"
wanted=()
for entry in "${missing[@]}"; do
  wanted+=("${entry%%:*}=$(dpkg-query -W -f='${source:Version}' "${entry#*:}")")
done
# Unpacked with Debian's patches applied.
apt-get source -q --only-source "${wanted[@]}" </dev/null
rm -f ./*.tar.* ./*.dsc ./*.asc
