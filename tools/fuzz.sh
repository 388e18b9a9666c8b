#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one for a bounded time.
#   tools/fuzz.sh [seconds] [jobs] [target] [libFuzzer flags...]
#     seconds  how long to run, 60 unless given
#     jobs     parallel fuzzing processes, one a core unless given (tools/cores.sh)
#     target   a name from tests/fuzz/CMakeLists.txt, fuzz_decode_picture unless given
#     flags    passed on, e.g. -len_control=0 to try inputs of the full 64 KiB at once
# Needs clang and libclang-rt (tools/install-deps.sh fuzz). Builds into
# build/fuzz; the corpus grows in build/fuzz/corpus/<target>, seeded from
# tests/fuzz/seeds/<target> (when there is one) and the target's fixtures.
# Whatever crashes, times out or runs out of memory lands in
# build/fuzz/findings/<target>: keep it as a regression fixture.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/cores.sh"
seconds=${1:-60}
jobs=${2:-$(core_count)}
target=${3:-fuzz_decode_picture}
shift $(($# < 3 ? $# : 3))
build=$root/build/fuzz

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DQUORREL_FUZZ=ON -DQUORREL_TESTS=OFF >/dev/null
cmake --build "$build" --target "$target" -j "$(core_count)"

corpus=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$corpus" "$findings"
# Inputs kept from earlier runs seed the next one too.
case $target in
    fuzz_decode_picture | fuzz_png_decoder) fixtures=$root/tests/fixtures/decoder ;;
    fuzz_jpeg_decoder) fixtures=$root/tests/fixtures/jpeg ;;
    *) fixtures= ;;
esac
seeds=()
for folder in "$root/tests/fuzz/seeds/$target" $fixtures; do
    [ -d "$folder" ] && seeds+=("$folder")
done

# Limits the decoder must keep in this build for any input of up to 64 KiB:
# 1 s and 512 MiB (0.25 s and 256 MiB in a release build, bench/decoder_limits.sh).
# A smaller quarantine keeps the sanitizer's own hold on freed blocks from
# counting as the decoder's memory.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64:malloc_context_size=10}
cd "$findings"
"$build/tests/fuzz/$target" -max_len=65536 -timeout=1 -rss_limit_mb=512 -max_total_time="$seconds" \
    -jobs="$jobs" -workers="$jobs" -print_final_stats=1 -artifact_prefix="$findings/" "$@" \
    "$corpus" "${seeds[@]}"
