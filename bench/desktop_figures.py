"""The figures only the real program under Wine can give, measured from
outside on the current X display as a user would see them:

- start-up to first frame: from the moment `wine` is started to the moment
  the window is visible and shows the hint, white text on the viewer's grey,
  for quorrel.exe and for bench/minimal_window.cpp, which paints the same
  with GDI and nothing else; both found the same way, several runs each;
- the idle CPU share of each and its wake-ups a second (voluntary context
  switches over all of its threads), the pointer away
  (tests/e2e/pointer_idle.py's measure);
- quorrel.exe's peak memory with a 6000 x 4000 picture pasted, once the
  paste and the smooth copy are done;
- fifteen quick pastes of that picture while the pointer moves over the
  window: the longest gap between presented frames (the benchmark build
  marks the window's top-left pixel with a new colour each frame, which the
  screen is polled for) and the last paste's wait for its picture, next to
  one paste of it alone;
- paste to first frame of each picture named after the decode program: from
  Ctrl+V in a newly started program to the first frame on screen that shows
  it, next to the decode of it alone by the same build under the same Wine.

Prints one line per figure, "name: value ..."; bench/bench_table.py reads them.
    desktop_figures.py quorrel.exe minimal_window.exe picture width height [runs
                       [decode_alone.exe pasted_picture...]]
A PNG picture is offered on the clipboard as image/png, any other as a
copied file."""

import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from desktop import Failure, Program, focus_and_press, run, wait_for, wine_environment  # noqa: E402
from intake import Clipboard  # noqa: E402
from pointer_idle import measure  # noqa: E402
from Xlib import X, display, error  # noqa: E402

BACKGROUND = (0x66, 0x66, 0x66)
HINT_WHITE_PIXELS = 100   # the hint draws several hundred in either program
POLL_SECONDS = 0.002      # between looks at the screen
QUIET_CPU_SHARE = 0.02    # of one core: the program has finished its work
IDLE_SPANS = 3            # spans of IDLE_SECONDS, median
IDLE_SECONDS = 4.0       # CPU time is counted in clock ticks: 10 ms is 0.25 % of a span


def visible_window(x_display, title):
    """The viewable top-level window named title, or None."""
    for child in x_display.screen().root.query_tree().children:
        try:
            if child.get_wm_name() == title and child.get_attributes().map_state == X.IsViewable:
                return child
        except error.XError:
            pass
    return None


def window_pixels(window):
    """(width, height, data) of what the window shows: 4 bytes a pixel, B G R first."""
    geometry = window.get_geometry()
    image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    return geometry.width, geometry.height, image.data


