#!/usr/bin/env bash
# Builds Quorrel for Windows and runs it under Wine on the current X display.
set -euo pipefail
# Started with an empty environment, the shell has a search path of its own
# but passes none on, and cmake finds its own files through it.
export PATH
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

if [ -z "${DISPLAY:-}" ]; then
    echo "Quorrel needs an X display to open its window, and DISPLAY is not set." >&2
    exit 1
fi

"$root/tools/install-deps.sh" run
source "$root/tools/wine-env.sh"

build_program "$root" "$build/run" Release
prepare_prefix "$build/run/wineprefix"
exec wine "$build/run/quorrel.exe" "$@"
