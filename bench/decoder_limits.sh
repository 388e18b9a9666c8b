#!/usr/bin/env bash
# The decoder's limits in a release build: every input of up to 64 KiB is
# decoded or refused within 1 s and 512 MiB, and large real pictures still
# decode. Makes the worst small inputs the guard lets through
# (bench/worst_cases.py) and large photograph-like pictures
# (bench/photo_ppm.py, then ImageMagick), and decodes each in a process of
# its own to read its peak memory.
#   bench/decoder_limits.sh [build folder]   (build/bench-decoder unless given)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench-decoder}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORREL_TESTS=OFF >/dev/null
cmake --build "$build" --target quorrel_bench_decode -j4 >/dev/null

python3 "$root/bench/worst_cases.py" "$build/limits" >/dev/null
large=$build/large
mkdir -p "$large"
# One thread keeps the machine free for whatever else runs.
export MAGICK_THREAD_LIMIT=1
photo() { # width height output [convert options]
    [ -f "$3" ] && return
    python3 "$root/bench/photo_ppm.py" "$1" "$2" "$large/photo.ppm"
    convert "$large/photo.ppm" "${@:4}" "$3"
    rm -f "$large/photo.ppm"
}
photo 6000 4000 "$large/photo-6000x4000.png" -depth 8
photo 10000 10000 "$large/photo-10000x10000.jpg" -quality 90
photo 10000 10000 "$large/photo-10000x10000-420-progressive.jpg" -quality 85 -sampling-factor 2x2 -interlace JPEG

for file in "$build"/limits/* "$large"/*; do
    "$build/bench/quorrel_bench_decode" "$file"
done
