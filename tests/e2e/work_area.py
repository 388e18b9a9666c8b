"""A work area that does not start at the screen's corner, as with a taskbar
at the top and one at the left: the window first shows centred in it, the
drag bar snaps to its edges."""

import os
import shutil
import subprocess
import tempfile

from Xlib import Xatom, display

from chrome import drag, wait_for_geometry
from desktop import Program, check, main, run, wait_for

WORK_AREA = (100, 50, 1180, 974)


class WorkArea:
    """Announces a work area on the root window, as a desktop with panels
    does. The connection stays open while it holds: the server drops what a
    closed connection set once no client is left."""

    def __init__(self, area):
        self.d = display.Display()
        self.root = self.d.screen().root
        self.supported = self.d.intern_atom("_NET_SUPPORTED")
        self.workarea = self.d.intern_atom("_NET_WORKAREA")
        self.root.change_property(self.supported, Xatom.ATOM, 32, [self.workarea])
        self.root.change_property(self.workarea, Xatom.CARDINAL, 32, list(area))
        self.d.sync()

    def close(self):
        self.root.delete_property(self.workarea)
        self.root.delete_property(self.supported)
        self.d.sync()
        self.d.close()


class OwnWineServer:
    """Wine reads the work area when its desktop starts, once per server: a
    copy of the prefix gets a server and desktop of its own that see the
    new area, and the tests sharing the first server are left alone.
    `prepare(prefix)`, when given, changes the copy before its server starts."""

    def __init__(self, exe, prepare=None):
        self.folder = tempfile.mkdtemp(prefix="quorrel_work_area_")
        self.prefix = os.path.join(self.folder, "prefix")
        shutil.copytree(os.environ["WINEPREFIX"], self.prefix, symlinks=True)
        self.shared = os.environ["WINEPREFIX"]
        os.environ["WINEPREFIX"] = self.prefix
        try:
            if prepare:
                prepare(self.prefix)
            self.start_desktop(exe)
        except BaseException:
            self.close()
            raise

    def start_desktop(self, exe):
        # The desktop starts here, with the first window: a console program
        # may end before it has read the screen, so a first run of the
        # program itself waits until its window shows.
        first = Program(exe)
        try:
            first.find_window(timeout=60.0)
            first.wait_for_log()
        finally:
            first.stop()
        wait_for("the first run's window to go",
                 lambda: not run("xdotool", "search", "--onlyvisible", "--name", "^Quorrel$").stdout.split())

    def close(self):
        subprocess.run(["wineserver", "-k"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        os.environ["WINEPREFIX"] = self.shared
        shutil.rmtree(self.folder, ignore_errors=True)


def test(exe):
    area = WorkArea(WORK_AREA)
    server = OwnWineServer(exe)
    program = None
    try:
        program = Program(exe)
        ax, ay, aw, ah = WORK_AREA
        # The first place it is seen at: the window shows only once in place.
        program.find_window(timeout=30.0)
        first = program.geometry()
        expected = (ax + aw // 2 - 150, ay + ah // 2 - 100, 300, 200)
        check(first == expected, f"the window first showed at {first}, expected {expected}")
        program.wait_for_log()
        x, y, w, h = first

        # The drag bar: 6 pixels right of the area's left edge and 5 below its
        # top snaps to both.
        drag(1, (x + 100, y + 22), (x + 100 + (ax + 6 - x), y + 22 + (ay + 5 - y)))
        x, y, w, h = wait_for_geometry(program, "the window snapped to the work area's corner",
                                       lambda gx, gy, gw, gh: (gx, gy) == (ax, ay))

        # And to its right and bottom edges.
        drag(1, (x + 100, y + 22), (x + 100 + (ax + aw - w - 4 - x), y + 22 + (ay + ah - h + 3 - y)))
        x, y, w, h = wait_for_geometry(program, "the window snapped to the work area's far corner",
                                       lambda gx, gy, gw, gh: (gx + gw, gy + gh) == (ax + aw, ay + ah))
        program.close_with_alt_f4()
    finally:
        if program:
            program.stop()
        server.close()
        area.close()


if __name__ == "__main__":
    main(test)
