# Sourced by every command that starts Wine: its environment, a private Wine
# prefix, and for the tests and benchmarks a private virtual X display.

source "$(dirname "${BASH_SOURCE[0]}")/cores.sh"

export WINEDEBUG=-all
# Wine names files in the locale's character set: without a UTF-8 one (an
# empty environment has none) names outside ASCII cannot be made at all.
if [ "$(locale charmap 2>/dev/null)" != "UTF-8" ]; then
    export LC_ALL=C.UTF-8
fi
export WINEDLLOVERRIDES="mscoree,mshtml="

# prepare_prefix DIR [unmanaged]: boots the prefix once. "unmanaged" lets
# Wine place windows itself, for a display without a window manager (else
# every closing window waits for a manager that never answers).
prepare_prefix() {
    export WINEPREFIX="$1"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot -i >/dev/null 2>&1 </dev/null || true
        wineserver -w
        [ -f "$WINEPREFIX/system.reg" ] || { echo "error: could not create the Wine prefix $WINEPREFIX" >&2; return 1; }
    fi
    if [ "${2:-}" = unmanaged ]; then
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
        wineserver -w
    fi
}

# start_display [:N]: starts Xvfb on :N unless a server answers there
# already, or else on a free display number that the server itself takes
# (-displayfd: it claims the number's lock file atomically, so two runs
# started at once never share one), and exports DISPLAY.
start_display() {
    local fifo number=
    if [ -n "${1:-}" ]; then
        export DISPLAY=$1
        xdpyinfo >/dev/null 2>&1 && return 0
        Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 </dev/null &
        XVFB_PID=$!
    else
        fifo=$(mktemp -u "${TMPDIR:-/tmp}/quorrel-display.XXXXXX")
        mkfifo "$fifo"
        Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 </dev/null &
        XVFB_PID=$!
        # The server writes its number once it listens, and closes the pipe
        # if it fails to start.
        read -r -t 30 number <"$fifo" || true
        rm -f "$fifo"
        if [ -z "$number" ]; then
            echo "error: Xvfb did not start on a free display" >&2
            return 1
        fi
        export DISPLAY=":$number"
    fi
    local deadline=$((SECONDS + 30))
    until xdpyinfo >/dev/null 2>&1; do
        if ! kill -0 "$XVFB_PID" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
            echo "error: Xvfb did not start on $DISPLAY" >&2
            return 1
        fi
        sleep 0.1
    done
}

stop_display() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    fi
}

# start_wine_server: one server for a whole run, so each test process starts
# quickly. The first programs run on a new server also start Wine's
# background services and its desktop process, which inherit their standard
# handles: start them here on /dev/null, or they would hold a test's output
# pipe open for their life, and not in a burst of test processes racing to
# start them.
start_wine_server() {
    wineserver -p
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
}

# start_private_desktop PREFIX [:N]: a virtual display (start_display), the
# prefix booted for it, and one Wine server running on it. The prefix is
# the caller's alone: a server still running on it was left by a run that
# never ended it, and would keep prepare_prefix waiting.
start_private_desktop() {
    WINEPREFIX=$1 wineserver -k 2>/dev/null || true
    start_display "${2:-}"
    prepare_prefix "$1" unmanaged
    start_wine_server
}

# wine_server_folder PREFIX: the folder Debian's Wine server makes for the
# prefix's socket in the temporary folder, named in the prefix's
# "wineserver" file; it stays when the server ends.
wine_server_folder() {
    local name=
    [ -r "$1/wineserver" ] && name=$(<"$1/wineserver")
    if [[ $name =~ ^wine-[A-Za-z0-9]+$ ]] && [ -d "${TMPDIR:-/tmp}/$name" ]; then
        echo "${TMPDIR:-/tmp}/$name"
    fi
}

# stop_private_desktop PREFIX [remove]: ends the prefix's Wine server and the
# display start_display started; with "remove" the prefix goes too, and the
# server's folder in the temporary folder.
stop_private_desktop() {
    local server_folder
    server_folder=$(wine_server_folder "$1")
    WINEPREFIX=$1 wineserver -k 2>/dev/null || true
    WINEPREFIX=$1 wineserver -w 2>/dev/null || true
    stop_display
    if [ "${2:-}" = remove ]; then
        rm -rf "$1"
        [ -z "$server_folder" ] || rm -rf "$server_folder"
    fi
}

# build_program ROOT DIR TYPE: the Windows program alone, built in DIR.
build_program() {
    cmake -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$1/cmake/mingw-w64-x86_64.cmake" \
          -DCMAKE_BUILD_TYPE="$3" -DQUORREL_TESTS=OFF >/dev/null
    cmake --build "$2" -j "$(core_count)" --target quorrel
}

# with_private_desktop PREFIX COMMAND...: runs the command on a virtual
# display and a Wine prefix of its own, both gone when the script ends.
with_private_desktop() {
    local prefix=$1
    shift
    trap "stop_private_desktop '$prefix' remove" EXIT
    start_private_desktop "$prefix"
    "$@"
}
