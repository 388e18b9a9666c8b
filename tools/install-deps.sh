#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those that are missing.
#   tools/install-deps.sh run    - what building and running Quorrel needs
#   tools/install-deps.sh test   - that, plus what the tests need
#   tools/install-deps.sh fuzz   - that, plus clang and its libFuzzer runtime (tools/fuzz.sh)
#   tools/install-deps.sh bench  - the test packages, plus the decoders the benchmarks compare with
#                                  (bench/run_all.sh; linked into the native benchmarks only)
set -euo pipefail

run_packages=(cmake make g++ g++-mingw-w64-x86-64-posix libstb-dev wine wine64)
test_packages=(googletest zlib1g-dev python3 python3-xlib xvfb x11-utils x11-xserver-utils xdotool xclip imagemagick)
# Bookworm's clang is version 14; its libFuzzer and sanitizer runtimes come separately.
fuzz_packages=(clang libclang-rt-14-dev)
bench_packages=(libspng-dev libpng-dev libdeflate-dev libturbojpeg0-dev libjpeg-turbo-progs)

packages=("${run_packages[@]}")
if [ "${1:-run}" = test ]; then
    packages+=("${test_packages[@]}")
fi
if [ "${1:-run}" = bench ]; then
    packages+=("${test_packages[@]}" "${bench_packages[@]}")
fi
if [ "${1:-run}" = fuzz ]; then
    packages+=("${fuzz_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "error: these Debian packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq </dev/null
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
