#!/usr/bin/env bash
# Retakes the README's screenshots (docs/*.png) of the real program under
# Wine, on a private virtual display with a private Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/tools/install-deps.sh" test
source "$root/tools/wine-env.sh"
build_program "$root" "$root/build/shots" Release
with_private_desktop "$root/build/shots/wineprefix" \
    /usr/bin/python3 "$root/tools/screenshots.py" "$root/build/shots/quorrel.exe" "$root/docs"
