"""Two monitors side by side, on an X server of the test's own: the window
first shows centred in the primary one's work area; on the second one the
drag bar snaps to each edge of that monitor's work area, and fit window
keeps the window on it, within its work area, for a picture smaller than
the monitor and one larger."""

import os
import re
import select
import subprocess
import tempfile

from chrome import click, drag, wait_for_geometry
from desktop import Failure, Program, check, focus_and_press, grab, main, run, wait_for
from intake import Clipboard
from work_area import OwnWineServer, WorkArea

SCREEN = (2560, 1024)
MONITOR_SIZE = (1280, 1024)
# Panels across the whole screen: 40 pixels at the top, 30 at the bottom,
# 60 at the second monitor's right.
WORK_AREA = (0, 40, 2500, 954)
PRIMARY_AREA = (0, 40, 1280, 954)
SECOND_AREA = (1280, 40, 1220, 954)
COLOURS = {"red": (255, 0, 0), "lime": (0, 255, 0), "blue": (0, 0, 255), "yellow": (255, 255, 0)}
INSET = 2  # the border around the view, pixels
QUIET = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}


class TwoMonitorDisplay:
    """Xvfb with one 2560 x 1024 screen that RandR splits into two monitors,
    the left one primary. Xvfb's own Xinerama puts every screen at the
    origin, but RandR answers Xinerama's questions with its monitors, and
    Wine reads them there once told not to use RandR itself (use_xinerama).
    The server takes a free display number itself (-displayfd)."""

    def __init__(self):
        self.shared = os.environ.get("DISPLAY")
        readable, writable = os.pipe()
        try:
            self.server = subprocess.Popen(
                ["Xvfb", "-displayfd", str(writable), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp",
                 "-noreset"], pass_fds=(writable,), **QUIET)
            os.close(writable)
            number = b""
            # It writes the number once it listens, and closes the pipe if it fails.
            while not number.endswith(b"\n") and select.select([readable], [], [], 30.0)[0]:
                chunk = os.read(readable, 16)
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(readable)
        if not number.strip().isdigit():
            self.close()
            raise Failure("Xvfb did not start on a free display")
        os.environ["DISPLAY"] = ":" + number.decode().strip()
        width, height = MONITOR_SIZE
        for name, x, output in (("*LEFT", 0, "screen"), ("RIGHT", width, "none")):
            result = run("xrandr", "--setmonitor", name, "%d/338x%d/271+%d+0" % (width, height, x), output)
            if result.returncode != 0:
                self.close()
                raise Failure("xrandr --setmonitor failed: " + result.stderr)

    def close(self):
        if self.server.poll() is None:
            self.server.terminate()
            self.server.wait()
        if self.shared is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.shared


