#!/usr/bin/env bash
# A bounded soak of the real program under Wine, on a private virtual display
# with a private Wine prefix: random pointer, wheel, key, paste and drop
# actions (tests/e2e/soak.py). Not part of the test command.
#   tools/soak.sh [soak.py options: --seconds N --seed N --margin-mib N]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/tools/install-deps.sh" test
source "$root/tools/wine-env.sh"
build_program "$root" "$root/build/soak" RelWithDebInfo
with_private_desktop "$root/build/soak/wineprefix" \
    /usr/bin/python3 "$root/tests/e2e/soak.py" "$root/build/soak/quorrel.exe" "$@"