def white_pixels(data):
    channels = [int.from_bytes(data[c::4], "little") for c in range(3)]
    both = channels[0] & channels[1] & channels[2]
    return both.to_bytes(len(data) // 4, "little").count(b"\xff")


def pixel(width, data, x, y):
    i = (y * width + x) * 4
    return data[i + 2], data[i + 1], data[i]


def shows_hint(window):
    try:
        width, height, data = window_pixels(window)
    except error.XError:
        return False
    return width > 20 and pixel(width, data, 10, 10) == BACKGROUND and white_pixels(data) >= HINT_WHITE_PIXELS


def start_to_first_frame(exe, title, x_display, timeout=30.0):
    """Starts exe; returns (the Program, seconds from start to its hint on screen)."""
    start = time.monotonic()
    program = Program(exe)
    deadline = start + timeout
    window = None
    while True:
        if window is None:
            window = visible_window(x_display, title)
        if window is not None and shows_hint(window):
            shown = time.monotonic() - start
            program.window = str(window.id)
            return program, shown
        if time.monotonic() > deadline or program.process.poll() is not None:
            program.stop()
            raise Failure(f"{exe}: no window titled {title} showing the hint after {timeout:.0f} s")
        time.sleep(POLL_SECONDS)


def close(program):
    focus_and_press(program.window, "alt+F4")
    try:
        program.exit_code(timeout=10.0)
    finally:
        program.stop()
        shutil.rmtree(program.folder, ignore_errors=True)


def wait_until_quiet(pid, timeout=60.0):
    wait_for("the program to go quiet", lambda: measure(pid, 0.5)[0] < QUIET_CPU_SHARE, timeout, interval=0.0)


def memory_kib(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmHWM", "VmRSS", "RssAnon"):
                values[key] = int(rest.split()[0])
    return values


def startup_figures(programs, x_display, runs):
    """Alternates the programs so that a busy moment of the machine falls on both."""
    times = {title: [] for _, title in programs}
    for index in range(runs + 1):
        for exe, title in programs:
            program, shown = start_to_first_frame(exe, title, x_display)
            close(program)
            # The first start of each warms Wine's caches; it is not counted.
            if index > 0:
                times[title].append(shown * 1000.0)
            time.sleep(0.3)
    for _, title in programs:
        values = times[title]
        print(f"startup {title}: {statistics.median(values):.1f} ms median of {len(values)}, "
              f"min {min(values):.1f}, max {max(values):.1f}")


def idle_figures(programs, x_display):
    for exe, title in programs:
        program, _ = start_to_first_frame(exe, title, x_display)
        try:
            wait_until_quiet(program.process.pid)
            shares = [measure(program.process.pid, IDLE_SECONDS) for _ in range(IDLE_SPANS)]
            cpu = statistics.median(share for share, _ in shares)
            wakeups = statistics.median(rate for _, rate in shares)
            print(f"idle {title}: {cpu * 100:.3f} % of a core, {wakeups:.1f} wake-ups/s, "
                  f"median of {IDLE_SPANS} x {IDLE_SECONDS:.0f} s")
        finally:
            close(program)


def paste_memory_figures(exe, picture, width, height, x_display):
    clipboard = Clipboard()
    program, _ = start_to_first_frame(exe, "Quorrel", x_display)
    pid = program.process.pid
    try:
        wait_until_quiet(pid)
        before = memory_kib(pid)
        offer_picture(clipboard, program, picture)
        focus_and_press(program.window, "ctrl+v")
        window = x_display.create_resource_object("window", int(program.window))
        def shown():
            w, h, data = window_pixels(window)
            return pixel(w, data, w // 2, h // 2) != BACKGROUND and white_pixels(data) < HINT_WHITE_PIXELS
        wait_for("the pasted picture", shown, timeout=60.0)
        # The smooth copy follows the first frame on the resampling worker.
        wait_until_quiet(pid)
        after = memory_kib(pid)
        print(f"memory: {width} x {height}, {after['VmHWM']} KiB (peak), {before['VmHWM']} KiB (before), "
              f"{after['RssAnon']} KiB (private), {width * height * 4 // 1024} KiB (pixels)")
    finally:
        clipboard.clear()
        close(program)


def offer_picture(clipboard, program, picture):
    if picture.endswith(".png"):
        clipboard.offer("image/png", picture)
    else:
        # Other formats come in as a file copied in a file manager.
        listing = os.path.join(program.folder, "uri.txt")
        with open(listing, "w") as f:
            f.write("file://" + os.path.abspath(picture) + "\r\n")
        clipboard.offer("text/uri-list", listing)


def loading_pixel(window):
    """A pixel of the "Loading" label's backdrop over the window's middle."""
    w, h, data = window_pixels(window)
    return pixel(w, data, w // 2, h // 2 - 10)


class LoadingWatch:
    """Whether a paste has been taken in: "Loading" showed after it (the
    decode took a while) and has gone again (its picture is installed)."""

    def __init__(self, window, idle):
        self.window, self.idle = window, idle
        self.seen, self.done_at = False, None

    def done(self):
        if self.done_at is None:
            shows = loading_pixel(self.window) != self.idle
            self.seen |= shows
            if self.seen and not shows:
                self.done_at = time.monotonic()
        return self.done_at is not None


def paste_alone(program, window, idle, timeout=60.0):
    """Seconds from Ctrl+V until the picture is taken in."""
    started = time.monotonic()
    focus_and_press(program.window, "ctrl+v")
    watch = LoadingWatch(window, idle)
    wait_for("the pasted picture taken in", watch.done, timeout=timeout, interval=0.002)
    return watch.done_at - started


def watch_frames(window, geometry, work, finished, seconds=60.0):
    """Runs work on one thread while another keeps the pointer moving over
    the window, so that every turn of the loop has a frame to draw, and polls
    the frame mark until finished() (after the work) or the time is up.
    Returns the longest gap between frames seen and their times."""
    done = threading.Event()
    def move():
        x, y, w, h = geometry
        step = 0
        while not done.is_set():
            run("xdotool", "mousemove", str(x + 30 + step % 8 * 25), str(y + 40 + step % 5 * 25))
            step += 1
    drivers = [threading.Thread(target=work), threading.Thread(target=move)]
    frames, mark = [], None
    started = time.monotonic()
    for driver in drivers:
        driver.start()
    try:
        while time.monotonic() - started < seconds:
            data = window.get_image(0, 0, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
            now = time.monotonic()
            if data[:3] != mark:
                mark = data[:3]
                frames.append(now)
            if not drivers[0].is_alive() and finished():
                break
    finally:
        done.set()
        for driver in drivers:
            driver.join()
    run("xdotool", "mousemove", "5", "5")
    gaps = [b - a for a, b in zip(frames[1:], frames[2:])]
    return (max(gaps) if gaps else float("inf")), frames


def quick_paste_figures(exe, picture, x_display, pastes=15):
    """The picture pasted again and again while the pointer moves over the
    window: the longest gap between frames, next to the pointer moving alone,
    and the last paste's wait until it is taken in, next to a paste alone.
    Every paste of the same large picture shows "Loading" until it is."""
    clipboard = Clipboard()
    program, _ = start_to_first_frame(exe, "Quorrel", x_display)
    window = x_display.create_resource_object("window", int(program.window))
    geometry = program.geometry()
    try:
        offer_picture(clipboard, program, picture)
        focus_and_press(program.window, "ctrl+v")
        wait_for("the pasted picture", lambda: loading_pixel(window) != BACKGROUND, timeout=60)
        wait_until_quiet(program.process.pid)
        idle = loading_pixel(window)
        alone = paste_alone(program, window, idle)
        wait_until_quiet(program.process.pid)

        baseline = watch_frames(window, geometry, lambda: None, lambda: False, seconds=2.0)[0]
        last_paste, watch = [], LoadingWatch(window, idle)
        def paste_all():
            for _ in range(pastes):
                focus_and_press(program.window, "ctrl+v")
            last_paste.append(time.monotonic())
        longest, frames = watch_frames(window, geometry, paste_all, watch.done)
        waited = watch.done_at - last_paste[0] if watch.done_at and last_paste else float("inf")
        print(f"quick pastes: {pastes}, {longest * 1000:.1f} ms (longest gap), {len(frames)} frames, "
              f"{baseline * 1000:.1f} ms (longest gap, pointer moving alone), "
              f"{waited * 1000:.1f} ms (last paste to its picture), {alone * 1000:.1f} ms (one paste alone)")
    finally:
        clipboard.clear()
        close(program)


def view_pixel(window, width, height):
    """A pixel of the view below its middle, clear of the "Loading" label:
    the background until a picture that covers it is drawn."""
    data = window.get_image(width // 2, height * 3 // 4, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
    return data[2], data[1], data[0]


def decode_alone_ms(decoder, picture):
    result = subprocess.run(["wine", decoder, picture], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                            env=wine_environment(), timeout=300)
    match = re.search(r": ([\d.]+) ms, median", result.stdout)
    if not match:
        raise Failure(f"{decoder} {picture}: no time ({result.stdout.strip()} {result.stderr.strip()[-200:]})")
    return float(match[1])


def paste_to_frame_figures(exe, decoder, pictures, x_display, runs=5):
    """Each picture pasted into a newly started program, from Ctrl+V to the
    first frame on screen that shows it, next to the same build's decode of
    it alone under the same Wine."""
    clipboard = Clipboard()
    for picture in pictures:
        decode = decode_alone_ms(decoder, picture)
        times = []
        for _ in range(runs):
            program, _ = start_to_first_frame(exe, "Quorrel", x_display)
            try:
                wait_until_quiet(program.process.pid)
                offer_picture(clipboard, program, picture)
                window = x_display.create_resource_object("window", int(program.window))
                geometry = window.get_geometry()
                run("xdotool", "windowfocus", "--sync", program.window)
                started = time.monotonic()
                run("xdotool", "key", "--clearmodifiers", "ctrl+v")
                wait_for("the pasted picture on screen",
                         lambda: view_pixel(window, geometry.width, geometry.height) != BACKGROUND,
                         timeout=60.0, interval=POLL_SECONDS)
                times.append(time.monotonic() - started)
            finally:
                clipboard.clear()
                close(program)
        print(f"paste {os.path.basename(picture)}: {statistics.median(times) * 1000:.1f} ms (paste to first frame), "
              f"{decode:.1f} ms (decode alone), median of {runs}")


def main():
    exe, minimal, picture, width, height = sys.argv[1:6]
    runs = int(sys.argv[6]) if len(sys.argv) > 6 else 7
    decoder, pasted = (sys.argv[7], sys.argv[8:]) if len(sys.argv) > 7 else (None, [])
    run("xdotool", "mousemove", "5", "5")
    x_display = display.Display()
    programs = [(exe, "Quorrel"), (minimal, "Minimal")]
    try:
        startup_figures(programs, x_display, runs)
        idle_figures(programs, x_display)
        paste_memory_figures(exe, picture, int(width), int(height), x_display)
        quick_paste_figures(exe, picture, x_display)
        if decoder:
            paste_to_frame_figures(exe, decoder, pasted, x_display)
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)


if __name__ == "__main__":
    main()
