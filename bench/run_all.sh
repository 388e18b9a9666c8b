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

source "$root/tools/wine-env.sh"
jobs=$(core_count)
# The decoders the decode benchmarks compare with (libspng, libpng,
# libdeflate, TurboJPEG, and cjpeg, which makes the JPEG photos), linked
# into the native benchmarks only, never into quorrel.exe.
"$root/tools/install-deps.sh" bench >&2

echo "building the native benchmarks in $native" >&2
cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DQUORREL_TESTS=OFF >/dev/null
cmake --build "$native" -j "$jobs" --target quorrel_bench quorrel_bench_picture quorrel_bench_resample \
    quorrel_bench_paste quorrel_bench_orientation quorrel_bench_decode quorrel_bench_memcpy \
    quorrel_bench_png_decode quorrel_bench_jpeg_decode >/dev/null
echo "building quorrel.exe, the minimal window program and the decode timing in $windows" >&2
cmake -S "$root" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUORREL_TESTS=OFF -DQUORREL_FRAME_COUNTER=ON >/dev/null
cmake --build "$windows" -j "$jobs" --target quorrel quorrel_minimal_window quorrel_decode_alone >/dev/null

# The prefix is kept from run to run, as a user's is: start-up is measured
# with Wine's caches warm.
trap 'stop_private_desktop "$prefix"' EXIT
start_private_desktop "$prefix" "${QUORREL_BENCH_DISPLAY:-}"
echo "Wine prefix $prefix on display $DISPLAY" >&2

# bench/decoder_limits.sh, run by the table, makes the 6000 x 4000 picture.
/usr/bin/python3 "$root/bench/bench_table.py" "$native" "$windows" "$native/large/photo-6000x4000.png" \
    "${table_options[@]}"
