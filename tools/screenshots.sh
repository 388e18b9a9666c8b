#!/usr/bin/env bash
# Retakes the README's screenshots (docs/*.png) of the real program under
# Wine, on a private virtual display with a private Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

"$root/tools/install-deps.sh" test
source "$root/tools/wine-env.sh"

cmake -S "$root" -B "$build/shots" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DQUORREL_TESTS=OFF >/dev/null
cmake --build "$build/shots" -j "$(nproc)" --target quorrel

cleanup() {
    wineserver -k 2>/dev/null || true
    stop_display
    rm -rf "$build/shots/wineprefix"
}
trap cleanup EXIT

start_display
prepare_prefix "$build/shots/wineprefix" unmanaged
start_wine_server
/usr/bin/python3 "$root/tools/screenshots.py" "$build/shots/quorrel.exe" "$root/docs"
