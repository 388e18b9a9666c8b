"""A bounded soak: random pointer, wheel, key, paste and drop actions on the
running program for a few minutes, from a seed, so that a failure can be
replayed. The program must never end or stop answering, its window must
never shrink below 140 x 108 (44 high while collapsed to the strip), and
its private memory after the soak must be within a small margin of what it
was after the same reference picture was pasted before the soak.

    soak.py EXE [--seconds N] [--seed N] [--margin-mib N]

Minimise is left out: without a window manager nothing can restore the
window from its icon. Close is never pressed, and no Alt key is sent."""

import argparse
import functools
import os
import random
import shutil
import subprocess
import sys
import time

from desktop import Failure, Program, check, run, screen_size, screenshot_rgb, wait_for
from intake import QUADRANTS, Clipboard, pattern, quadrant, write_picture
from pointer_idle import CLOCK_TICKS
from xdnd import DropFailure, drop_files

MIN_WIDTH, MIN_HEIGHT, STRIP_HEIGHT = 140, 108, 44
BORDER_OUTER, BORDER_INNER = (0, 0, 0), (0x78, 0x78, 0x78)
PING_EVERY = 20        # actions between two checks that the program still answers
ANSWER_TIMEOUT = 20.0  # seconds the program may take to react before it counts as hung
HANDLED = 0.15         # seconds a press is held still: the program handles it within a turn
CLICK_TARGETS = ["collapse", "fit_picture", "fit_window", "flip_h", "flip_v", "bar", "corner_tl", "corner_tr",
                 "corner_bl", "corner_br", "edge_l", "edge_r", "edge_t", "edge_b", None]
DRAG_TARGETS = ["bar", "bar", "corner_tl", "corner_tr", "corner_bl", "corner_br", "edge_l", "edge_r", "edge_t",
                "edge_b", None]
KEYS = ["a", "v", "x", "1", "space", "Return", "Escape", "Tab", "BackSpace", "Delete", "Home", "End",
        "Left", "Right", "Up", "Down", "F1", "F5", "shift", "ctrl", "ctrl+a", "ctrl+c", "ctrl+z", "shift+v",
        "ctrl+shift+v", "v+ctrl"]


# ------------------------------------------------------------------ the chrome as laid out

def layout(w, h):
    """The button table in its order, as (name, x, y, width, height, in_strip)
    in client coordinates for a client area of w x h."""
    return [
        ("corner_tl", 0, 0, 12, 12, False), ("corner_tr", w - 12, 0, 12, 12, False),
        ("corner_bl", 0, h - 12, 12, 12, False), ("corner_br", w - 12, h - 12, 12, 12, False),
        ("collapse", 6, 6, 32, 32, True), ("minimize", w - 70, 6, 32, 32, True),
        ("close", w - 38, 6, 32, 32, True), ("bar", 38, 6, w - 108, 32, True),
        ("fit_picture", 6, h - 38, 32, 32, False), ("fit_window", w - 38, h - 38, 32, 32, False),
        ("flip_h", 38, h - 38, 32, 32, False), ("flip_v", 70, h - 38, 32, 32, False),
        ("edge_l", 0, 0, 6, h, False), ("edge_r", w - 6, 0, 6, h, False),
        ("edge_t", 0, 0, w, 6, False), ("edge_b", 0, h - 6, w, 6, False),
    ]


@functools.cache
def screen():
    return screen_size()


def collapsed(geometry):
    # The smallest expanded height is 108, so 44 means the strip.
    return geometry[3] == STRIP_HEIGHT


def hit(geometry, sx, sy):
    """The button a press at screen (sx, sy) lands on, None for the picture."""
    x, y, w, h = geometry
    px, py = sx - x, sy - y
    strip = collapsed(geometry)
    for name, bx, by, bw, bh, in_strip in layout(w, h):
        if strip and not in_strip:
            continue
        if bx < px < bx + bw and by < py < by + bh:
            return name
    return None


def on_screen(sx, sy):
    sw, sh = screen()
    return 0 <= sx < sw and 0 <= sy < sh


