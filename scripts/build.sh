#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR): every target, or only $BUILD_TARGET and what
# it needs. Extra arguments go to cmake's configure.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake -S . -B "$build_dir" -DLPTPANEL_WERROR="$werror" "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
