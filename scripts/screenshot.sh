#!/usr/bin/env bash
# Renders the demo window (simulated port with the loopback plug, a few lines switched on) on
# the offscreen platform into docs/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
[ -f "$build_dir/CMakeCache.txt" ] || cmake -S . -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target screenshot -j"$(nproc)"
QT_QPA_PLATFORM=offscreen "$build_dir/tools/screenshot" docs/screenshot.png
echo "docs/screenshot.png"