def point_on(rng, geometry, target, tries=200):
    """A random screen point, on the screen, where a press hits `target`
    (a button name, or None for the picture); None if there is none."""
    x, y, w, h = geometry
    if target is None:
        box = (2, 2, w - 4, h - 4)
    else:
        box = next((bx, by, bw, bh) for name, bx, by, bw, bh, _ in layout(w, h) if name == target)
    bx, by, bw, bh = box
    if bw < 1 or bh < 1:
        return None
    # Search within the part of the box that is on the screen.
    sw, sh = screen()
    left, top = max(x + bx, 0), max(y + by, 0)
    right, bottom = min(x + bx + bw, sw), min(y + by + bh, sh)
    if right <= left or bottom <= top:
        return None
    for _ in range(tries):
        sx, sy = rng.randrange(left, right), rng.randrange(top, bottom)
        if hit(geometry, sx, sy) == target:
            return sx, sy
    return None


def safe_for_left_press(geometry, sx, sy):
    return hit(geometry, sx, sy) not in ("close", "minimize")


def safe_point(rng, geometry, tries=400):
    """A point of the window on the screen where a left press is safe, or None."""
    x, y, w, h = geometry
    sw, sh = screen()
    left, top, right, bottom = max(x, 0), max(y, 0), min(x + w, sw), min(y + h, sh)
    if right <= left or bottom <= top:
        return None
    for _ in range(tries):
        p = rng.randrange(left, right), rng.randrange(top, bottom)
        if safe_for_left_press(geometry, *p):
            return p
    return None


# ------------------------------------------------------------------ the process from Linux

