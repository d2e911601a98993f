#!/usr/bin/env bash
# Installs what the shell needs, builds it and starts it (under a private Xvfb
# when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec scripts/with-display.sh "${BUILD_DIR:-build}/bin/pelora-cloud"
