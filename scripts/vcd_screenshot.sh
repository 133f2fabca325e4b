#!/usr/bin/env bash
# Renders a `lptctl run --vcd` of a few trial lines in GTKWave (on a throwaway Xvfb server)
# into docs/vcd-run.png. The run goes over bench/run_latency_ppdev.c, the benchmark's ppdev
# stand-in with a loopback on the status lines: no real port is reached.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh gtkwave xvfb xauth x11-apps imagemagick gcc
build_dir=${BUILD_DIR:-build}
[ -f "$build_dir/CMakeCache.txt" ] || cmake -S . -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target lptctl -j8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -shared -fPIC bench/run_latency_ppdev.c -o "$work/ppdev.so" -ldl
printf '%s\n' '# trial 1: event code 0x21 for 3 ms' 'code 0x21 3ms' 'wait 2ms' \
    'pulse Control0 1500us' 'Data7=1 Control3=1' 'wait 1ms' 'code 0x05 2ms' 'wait 1ms' |
    LD_PRELOAD=$work/ppdev.so "$build_dir/lptctl" run --watch --interval 100us --restore \
        --vcd "$work/run.vcd" >"$work/run.jsonl"

{
    echo 'set names [list]'
    for line in Data{0..7} Control{0..3} Status{0..4}; do
        echo "lappend names lpt.$line"
    done
    echo 'gtkwave::addSignalsFromList $names'
    echo 'gtkwave::/Time/Zoom/Zoom_Full'
} >"$work/view.tcl"
# shellcheck disable=SC2016 # the inner shell's variables
xvfb-run -a -s "-screen 0 1008x640x24" bash -c '
    cd "$0"
    gtkwave -S view.tcl run.vcd >gtkwave.log 2>&1 &
    viewer=$!
    sleep 6
    xwd -root -silent >screen.xwd
    kill "$viewer"' "$work"
convert "$work/screen.xwd" -crop 1008x640+0+0 docs/vcd-run.png
echo docs/vcd-run.png