def quorrel_pid(process, exe):
    """The Linux process that runs quorrel.exe: `wine` usually becomes it, but
    may hand over to a preloaded process; then it is the one whose command
    line names the program."""
    name = os.path.basename(exe).encode()
    def names(pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                return name in f.read()
        except OSError:
            return False
    if names(process.pid):
        return process.pid
    prefix = os.environ.get("WINEPREFIX", "").encode()
    for entry in os.listdir("/proc"):
        if entry.isdigit() and names(int(entry)):
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if b"WINEPREFIX=" + prefix + b"\0" in f.read() or not prefix:
                        return int(entry)
            except OSError:
                pass
    raise Failure(f"no process runs {exe}")


def memory_kib(pid):
    """Private dirty memory (the heap and every buffer written) and the
    resident set, in KiB."""
    private = rss = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Private_Dirty:"):
                private = int(line.split()[1])
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return private, rss


def thread_ticks(pid, tid):
    with open(f"/proc/{pid}/task/{tid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def all_ticks(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            total += thread_ticks(pid, task)
        except OSError:
            pass
    return total


def busy_share(ticks, seconds):
    """The share of one core that ticks() grew by over a span."""
    before = ticks()
    time.sleep(seconds)
    return (ticks() - before) / CLOCK_TICKS / seconds


# ------------------------------------------------------------------ pictures and files

def make_files(folder):
    """The clipboard contents and drop files the soak chooses from; the
    largest picture is 6000 x 4000, the smallest 1 x 1."""
    f = lambda name: os.path.join(folder, name)
    write_picture(f("reference.png"), 800, 600, quadrant(800, 600))
    im = lambda *args: subprocess.run(["convert", *args], check=True, stdin=subprocess.DEVNULL)
    im("-size", "6000x4000", "gradient:#e04020-#2040e0", "-fill", "white", "-draw", "circle 3000,2000 3000,200",
       "-fill", "black", "-draw", "rectangle 100,100 1200,900", f("huge.png"))
    im(f("huge.png"), "-quality", "85", f("huge.jpg"))
    im(f("huge.png"), "-alpha", "off", "-type", "TrueColor", "BMP3:" + f("huge.bmp"))
    write_picture(f("one.png"), 1, 1, lambda x, y: (200, 30, 90))
    write_picture(f("one.bmp"), 1, 1, lambda x, y: (20, 230, 90))
    write_picture(f("small.bmp"), 120, 90, quadrant(120, 90))
    write_picture(f("pattern.png"), 100, 80, pattern)
    write_picture(f("tall.png"), 90, 1500, pattern)
    write_picture(f("wide.jpg"), 1900, 60, pattern)
    im("-seed", "1", "-size", "640x480", "plasma:", "-quality", "70", f("photo.jpg"))
    im("-size", "1600x1200", "gradient:green-yellow", "-alpha", "off", "BMP3:" + f("middle.bmp"))
    im("-size", "500x333", "radial-gradient:#ff000000-#0000ffff", f("alpha.png"))
    im("-size", "300x300", "xc:none", "-fill", "#00ff00", "-draw", "circle 150,150 150,20", f("holes.png"))
    im(f("photo.jpg"), f("photo.gif"))
    with open(f("huge.png"), "rb") as src:
        data = src.read()
    with open(f("cut.png"), "wb") as out:
        out.write(data[:len(data) // 2])
    broken = bytearray(data)
    for i in range(200, len(broken), 997):
        broken[i] ^= 0x5A
    with open(f("scrambled.png"), "wb") as out:
        out.write(bytes(broken))
    with open(f("photo.jpg"), "rb") as src:
        jpeg = src.read()
    with open(f("cut.jpg"), "wb") as out:
        out.write(jpeg[:len(jpeg) // 3])
    with open(f("middle.bmp"), "rb") as src:
        bmp = src.read(4096)
    with open(f("cut.bmp"), "wb") as out:
        out.write(bmp)
    with open(f("noise.bin"), "wb") as out:
        out.write(random.Random(7).randbytes(5000))
    with open(f("signature.png"), "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
    open(f("empty.png"), "wb").close()
    with open(f("words.txt"), "w") as out:
        out.write("not a picture at all\n")
    os.mkdir(f("a folder"))
    shutil.copy(f("pattern.png"), f("spaced name é.png"))
    with open(f("uri.txt"), "w") as out:
        out.write("file://" + f("photo.jpg") + "\r\n")
    with open(f("uri_huge.txt"), "w") as out:
        out.write("file://" + f("huge.jpg") + "\r\n")
    with open(f("uri_cut.txt"), "w") as out:
        out.write("file://" + f("cut.png") + "\r\n")
    clip = [("image/png", "reference.png"), ("image/png", "huge.png"), ("image/png", "one.png"),
            ("image/png", "alpha.png"), ("image/png", "holes.png"), ("image/png", "tall.png"),
            ("image/png", "cut.png"), ("image/png", "scrambled.png"), ("image/png", "noise.bin"),
            ("image/png", "signature.png"), ("image/png", "empty.png"), ("image/bmp", "small.bmp"),
            ("image/bmp", "one.bmp"), ("image/bmp", "middle.bmp"), ("image/bmp", "cut.bmp"),
            ("image/jpeg", "photo.jpg"), ("image/gif", "photo.gif"), ("text/uri-list", "uri.txt"),
            ("text/uri-list", "uri_huge.txt"), ("text/uri-list", "uri_cut.txt"), ("UTF8_STRING", "words.txt"),
            (None, None)]
    drops = ["reference.png", "huge.png", "huge.jpg", "huge.bmp", "one.png", "one.bmp", "small.bmp",
             "pattern.png", "tall.png", "wide.jpg", "photo.jpg", "middle.bmp", "alpha.png", "holes.png",
             "photo.gif", "cut.png", "scrambled.png", "cut.jpg", "cut.bmp", "noise.bin", "signature.png",
             "empty.png", "words.txt", "a folder", "spaced name é.png", "missing.png"]
    return ([(target, f(name) if name else None) for target, name in clip], [f(name) for name in drops])


# ------------------------------------------------------------------ the soak

class Soak:
    def __init__(self, program, exe, seed, log_path):
        self.program = program
        self.pid = quorrel_pid(program.process, exe)
        self.seed = seed
        self.clipboard = Clipboard()
        self.log = open(log_path, "w", buffering=1)
        self.recent = []
        self.counts = {}  # actions by kind
        self.extras = {"ping": 0, "recover": 0}  # the soak's own steps
        self.index = 0
        self.started = time.monotonic()
        self.screen = screen()
        self.clip_files, self.drop_files = make_files(program.folder)

    # ---------------------------------------------------------- checks

    def note(self, text):
        line = f"{self.index:5d} {time.monotonic() - self.started:8.2f}s {text}"
        self.log.write(line + "\n")
        self.recent = (self.recent + [line])[-25:]

    def alive(self):
        code = self.program.process.poll()
        check(code is None, f"the program ended with exit code {code}")
        dialog = run("xdotool", "search", "--onlyvisible", "--name", "Program Error").stdout.split()
        check(not dialog, "a crash dialog is open")

    def geometry(self):
        self.alive()
        try:
            g = self.program.geometry()
        except (KeyError, ValueError):
            raise Failure("the window is gone") from None
        x, y, w, h = g
        check(w >= MIN_WIDTH and (h >= MIN_HEIGHT or h == STRIP_HEIGHT), f"window size {w} x {h}")
        return g

    def settle(self, timeout=ANSWER_TIMEOUT):
        """Waits until the window stays put and the main thread is not busy,
        so that everything sent so far has been handled; returns the geometry."""
        last, stable = None, 0
        deadline = time.monotonic() + timeout
        while True:
            g = self.geometry()
            busy = busy_share(lambda: thread_ticks(self.pid, self.pid), 0.08) > 0.5
            stable = stable + 1 if g == last and not busy else 0
            if stable >= 2:
                return g
            last = g
            if time.monotonic() > deadline:
                raise Failure(f"the program is still busy or moving after {timeout:.0f} s (geometry {g})")

    def quiet(self, timeout=60.0):
        """Waits until every thread is idle: decodes and smooth copies done."""
        deadline = time.monotonic() + timeout
        while busy_share(lambda: all_ticks(self.pid), 0.5) > 0.05:
            check(time.monotonic() < deadline, f"the program stayed busy for {timeout:.0f} s")
            self.alive()

    def wait_geometry(self, what, test):
        last = []
        def probe():
            last[:] = [self.geometry()]
            return test(last[0])
        try:
            wait_for(what, probe, ANSWER_TIMEOUT)
        except Failure:
            raise Failure(f"no answer: {what} (geometry {last[0]})") from None
        return last[0]

    def painted_bottom(self, g):
        """The window's border along its bottom, where the program must have
        painted it at this size (true when that row is off the screen)."""
        x, y, w, h = g
        sx = min(max(x + w // 2, 0, x + 2), self.screen[0] - 1, x + w - 3)
        sy = y + h - 2
        if not (on_screen(sx, sy) and on_screen(sx, sy + 1)):
            return True
        pixels = screenshot_rgb(sx, sy, 1, 2)
        return pixels[0][0] == BORDER_INNER and pixels[1][0] == BORDER_OUTER

    def ping(self):
        """Collapses and expands the window (or the other way round): the
        geometry must follow and the new size must be painted."""
        g = self.reachable_top_left()
        rng = random.Random(f"{self.seed}:ping:{self.index}")
        for _ in range(2):
            p = point_on(rng, g, "collapse")
            check(p is not None, f"no place to press the collapse button at {g}")
            self.click(p, rng)
            if collapsed(g):
                new = self.wait_geometry("the strip expanded", lambda n: not collapsed(n))
            else:
                new = self.wait_geometry("the window collapsed", lambda n: collapsed(n) and n[2] == g[2])
            wait_for(f"the window painted at {new[2]} x {new[3]}", lambda: self.painted_bottom(new), ANSWER_TIMEOUT)
            g = self.settle()
        self.extras["ping"] += 1
        self.note(f"ping ok {g}")

    # ---------------------------------------------------------- input
    #
    # The program takes a press's position from the pointer when it handles
    # the press, so the pointer stays still until the press has been handled,
    # and every left press is made on a settled program, never where it would
    # hit close or minimise.

    def press_and_hold(self, button):
        run("xdotool", "mousedown", str(button))
        time.sleep(HANDLED)

    def click(self, p, rng, button=1):
        """A click as a hand makes it: press and release in different turns."""
        run("xdotool", "mousemove", str(p[0]), str(p[1]))
        time.sleep(0.05)
        self.press_and_hold(button)
        time.sleep(rng.choice([0.0, 0.1]))
        run("xdotool", "mouseup", str(button))

    def gesture(self, button, path, rng, modifiers=(), careful=False):
        """Presses at the first point, moves through the rest and releases.
        A motion that arrives in the turn of the release moves nothing, so a
        careful gesture pauses before releasing."""
        if modifiers:
            run("xdotool", "windowfocus", "--sync", self.program.window)
            for key in modifiers:
                run("xdotool", "keydown", key)
        run("xdotool", "mousemove", str(path[0][0]), str(path[0][1]))
        time.sleep(0.05)
        self.press_and_hold(button)
        pause = 0.03 if careful else rng.choice([0.0, 0.01, 0.03, 0.06])
        for px, py in path[1:]:
            time.sleep(pause)
            run("xdotool", "mousemove", str(px), str(py))
        time.sleep(HANDLED if careful else rng.choice([0.0, 0.03, 0.1]))
        run("xdotool", "mouseup", str(button))
        for key in reversed(modifiers):
            run("xdotool", "keyup", key)

    def random_point(self, rng, g=None, inside=None):
        sw, sh = self.screen
        if g and (inside or (inside is None and rng.random() < 0.7)):
            x, y, w, h = g
            sx = min(max(rng.randrange(x, x + w), 0), sw - 1)
            sy = min(max(rng.randrange(y, y + h), 0), sh - 1)
            return sx, sy
        return rng.randrange(sw), rng.randrange(sh)

    def path_to(self, rng, start, end):
        steps = rng.choice([1, 2, 4, 8, 16])
        return [start] + [(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
                          for i in range(1, steps + 1)]

    # ---------------------------------------------------------- keeping the window within reach

    def drag_bar(self, g, target_x, target_y, rng):
        """Moves the window toward having its top-left at (target_x, target_y),
        as far as the pointer can go on the screen; false if the drag bar is
        out of reach."""
        x, y, w, h = g
        p = point_on(rng, g, "bar")
        if p is None:
            return False
        sw, sh = self.screen
        end = (min(max(p[0] + target_x - x, 0), sw - 1), min(max(p[1] + target_y - y, 0), sh - 1))
        if end == p:
            return False
        self.gesture(1, [p, end], rng, careful=True)
        return True

    def recover(self):
        """Brings the whole window onto the screen, expanded: the moves and
        fits of the soak may leave it partly off the screen or larger than it."""
        sw, sh = self.screen
        rng = random.Random(f"{self.seed}:recover:{self.index}")
        self.extras["recover"] += 1
        for _ in range(60):
            g = self.settle()
            x, y, w, h = g
            if x >= 0 and y >= 0 and x + w <= sw and y + h <= sh and not collapsed(g):
                return g
            collapse = point_on(rng, g, "collapse")
            if collapsed(g) and collapse:
                self.note(f"recover: expand {g}")
                self.click(collapse, rng)
                self.wait_geometry("the strip expanded", lambda n: not collapsed(n))
                continue
            if x != 0 or y != 0:
                self.note(f"recover: move to 0, 0 from {g}")
                if self.drag_bar(g, 0, 0, rng):
                    continue
                # Only a side of the window is on the screen: stretch that side
                # across it, so that the drag bar comes within reach.
                side = next(((name, p) for name in ("edge_l", "corner_tl", "corner_bl", "edge_r", "corner_tr",
                                                    "corner_br") for p in [point_on(rng, g, name)] if p), None)
                check(x + w > 0 and y + h > 0 and x < sw and y < sh, f"the window left the screen: {g}")
                check(side is not None and not collapsed(g), f"the drag bar is out of reach at {g}")
                name, p = side
                end = (1 if name in ("edge_l", "corner_tl", "corner_bl") else sw - 2, p[1])
                self.note(f"recover: stretch {name} from {p} to {end}")
                self.gesture(1, [p, end], rng, careful=True)
                continue
            # At the top-left and too large: shrink from the top-left corner;
            # the next turns bring it back.
            self.note(f"recover: shrink {g}")
            end = (min(w - MIN_WIDTH, sw - 300), min(h - MIN_HEIGHT, sh - 300))
            self.gesture(1, [(5, 5), end], rng, careful=True)
        raise Failure(f"could not bring the window back onto the screen: {self.geometry()}")

    def reachable_top_left(self):
        """The geometry, once the collapse button is on the screen."""
        g = self.settle()
        x, y, w, h = g
        if x + 7 < 0 or y + 7 < 0 or x + 37 > self.screen[0] or y + 37 > self.screen[1]:
            g = self.recover()
        return g

    def choose_target(self, rng, g, targets):
        """The first of the targets, in a random order, that can be pressed on
        the screen, and where; (None, None) when none can."""
        targets = list(targets)
        rng.shuffle(targets)
        for target in targets:
            p = point_on(rng, g, target)
            if p is not None and safe_for_left_press(g, *p):
                return target, p
        return None, None

    # ---------------------------------------------------------- actions

    def act_move(self, rng):
        g = self.geometry()
        points = [self.random_point(rng, g) for _ in range(rng.randint(1, 6))]
        for p in points:
            run("xdotool", "mousemove", str(p[0]), str(p[1]))
            time.sleep(rng.choice([0.0, 0.02, 0.05]))
        return f"move {points}"

    def act_click(self, rng):
        g = self.settle()
        target, p = self.choose_target(rng, g, CLICK_TARGETS)
        if p is None:
            return f"click: nothing to press at {g}"
        self.click(p, rng)
        after = self.settle()
        if target == "collapse":
            check(collapsed(after) != collapsed(g), f"the collapse button did nothing: {g} then {after}")
        return f"click {target} at {p} {g} -> {after}"

    def placed_for_resizing(self):
        """The geometry, after bringing the window onto the screen if it is
        more than 100 pixels off it: from there a window taken down to its
        smallest size by a resize, or by Shift, could leave the screen
        altogether, out of reach of the pointer."""
        g = self.settle()
        x, y, w, h = g
        sw, sh = self.screen
        if x < -100 or y < -100 or x + w > sw + 100 or y + h > sh + 100:
            g = self.recover()
        return g

    def act_quick_click(self, rng):
        """Press and release at once, as xdotool sends them, mostly handled in
        one turn: the press acts, and nothing stays held, so the window does
        not follow the pointer afterwards."""
        g = self.placed_for_resizing()
        target, p = self.choose_target(rng, g, CLICK_TARGETS)
        if p is None:
            return f"quick click: nothing to press at {g}"
        run("xdotool", "mousemove", str(p[0]), str(p[1]))
        time.sleep(0.05)
        run("xdotool", "click", "1")
        time.sleep(HANDLED)
        after = self.settle()
        away = self.random_point(rng, after)
        run("xdotool", "mousemove", str(away[0]), str(away[1]))
        moved = self.settle()
        check(moved == after, f"after a quick click on {target} the window followed the pointer to {away}: "
                              f"{after} then {moved}")
        return f"quick click {target} at {p} {g} -> {after}, pointer to {away}"

    def act_drag(self, rng):
        g = self.placed_for_resizing()
        target, p = self.choose_target(rng, g, DRAG_TARGETS)
        if p is None:
            return f"drag: nothing to press at {g}"
        modifiers = rng.choice([(), (), ("shift",), ("ctrl",), ("shift", "ctrl")])
        sw, sh = self.screen
        if rng.random() < 0.5:
            end = (min(max(p[0] + rng.randint(-400, 400), 0), sw - 1), min(max(p[1] + rng.randint(-300, 300), 0), sh - 1))
        else:
            end = (rng.randrange(sw), rng.randrange(sh))
        path = self.path_to(rng, p, end)
        self.gesture(1, path, rng, modifiers)
        after = self.settle()
        if target == "bar":
            check(after[2:] == g[2:], f"moving the window changed its size: {g} then {after}")
        return f"drag {target} {'+'.join(modifiers) or '-'} {p} -> {end} in {len(path) - 1} {g} -> {after}"

    def act_zoom_drag(self, rng):
        g = self.geometry()
        button = rng.choice([2, 3])
        start = self.random_point(rng, g, inside=True)
        sw, sh = self.screen
        end = (min(max(start[0] + rng.randint(-50, 50), 0), sw - 1),
               min(max(start[1] + rng.choice([-1, 1]) * rng.choice([5, 50, 150, 199, 200, 300, 600]), 0), sh - 1))
        if rng.random() < 0.2:
            end = (rng.randrange(sw), rng.randrange(sh))
        path = self.path_to(rng, start, end)
        self.gesture(button, path, rng, rng.choice([(), (), ("shift",), ("ctrl",)]))
        return f"zoom drag button {button} {start} -> {end} in {len(path) - 1}"

    def act_wheel(self, rng):
        g = self.geometry()
        p = self.random_point(rng, g, inside=rng.random() < 0.9)
        run("xdotool", "mousemove", str(p[0]), str(p[1]))
        if rng.random() < 0.1:
            notches = [rng.choice([4, 5])] * rng.randint(10, 40)
        else:
            notches = [rng.choice([4, 5]) for _ in range(rng.randint(1, 6))]
        delay = rng.choice([0, 10, 40, 80])
        for n in notches:
            run("xdotool", "click", str(n))
            time.sleep(delay / 1000)
        return f"wheel at {p} {''.join('+' if n == 4 else '-' for n in notches)} every {delay} ms"

    def act_key(self, rng):
        keys = rng.choice(KEYS)
        run("xdotool", "windowfocus", "--sync", self.program.window)
        if rng.random() < 0.2:
            run("xdotool", "keydown", keys)
            time.sleep(rng.choice([0.1, 0.7]))
            run("xdotool", "keyup", keys)
        else:
            run("xdotool", "key", "--clearmodifiers", keys)
        return f"key {keys}"

    def act_paste(self, rng):
        target, path = rng.choice(self.clip_files)
        if rng.random() < 0.85:
            if target is None:
                self.clipboard.clear()
            else:
                self.clipboard.offer(target, path)
        else:
            target, path = "unchanged", ""
        run("xdotool", "windowfocus", "--sync", self.program.window)
        if rng.random() < 0.1:
            # Held down: the auto-repeats must not paste again.
            run("xdotool", "keydown", "ctrl", "keydown", "v")
            time.sleep(0.8)
            run("xdotool", "keyup", "v", "keyup", "ctrl")
            held = " held"
        else:
            run("xdotool", "key", "--clearmodifiers", "ctrl+v")
            held = ""
        return f"paste{held} {target or 'nothing'} {os.path.basename(path or '')}"

    def act_drop(self, rng):
        g = self.geometry()
        files = [rng.choice(self.drop_files) for _ in range(rng.randint(1, 4))]
        p = self.random_point(rng, g, inside=True)
        names = [os.path.basename(f) for f in files]
        self.note(f"drop {names} at {p}")
        try:
            drop_files(self.program.window, p[0], p[1], files)
        except DropFailure as failure:
            raise Failure(f"drop of {names}: {failure}") from None
        return "drop done"

    ACTIONS = [("move", 10), ("click", 12), ("quick_click", 3), ("drag", 16), ("zoom_drag", 8), ("wheel", 10),
               ("key", 5), ("paste", 10), ("drop", 6)]

    def step(self):
        rng = random.Random(f"{self.seed}:{self.index}")
        kind = rng.choices([k for k, _ in self.ACTIONS], [w for _, w in self.ACTIONS])[0]
        self.counts[kind] = self.counts.get(kind, 0) + 1
        what = getattr(self, "act_" + kind)(rng)
        self.note(what)
        self.geometry()

    # ---------------------------------------------------------- memory

    def settled_memory(self):
        """Memory once the program is idle and two readings a second apart agree."""
        run("xdotool", "mousemove", "0", str(self.screen[1] - 1))
        self.quiet()
        last = memory_kib(self.pid)
        for _ in range(30):
            time.sleep(1.0)
            now = memory_kib(self.pid)
            if abs(now[0] - last[0]) <= 64:
                return now
            last = now
        return last

    def paste_reference(self):
        reference = os.path.join(self.program.folder, "reference.png")
        self.clipboard.offer("image/png", reference)
        run("xdotool", "windowfocus", "--sync", self.program.window)
        run("xdotool", "key", "--clearmodifiers", "ctrl+v")
        g = self.settle()
        x, y, w, h = g
        # 800 x 600 fitted in the 296 x 196 view: two opposite quadrants at
        # client (80, 50) and (220, 150), in whichever mirroring is on.
        red, green, blue, yellow = QUADRANTS
        corners = {(red, yellow), (green, blue), (blue, green), (yellow, red)}
        def shown():
            shot = screenshot_rgb(x, y, w, h)
            return (shot[50][80], shot[150][220]) in corners
        wait_for("the reference picture", shown, ANSWER_TIMEOUT)

    def wheel_at_center(self, notches):
        x, y, w, h = self.settle()
        run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))
        time.sleep(0.1)
        for n in notches:
            run("xdotool", "click", str(n))
            time.sleep(0.12)
        self.quiet()

    def warm_up(self):
        """The smooth copies are long-lived and keep the largest buffer they
        needed: fill both with the largest picture at zoom 1, so that the
        memory measured before the soak already holds them."""
        self.clipboard.offer("image/png", os.path.join(self.program.folder, "huge.png"))
        run("xdotool", "windowfocus", "--sync", self.program.window)
        run("xdotool", "key", "--clearmodifiers", "ctrl+v")
        self.settle()
        self.quiet()
        # From the fitted 0.049, eleven steps in reach 1.0; one more and one
        # back out make a second copy at 1.0, in the other slot.
        self.wheel_at_center([4] * 11)
        self.wheel_at_center([4])
        self.wheel_at_center([5])

    def restore_start_size(self):
        """Back to the starting size and place, expanded, for the last measurement."""
        rng = random.Random(f"{self.seed}:restore")
        g = self.recover()
        x, y, w, h = g
        if (w, h) != (300, 200):
            start = (x + w - 4, y + h - 4)
            self.gesture(1, [start, (x + 296, y + 196)], rng, careful=True)
            g = self.wait_geometry("the starting size", lambda n: n[2:] == (300, 200))
        sw, sh = self.screen
        if g[:2] != (sw // 2 - 150, sh // 2 - 100):
            self.drag_bar(g, sw // 2 - 150, sh // 2 - 100, rng)
            g = self.wait_geometry("the starting place", lambda n: n == (sw // 2 - 150, sh // 2 - 100, 300, 200))
        return g

    # ---------------------------------------------------------- the whole run

    def run(self, seconds, margin_kib):
        self.program.wait_until_centered()
        wait_for("the start-up log", lambda: "---------- Start ----------" in self.program.output())
        self.paste_reference()
        first = self.settled_memory()
        self.note(f"memory after the first paste {first}")
        self.warm_up()
        self.paste_reference()
        before = self.settled_memory()
        self.note(f"memory before the soak {before}")

        soak_start = time.monotonic()
        while time.monotonic() - soak_start < seconds:
            if self.index % PING_EVERY == 0:
                self.ping()
            self.step()
            self.index += 1
        soak_seconds = time.monotonic() - soak_start
        self.ping()

        self.restore_start_size()
        self.paste_reference()
        after = self.settled_memory()
        self.note(f"memory after the soak {after}")
        self.check_output()

        mib = lambda kib: f"{kib / 1024:.1f} MiB"
        print(f"{self.index} actions in {soak_seconds:.0f} s: {self.index * 60 / soak_seconds:.0f} a minute; "
              + ", ".join(f"{k} {v}" for k, v in sorted(self.counts.items()))
              + "; " + ", ".join(f"{k} {v}" for k, v in self.extras.items()))
        print(f"private dirty memory: after the first paste {mib(first[0])}, before the soak {mib(before[0])}, "
              f"after the soak {mib(after[0])}, difference {after[0] - before[0]:+d} KiB")
        print(f"resident: after the first paste {mib(first[1])}, before the soak {mib(before[1])}, "
              f"after the soak {mib(after[1])}, difference {after[1] - before[1]:+d} KiB")
        check(after[0] - before[0] <= margin_kib,
              f"private memory grew by {after[0] - before[0]} KiB over the soak (margin {margin_kib} KiB)")

    def check_output(self):
        out = self.program.output()
        asserts = [l for l in out.splitlines() if "ASSERT *" in l]
        check(not asserts, f"assertions in the output: {asserts[:3]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("exe")
    parser.add_argument("--seconds", type=float, default=180.0, help="how long to soak (default 180)")
    parser.add_argument("--seed", type=int, default=1, help="the random seed (default 1)")
    parser.add_argument("--margin-mib", type=float, default=4.0,
                        help="allowed growth of private memory over the soak (default 4)")
    args = parser.parse_args()
    program = Program(args.exe)
    log_path = os.path.join(program.folder, "actions.log")
    print(f"seed {args.seed}, {args.seconds:.0f} s; actions logged to {log_path}", flush=True)
    soak = None
    passed = False
    try:
        program.find_window()
        soak = Soak(program, args.exe, args.seed, log_path)
        soak.run(args.seconds, int(args.margin_mib * 1024))
        passed = True
    except Failure as failure:
        print(f"FAILED at action {soak.index if soak else 0} (seed {args.seed}): {failure}")
        if soak:
            print("last actions:\n" + "\n".join(soak.recent))
        print(f"program output: {program.out_path}")
        sys.exit(1)
    finally:
        # Nothing stays held on the desktop after a failure in a gesture.
        run("xdotool", "keyup", "shift", "keyup", "ctrl", "keyup", "v", "mouseup", "1", "mouseup", "2", "mouseup", "3")
        if soak:
            soak.clipboard.clear()
        program.stop(remove=passed)
        # After a failure only the log and the program's output are worth
        # keeping: every run makes the same pictures again.
        if not passed:
            for name in os.listdir(program.folder):
                path = os.path.join(program.folder, name)
                if name not in ("actions.log", "stdout.txt"):
                    shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    print("passed")


if __name__ == "__main__":
    main()
