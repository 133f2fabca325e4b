#!/usr/bin/env bash
# Installs what is missing, builds the window alone into build/ and starts it; the tests and the
# rest are built by scripts/build.sh or scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
echo "Building the window alone (build/lptpanel), then starting it; scripts/test.sh builds the rest."
BUILD_DIR=build BUILD_TARGET=lptpanel scripts/build.sh
exec build/lptpanel "$@"
