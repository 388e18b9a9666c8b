"""The program on a display of 192 dpi: it starts twice as large, centred,
its chrome is the 96-dpi chrome with every pixel doubled, and its smallest
size and its snapping distance are doubled too. The 96-dpi frame it is held
against is taken from the program on the tests' own display first."""

import os
import shutil
import subprocess
import tempfile

from chrome import drag, wait_for_geometry
from desktop import Failure, Program, check, grab, main, run, screen_size, wait_for

DPI = 192


class OwnDpi:
    """A copy of the tests' prefix whose display reports `dpi`, with a Wine
    server of its own: the other tests keep the prefix at 96 dpi."""

    def __init__(self, dpi):
        self.folder = tempfile.mkdtemp(prefix="quorrel_dpi_")
        self.prefix = os.path.join(self.folder, "prefix")
        shutil.copytree(os.environ["WINEPREFIX"], self.prefix, symlinks=True)
        self.shared = os.environ["WINEPREFIX"]
        os.environ["WINEPREFIX"] = self.prefix
        # The new server and its desktop start here, on no test's output,
        # before the registry is written: a first command in a fresh copy
        # may find the server still starting and fail.
        quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        subprocess.run(["wine", "cmd", "/c", "exit"], **quiet)
        command = ["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                   "/d", str(dpi), "/f"]
        for attempt in range(3):
            if subprocess.run(command, **quiet).returncode == 0:
                break
        else:
            raise Failure("the copied prefix's registry could not be set to %d dpi" % dpi)

    def close(self):
        subprocess.run(["wineserver", "-k"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        os.environ["WINEPREFIX"] = self.shared
        shutil.rmtree(self.folder, ignore_errors=True)


def frame_with_chrome(program, width, height, scale):
    """The window's pixels once the pointer rests inside it, on no button."""
    x, y, w, h = program.geometry()
    run("xdotool", "mousemove", "5", "5")
    # The pointer at the same 96-dpi point of the chrome at either scale.
    run("xdotool", "mousemove", str(x + 170 * scale), str(y + 110 * scale))
    close_square = (x + w - 38 * scale, y + 6 * scale, 32 * scale, 32 * scale)
    wait_for("the chrome", lambda: set(grab(*close_square).rgb) != {0x66}, timeout=20)
    # The frame as it settles: two looks a moment apart that agree.
    shots = [grab(x, y, width, height)]
    def settled():
        shots.append(grab(x, y, width, height))
        return shots[-1].rgb == shots[-2].rgb
    wait_for("the frame to settle", settled, timeout=20, interval=0.1)
    return shots[-1]


def differences_from_doubled(base, shot):
    """Pixels of `shot` that differ from `base` with each pixel made a 2 x 2 block."""
    differ = []
    for y in range(shot.height):
        row, model = shot.row(y), base.row(y // 2)
        for x in range(shot.width):
            if row[x * 3:x * 3 + 3] != model[(x // 2) * 3:(x // 2) * 3 + 3]:
                differ.append((x, y))
    return differ


def test(exe):
    program = Program(exe)
    try:
        program.wait_until_started()
        base_log = program.wait_for_log()
        base = frame_with_chrome(program, 300, 200, 1)
        program.close_with_alt_f4()
    finally:
        program.stop()

    own = OwnDpi(DPI)
    program = None
    try:
        program = Program(exe)
        program.find_window(timeout=30.0)
        sw, sh = screen_size()
        first = program.geometry()
        expected = (sw // 2 - 300, sh // 2 - 200, 600, 400)
        check(first == expected, f"at {DPI} dpi the window first showed at {first}, expected {expected}")
        log = program.wait_for_log()
        check(log == base_log, f"the start-up log at {DPI} dpi:\n{log}\nat 96 dpi:\n{base_log}")

        # The whole frame, hint, chrome and border, pixel for pixel.
        last = []
        def doubled():
            shot = frame_with_chrome(program, 600, 400, 2)
            last[:] = [differences_from_doubled(base, shot), shot]
            return not last[0]
        try:
            wait_for("the frame at 192 dpi to be the 96-dpi frame doubled", doubled, timeout=20)
        except Failure:
            (x, y), shot = last[0][0], last[1]
            seen, wanted = shot.row(y)[x * 3:x * 3 + 3], base.row(y // 2)[(x // 2) * 3:(x // 2) * 3 + 3]
            raise Failure(f"{len(last[0])} pixels differ from the 96-dpi frame doubled, the first at {(x, y)}: "
                          f"{tuple(seen)} where the 96-dpi frame has {tuple(wanted)}")

        # The smallest window: 280 x 216, the top-left corner staying.
        x, y, w, h = first
        drag(1, (x + w - 6, y + h - 6), (x + 100, y + 100))
        x, y, w, h = wait_for_geometry(program, "the smallest window at 192 dpi",
                                       lambda gx, gy, gw, gh: (gx, gy, gw, gh) == (x, y, 280, 216))

        # The drag bar (x 76 to 140 at this width) snaps within 18 pixels of
        # the screen's edge, not 19.
        drag(1, (x + 100, y + 40), (x + 100 + (18 - x), y + 40))
        x, y, w, h = wait_for_geometry(program, "the window snapped from 18 pixels", lambda gx, gy, gw, gh: gx == 0)
        drag(1, (x + 100, y + 40), (x + 100 + 19, y + 40))
        x, y, w, h = wait_for_geometry(program, "the window left 19 pixels from the edge",
                                       lambda gx, gy, gw, gh: gx == 19)
        program.close_with_alt_f4()
    finally:
        if program:
            program.stop()
        own.close()


if __name__ == "__main__":
    main(test)