def use_xinerama(prefix):
    """Wine's X11 driver, in the copied prefix, takes the monitors from
    Xinerama: the value goes into the registry file before its server reads it."""
    path = os.path.join(prefix, "user.reg")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    section = "[Software\\\\Wine\\\\X11 Driver]"
    value = '"UseXRandR"="N"\n'
    at = text.find(section)
    if at < 0:
        text += "\n%s 0\n%s" % (section, value)
    else:
        line_end = text.index("\n", at) + 1
        if text.startswith("#time=", line_end):
            line_end = text.index("\n", line_end) + 1
        text = text[:line_end] + value + text[line_end:]
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_quadrants(path, width, height, colours):
    """A PNG of four flat quadrants, in the colours' order: top left, top
    right, bottom left, bottom right."""
    half = "%dx%d" % (width // 2, height // 2)
    tl, tr, bl, br = ("xc:" + c for c in colours)
    subprocess.run(["convert", "(", "-size", half, tl, tr, "+append", ")", "(", "-size", half, bl, br, "+append", ")",
                    "-append", path], check=True, **QUIET)


def inside(rect, area):
    x, y, w, h = rect
    ax, ay, aw, ah = area
    return ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah


def pixel(x, y):
    return grab(x, y, 1, 1).pixel(0, 0)


def shows_quadrants(x, y, w, h, colours, step):
    """The colours at the four points `step` pixels out from the middle of
    a rectangle, diagonally, are the quadrants'."""
    cx, cy = x + w // 2, y + h // 2
    seen = [pixel(cx - step, cy - step), pixel(cx + step, cy - step), pixel(cx - step, cy + step),
            pixel(cx + step, cy + step)]
    return seen == [COLOURS[c] for c in colours]


def show_at_full_size(program, clipboard, path, colours):
    """Pastes the picture and waits until it shows, fitted to the view,
    then Ctrl+0 and waits until it shows at 100 % about the view's middle.
    Each picture's quadrants differ from the one before at every point
    looked at, so no wait is met by the picture before."""
    x, y, w, h = program.geometry()
    vx, vy, vw, vh = x + INSET, y + INSET, w - 2 * INSET, h - 2 * INSET
    # The pointer off the window: the chrome does not cover what is looked at.
    run("xdotool", "mousemove", str(SECOND_AREA[0] + 10), str(SECOND_AREA[1] + SECOND_AREA[3] - 10))
    clipboard.offer("image/png", path)
    clipboard.paste(program, program.window)
    wait_for("the pasted picture", lambda: shows_quadrants(vx, vy, vw, vh, colours, vh // 8), timeout=60)
    focus_and_press(program.window, "ctrl+0")
    # Fitted, the picture leaves bars at two of the view's sides; at 100 %
    # it covers the view, its top-left quadrant at the left and the top.
    top_left = COLOURS[colours[0]]
    wait_for("the picture at 100 %",
             lambda: pixel(vx + 8, vy + vh // 2 - 8) == top_left and pixel(vx + vw // 2 - 8, vy + 8) == top_left,
             timeout=30)
    check(shows_quadrants(vx, vy, vw, vh, colours, 3), "at 100 % the quadrants do not meet at the view's middle")


def fit_window(program, what, expected):
    x, y, w, h = program.geometry()
    click(x + w - 22, y + h - 22)
    return wait_for_geometry(program, what, lambda *g: g == expected, timeout=30)


def move_by_bar(program, to_x, to_y, what, expected):
    """Drags the bar so that the window would come to (to_x, to_y)."""
    x, y, w, h = program.geometry()
    drag(1, (x + 100, y + 22), (to_x + 100, to_y + 22))
    return wait_for_geometry(program, what, lambda gx, gy, gw, gh: (gx, gy) == expected)


def check_monitors(log):
    listed = re.findall(r"^Monitor (\d+) = \S+, Size (\d+)x(\d+), Pos (-?\d+) (-?\d+), Primary: (\d)", log, re.M)
    expected = [("0", "1280", "1024", "0", "0", "1"), ("1", "1280", "1024", "1280", "0", "0")]
    check(listed == expected, f"the start-up log lists the monitors {listed}, expected {expected}")


def test(exe):
    screen = TwoMonitorDisplay()
    area = server = program = clipboard = None
    folder = tempfile.mkdtemp(prefix="quorrel_two_monitors_")
    try:
        area = WorkArea(WORK_AREA)
        server = OwnWineServer(exe, prepare=use_xinerama)
        program = Program(exe)
        program.find_window(timeout=30.0)
        # The window shows only once in place: where it is now is where it first showed.
        check_monitors(program.wait_for_log())
        first = program.geometry()
        ax, ay, aw, ah = PRIMARY_AREA
        expected = (ax + aw // 2 - 150, ay + ah // 2 - 100, 300, 200)
        check(first == expected, f"the window first showed at {first}, expected {expected}")

        # Onto the second monitor, away from its edges; then to each edge of its work area.
        sx, sy, sw, sh = SECOND_AREA
        move_by_bar(program, 1700, 300, "the window on the second monitor", (1700, 300))
        move_by_bar(program, sx + 6, 300, "the snap to the second monitor's left edge", (sx, 300))
        move_by_bar(program, sx + sw - 300 + 7, 300, "the snap to its right edge", (sx + sw - 300, 300))
        move_by_bar(program, 1700, sy + 8, "the snap to its top edge", (1700, sy))
        move_by_bar(program, 1700, sy + sh - 200 - 9, "the snap to its bottom edge", (1700, sy + sh - 200))
        move_by_bar(program, 1700, 300, "the window back in the second monitor's middle", (1700, 300))

        # A picture smaller than the monitor, at 100 %, stays where it shows.
        clipboard = Clipboard()
        small, small_colours = os.path.join(folder, "small.png"), ["red", "lime", "blue", "yellow"]
        write_quadrants(small, 640, 480, small_colours)
        show_at_full_size(program, clipboard, small, small_colours)
        view_x, view_y = 1700 + INSET + (300 - 2 * INSET) // 2 - 320, 300 + INSET + (200 - 2 * INSET) // 2 - 240
        fitted = fit_window(program, "fit window with the small picture",
                            (view_x - INSET, view_y - INSET, 640 + 2 * INSET, 480 + 2 * INSET))
        check(inside(fitted, SECOND_AREA), f"the window at {fitted} left the second monitor's work area")
        # The whole picture shows, its quadrants about the window's middle.
        wait_for("the whole small picture", lambda: shows_quadrants(*fitted, small_colours, 120))

        # A picture larger than the monitor: the window fills its work area.
        large, large_colours = os.path.join(folder, "large.png"), ["blue", "yellow", "lime", "red"]
        write_quadrants(large, 3000, 2000, large_colours)
        show_at_full_size(program, clipboard, large, large_colours)
        fit_window(program, "fit window with the large picture", SECOND_AREA)
        program.close_with_alt_f4()
    finally:
        if clipboard:
            clipboard.clear()
        if program:
            program.stop()
        if server:
            server.close()
        if area:
            area.close()
        screen.close()
        subprocess.run(["rm", "-rf", folder], **QUIET)


if __name__ == "__main__":
    main(test)
