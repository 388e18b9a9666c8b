#!/usr/bin/env bash
# Every benchmark in one run, as one markdown table on standard output (or
# written into bench/README.md with --readme): builds the native benchmarks
# and the Windows program in Release, starts a virtual display and a Wine
# server of its own, and runs bench/bench_table.py. Takes a few minutes.
#   bench/run_all.sh [--readme] [--repeat N] [--startup-runs N]
# Folders, unless given in the environment:
#   QUORREL_BENCH_BUILD    native build        (build/bench)
#   QUORREL_BENCH_WINDOWS  Windows build       (build/bench-windows)
#   QUORREL_BENCH_PREFIX   Wine prefix         (build/bench-wineprefix)
#   QUORREL_BENCH_DISPLAY  X display, e.g. :67 (the first free one from :90)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
native=${QUORREL_BENCH_BUILD:-$root/build/bench}
windows=${QUORREL_BENCH_WINDOWS:-$root/build/bench-windows}
prefix=${QUORREL_BENCH_PREFIX:-$root/build/bench-wineprefix}
table_options=()
while [ $# -gt 0 ]; do
    case "$1" in
    --readme) table_options+=(--readme "$root/bench/README.md") ;;
    --repeat | --startup-runs) table_options+=("$1" "$2"); shift ;;
    *) echo "usage: $0 [--readme] [--repeat N] [--startup-runs N]" >&2; exit 2 ;;
    esac
    shift
done

echo "building the native benchmarks in $native" >&2
cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DQUORREL_TESTS=OFF >/dev/null
cmake --build "$native" -j 6 --target quorrel_bench quorrel_bench_picture quorrel_bench_resample \
    quorrel_bench_paste quorrel_bench_orientation quorrel_bench_decode quorrel_bench_memcpy >/dev/null
echo "building quorrel.exe and the minimal window program in $windows" >&2
cmake -S "$root" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUORREL_TESTS=OFF -DQUORREL_FRAME_COUNTER=ON >/dev/null
cmake --build "$windows" -j 6 --target quorrel quorrel_minimal_window >/dev/null

source "$root/tools/wine-env.sh"
cleanup() {
    wineserver -k 2>/dev/null || true
    stop_display
}
trap cleanup EXIT
if [ -n "${QUORREL_BENCH_DISPLAY:-}" ]; then
    export DISPLAY=$QUORREL_BENCH_DISPLAY
    if ! xdpyinfo >/dev/null 2>&1; then
        Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 </dev/null &
        XVFB_PID=$!
        for _ in $(seq 300); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    fi
else
    start_display
fi
echo "Wine prefix $prefix on display $DISPLAY" >&2
# A server left running on this prefix would keep prepare_prefix waiting for it.
export WINEPREFIX=$prefix
wineserver -k 2>/dev/null || true
prepare_prefix "$prefix" unmanaged
start_wine_server

# bench/decoder_limits.sh, run by the table, makes the 6000 x 4000 picture.
/usr/bin/python3 "$root/bench/bench_table.py" "$native" "$windows" "$native/large/photo-6000x4000.png" \
    "${table_options[@]}"
