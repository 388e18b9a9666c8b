#!/usr/bin/env bash
# Builds both targets and runs every test in one ctest run: the native build
# under AddressSanitizer and UndefinedBehaviorSanitizer, the tests of threaded
# code once more under ThreadSanitizer, and the Windows build under Wine on a
# private virtual display with a private Wine prefix.
#   tools/test.sh [ctest options, e.g. -R NamesOutsideAscii to run only those]
set -euo pipefail
# Started with an empty environment, the shell has a search path of its own
# but passes none on, and cmake finds its own files through it.
export PATH
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

"$root/tools/install-deps.sh" test
source "$root/tools/wine-env.sh"
jobs=$(core_count)

cmake -S "$root" -B "$build/windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tools/wine-test-run" \
      -DQUORREL_WERROR=ON >/dev/null
cmake --build "$build/windows" -j "$jobs"
cmake -S "$root" -B "$build/thread" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORREL_THREAD_SANITIZE=ON \
      -DQUORREL_WERROR=ON >/dev/null
cmake --build "$build/thread" -j "$jobs" --target quorrel_tests viewer_tests
cmake -S "$root" -B "$build/native" -DCMAKE_BUILD_TYPE=Debug -DQUORREL_SANITIZE=ON -DQUORREL_WERROR=ON \
      -DQUORREL_WINDOWS_BUILD="$build/windows" -DQUORREL_THREAD_BUILD="$build/thread" >/dev/null
cmake --build "$build/native" -j "$jobs"

with_private_desktop "$build/wineprefix" \
    ctest --test-dir "$build/native" -j "$jobs" --output-on-failure --timeout 300 "$@" </dev/null
