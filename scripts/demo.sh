#!/usr/bin/env bash
# Installs what is missing, builds the demo alone into build/ and starts it over a simulated port.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
echo "Building the demo alone (build/lptpanel-demo), then starting it; scripts/test.sh builds the rest."
BUILD_DIR=build BUILD_TARGET=lptpanel-demo scripts/build.sh
exec build/lptpanel-demo "$@"
