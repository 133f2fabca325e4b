#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over our own sources, as they are compiled in
# build/ (or $BUILD_DIR). Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang-tidy
build_dir=${BUILD_DIR:-build}
# The compile commands and the moc files the tests include come from the build.
BUILD_DIR=$build_dir scripts/build.sh

root=$PWD
own="/(device|security|lines|panel|form|app|cli|tests|bench|tools)/[^/]+\.cpp$"
mapfile -t files < <(grep -o '"file": "[^"]*"' "$build_dir/compile_commands.json" |
    sed 's/^"file": "//; s/"$//' | grep -E "^$root$own" | sort -u)
[ ${#files[@]} -gt 0 ] || { echo "tidy: no sources in $build_dir/compile_commands.json" >&2; exit 1; }
echo "tidy: ${#files[@]} files"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
if command -v run-clang-tidy >/dev/null; then
    root_regex=$(sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$root")
    # It always asks for colour; the log is read without it.
    run-clang-tidy -quiet -p "$build_dir" -j"$(nproc)" "^$root_regex$own" 2>&1 |
        sed 's/\x1b\[[0-9;]*m//g' >"$log" || status=$?
    # Older run-clang-tidy has no -warnings-as-errors: a warning line fails just as well.
    grep -Eq ': (warning|error): ' "$log" && status=1
    grep -Ev '^(clang-tidy(-[0-9]+)? |[0-9]+ warnings? generated\.$)' "$log" || true
else
    printf '%s\0' "${files[@]}" |
        xargs -0 -n1 -P"$(nproc)" clang-tidy -p "$build_dir" --quiet --warnings-as-errors='*' \
            >"$log" 2>&1 || status=$?
    grep -Ev '^[0-9]+ warnings? generated\.$' "$log" || true
fi
[ "$status" -eq 0 ] && echo "tidy: clean" || echo "tidy: findings" >&2
exit "$status"
