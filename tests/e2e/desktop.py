"""Drives the real quorrel.exe under Wine on the test display, as a user would:
xdotool for the window and the keyboard, ImageMagick for screenshots."""

import os
import shutil
import subprocess
import tempfile
import time


class Failure(Exception):
    pass


# The last lines each stopped program printed, for a failure to show.
_stopped_logs = []


def wait_for(what, probe, timeout=30.0, interval=0.05):
    """Polls probe() until it returns something truthy; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def wait_for_state(what, probe, timeout=30.0, interval=0.05):
    """Polls probe(), which returns (done, detail), until done; returns the
    detail. On timeout the failure says what was last seen."""
    last = []
    def done():
        ok, detail = probe()
        last[:] = [detail]
        return ok
    try:
        wait_for(what, done, timeout, interval)
    except Failure:
        raise Failure(f"{what}: {last[0] if last else 'nothing seen'} (after {timeout:.0f} s)") from None
    return last[0]


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL)


def wine_environment():
    """The environment Wine starts in, with a UTF-8 locale as tools/wine-env.sh
    gives it, for a script run by hand without that: Wine names files in the
    locale's character set, and names outside ASCII need UTF-8."""
    if run("locale", "charmap").stdout.strip() == "UTF-8":
        return None
    return dict(os.environ, LC_ALL="C.UTF-8")


class Program:
    """One running quorrel.exe with its standard output in a file, in a
    folder of its own that goes when the program is stopped. With `cpus` it
    may run only on those processors (taskset)."""

    def __init__(self, exe, *args, cpus=None):
        self.folder = tempfile.mkdtemp(prefix="quorrel_e2e_")
        self.out_path = os.path.join(self.folder, "stdout.txt")
        self.out = open(self.out_path, "wb")
        pinned = ["taskset", "-c", ",".join(str(cpu) for cpu in sorted(cpus))] if cpus else []
        try:
            self.process = subprocess.Popen([*pinned, "wine", exe, *args], stdout=self.out,
                                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                            env=wine_environment())
        except BaseException:
            self.out.close()
            shutil.rmtree(self.folder, ignore_errors=True)
            raise
        self.window = None

    def output_bytes(self):
        """Standard output so far, byte for byte as the program wrote it."""
        with open(self.out_path, "rb") as f:
            return f.read()

    def output(self):
        return self.output_bytes().decode("utf-8", "replace")

    def find_window(self, title="Quorrel", timeout=30.0):
        def probe():
            found = run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$").stdout.split()
            return found[0] if found else None
        self.window = wait_for(f"a visible window titled {title}", probe, timeout)
        return self.window

    def geometry(self):
        shell = run("xdotool", "getwindowgeometry", "--shell", self.window).stdout
        values = dict(line.split("=", 1) for line in shell.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def wait_until_centered(self, width=300, height=200, timeout=30.0):
        """The window appears at the system's default place and is then centered
        on the work area (here the whole screen); waits for that, returns the geometry."""
        screen_w, screen_h = screen_size()
        expected = (screen_w // 2 - width // 2, screen_h // 2 - height // 2, width, height)
        last = []
        def probe():
            last[:] = [self.geometry()]
            return last[0] == expected
        try:
            wait_for("the window to be centered", probe, timeout)
        except Failure:
            raise Failure(f"window geometry {last[0]}, expected {expected}")
        return expected

    def wait_until_started(self):
        """The window found, centered, and the start-up log complete: the
        program is in its loop. Returns the window's geometry."""
        self.find_window()
        geometry = self.wait_until_centered()
        self.wait_for_log()
        return geometry

    def wait_for_log(self):
        """The start-up log, once its last line is out."""
        def complete():
            text = self.output()
            return text if "---------- Start ----------" in text else None
        return wait_for("the start-up log", complete)

    def exit_code(self, timeout=20.0):
        def probe():
            code = self.process.poll()
            return (code,) if code is not None else None
        return wait_for("the program to exit", probe, timeout)[0]

    def close_with_alt_f4(self):
        """Closes the window from the keyboard, as a user would; fails unless the
        process then ends with exit code 0."""
        focus_and_press(self.window, "alt+F4")
        code = self.exit_code()
        check(code == 0, f"exit code {code}")

    def stop(self, remove=True):
        """Ends the program if it still runs, then removes its folder unless
        told not to: once the process is gone, nothing holds its files open."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.out.close()
        if os.path.exists(self.out_path):
            _stopped_logs.append(self.output().splitlines()[-40:])
        if remove:
            shutil.rmtree(self.folder, ignore_errors=True)


def screen_size():
    size = run("xdotool", "getdisplaygeometry").stdout.split()
    return int(size[0]), int(size[1])


def screenshot_rgb(x, y, width, height):
    """The screen's pixels in a rectangle, as rows of (r, g, b)."""
    with tempfile.TemporaryDirectory() as folder:
        shot = os.path.join(folder, "screen.png")
        result = run("import", "-window", "root", shot)
        if result.returncode != 0:
            raise Failure("screenshot failed: " + result.stderr)
        raw = subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "rgb:-"],
                             capture_output=True, stdin=subprocess.DEVNULL, check=True).stdout
    if len(raw) != width * height * 3:
        raise Failure(f"screenshot crop has {len(raw)} bytes, expected {width * height * 3}")
    return [[tuple(raw[(r * width + c) * 3:(r * width + c) * 3 + 3]) for c in range(width)] for r in range(height)]


class Shot:
    """A screen rectangle's pixels as packed RGB bytes, row by row: cheap to
    take and to compare, for checks that look at a whole window often."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def row(self, y, x0=0, x1=None):
        x1 = self.width if x1 is None else x1
        return self.rgb[(y * self.width + x0) * 3:(y * self.width + x1) * 3]

    def crop(self, x, y, width, height):
        return Shot(width, height, b"".join(self.row(r, x, x + width) for r in range(y, y + height)))


_grab_display = None


def grab(x, y, width, height):
    """The screen's pixels in a rectangle, read straight from the X server."""
    global _grab_display
    from Xlib import X, display
    if _grab_display is None:
        _grab_display = display.Display()
    image = _grab_display.screen().root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    if len(data) != width * height * 4:
        raise Failure(f"screen grab has {len(data)} bytes, expected {width * height * 4}")
    # A 24-bit TrueColor screen: 32 bits a pixel, blue in the lowest byte.
    rgb = bytearray(width * height * 3)
    rgb[0::3] = data[2::4]
    rgb[1::3] = data[1::4]
    rgb[2::3] = data[0::4]
    return Shot(width, height, bytes(rgb))


def click_held(x, y, button=1, hold=0.1):
    """A click as a hand makes it: the button held for a moment, so that the
    press and the release reach the program in different frames."""
    run("xdotool", "mousemove", str(x), str(y))
    time.sleep(0.15)
    run("xdotool", "mousedown", str(button))
    time.sleep(hold)
    run("xdotool", "mouseup", str(button))


def focus_and_press(window, keys):
    run("xdotool", "windowfocus", "--sync", window)
    run("xdotool", "key", "--clearmodifiers", keys)


def check(condition, message):
    if not condition:
        raise Failure(message)


def main(test):
    """Runs test(exe) and turns the outcome into an exit code and one closing line."""
    import sys
    exe = sys.argv[1]
    try:
        test(exe)
    except Failure as failure:
        for lines in _stopped_logs:
            print("the program's last lines:", *lines, sep="\n    ")
        print("FAILED:", failure)
        sys.exit(1)
    print("passed")
