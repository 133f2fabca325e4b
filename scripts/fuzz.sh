#!/usr/bin/env bash
# Builds build-fuzz/ (or $FUZZ_BUILD_DIR) with clang, libFuzzer and the sanitizers, and fuzzes
# lptctl run's line parser for SECONDS (default 60) from the seeds in tests/fuzz_seeds.
# Any crash, hang or write to the port for a refused line stops it with the input saved.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DLPTPANEL_FUZZ=ON -DLPTPANEL_BENCHMARKS=OFF \
    >/dev/null
cmake --build "$build_dir" --target fuzz_run_lines -j8
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
"$build_dir/tests/fuzz_run_lines" -max_total_time="${1:-60}" -max_len=512 -timeout=5 \
    "$corpus" tests/fuzz_seeds
