#!/usr/bin/env bash
# A bounded soak of the real program under Wine, on a private virtual display
# with a private Wine prefix: random pointer, wheel, key, paste and drop
# actions (tests/e2e/soak.py). Not part of the test command.
#   tools/soak.sh [soak.py options: --seconds N --seed N --margin-mib N]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

"$root/tools/install-deps.sh" test
source "$root/tools/wine-env.sh"

cmake -S "$root" -B "$build/soak" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORREL_TESTS=OFF >/dev/null
cmake --build "$build/soak" -j "$(nproc)" --target quorrel

cleanup() {
    wineserver -k 2>/dev/null || true
    stop_display
    rm -rf "$build/soak/wineprefix"
}
trap cleanup EXIT

start_display
prepare_prefix "$build/soak/wineprefix" unmanaged
start_wine_server
/usr/bin/python3 "$root/tests/e2e/soak.py" "$build/soak/quorrel.exe" "$@"
