#!/usr/bin/env bash
# Installs what the shell needs, builds it and starts it (under a private Xvfb
# when there is no display). With nothing to install or build, the shell
# starts at once.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
scripts/setup.sh
if [ -f "$BUILD_DIR/build.ninja" ]; then
  # Configured already: the build configures again by itself when the build
  # files changed, and does nothing when nothing did.
  cmake --build "$BUILD_DIR" --target pelora-cloud
else
  scripts/build.sh
fi
# On a private display the shell has no screen anyone sees: say where it is.
export PELORA_RUN_DISPLAY="${DISPLAY:-}"
# shellcheck disable=SC2016  # expanded by the inner shell, once it has a display
exec scripts/with-display.sh bash -c '
  if [ "$DISPLAY" != "$PELORA_RUN_DISPLAY" ]; then
    echo "run.sh: no display here, so the shell runs on a private Xvfb display $DISPLAY with no screen;" \
      "to see it: import -display $DISPLAY -window root shot.png (Ctrl+C ends both)" >&2
  fi
  unset PELORA_RUN_DISPLAY
  exec "$0"' "$BUILD_DIR/bin/pelora-cloud"
