#!/usr/bin/env bash
# The decoder's limits in a release build: what a decode costs is bounded by
# the picture it makes. A hostile input that decodes costs at most 100 ms and
# 10 ns a pixel of work and 64 MiB and 1.25 x the picture's bytes of memory;
# one whose work would be out of proportion is refused within 50 ms; flat
# pictures that compress to a few kilobytes open, as do real pictures, small
# and large. Makes the worst inputs of each class (bench/worst_cases.py), flat
# pictures people overlay (bench/worst_cases.py --flat), a 1-bit page scan,
# a flat diagram GIF and large photograph-like ones (bench/photo_ppm.py, then
# ImageMagick), and decodes each in a process of its own to read its peak
# memory; each decoded picture is also compared with the decoder's own
# 4-channel pixels.
#   bench/decoder_limits.sh [build folder]   (build/bench-decoder unless given)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench-decoder}
source "$root/tools/cores.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORREL_TESTS=OFF >/dev/null
cmake --build "$build" --target quorrel_bench_decode -j "$(core_count)" >/dev/null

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
photo 10000 8000 "$large/photo-10000x8000-444-progressive.jpg" -quality 92 -sampling-factor 1x1 -interlace JPEG
# 16-bit RGBA with alpha falling off across the picture.
photo 7000 7000 "$large/photo-7000x7000-rgba16.png" -depth 16 \( -size 7000x7000 gradient:white-black \) \
      -alpha off -compose CopyOpacity -composite -depth 16 -define png:color-type=6
# The same with grain in every sample: compressed to 6 bytes a pixel, more than the decoder's old ceiling allowed.
[ -f "$large/photo-7000x7000-rgba16-grain.png" ] ||
    convert "$large/photo-7000x7000-rgba16.png" -attenuate 0.4 +noise Uniform -depth 16 -define png:color-type=6 \
            -define png:compression-level=6 "$large/photo-7000x7000-rgba16-grain.png"
[ -f "$large/flat-mock-up-8000x6000.png" ] || python3 "$root/bench/worst_cases.py" --flat "$large"
[ -f "$large/scan-1bit-4960x7016.png" ] || python3 "$root/bench/worst_cases.py" --scan "$large/scan-1bit-4960x7016.png"
[ -f "$large/diagram-6000x4000.gif" ] ||
    convert -size 6000x4000 xc:white -fill '#3060c0' -draw 'rectangle 500,500 2500,1500' -fill '#c03030' \
            -draw 'circle 4000,2500 4000,3500' -fill black -draw 'line 0,2000 6000,2000' -colors 8 \
            "$large/diagram-6000x4000.gif"

for file in "$build"/limits/* "$large"/*; do
    "$build/bench/quorrel_bench_decode" "$file"
done
