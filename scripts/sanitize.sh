#!/usr/bin/env bash
# Builds build-asan/ (or $ASAN_BUILD_DIR) with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the tests there. Any report fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build_dir=${ASAN_BUILD_DIR:-build-asan}
BUILD_DIR=$build_dir scripts/build.sh -DLPTPANEL_SANITIZE=ON -DLPTPANEL_BENCHMARKS=OFF \
    -DCMAKE_BUILD_TYPE=Debug

# The leak check's walk over dynamic TLS trips over the ranges of plugins Qt loads with dlopen
# (the xcb platform) and kills the check itself; without that tracking the check still runs.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The package comes from the normal tree; an instrumented binary has no place in it.
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" -LE package
