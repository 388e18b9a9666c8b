"""One user's session with Quorrel, followed from start to end: start it, paste
a photo, zoom with the wheel, mirror, fit, resize, collapse, move, drop
files, zoom-drag out of the window, and close it; then start it once more
and close it from the keyboard. Each journey is one function; what the
window should show is worked out in journey_views from the pictures."""

import itertools
import os
import shutil
import tempfile
import time

import journey_views as views
from chrome import drag, wait_for_geometry
from desktop import (Failure, Program, check, click_held, focus_and_press, grab, main, run, screen_size,
                     wait_for_state)
from intake import Clipboard, pattern, write_picture
from pointer_idle import measure
from startup import check_line_endings, check_log
from xdnd import drop_files

HINT = "Ctrl+V to paste, or drag and drop image here."

# The photo: 1-pixel black and white cells on the left half, where point
# sampling and smoothing differ most; a colour ramp on the right half, which
# no mirror leaves unchanged; two 20 x 20 squares to find again after a zoom,
# given by their centers. The wheel turns over the magenta one, away from the
# view's center; the cyan one's distance from it shows the zoom.
PHOTO_W, PHOTO_H = 1000, 500
CHECKER_END = 500
ANCHOR = (625, 375)
FAR = (470, 315)
MARKER_HALF = 10
MAGENTA, CYAN = (255, 0, 255), (0, 255, 255)


def photo(x, y):
    for (mx, my), colour in ((ANCHOR, MAGENTA), (FAR, CYAN)):
        if mx - MARKER_HALF <= x < mx + MARKER_HALF and my - MARKER_HALF <= y < my + MARKER_HALF:
            return colour
    if x < CHECKER_END:
        return (255, 255, 255) if (x + y) & 1 else (0, 0, 0)
    return (40 + (x - CHECKER_END) * 160 // (PHOTO_W - CHECKER_END), 40 + y * 160 // PHOTO_H, 110)


def is_magenta(r, g, b):
    return r > 150 and b > 150 and g < 100


def is_cyan(r, g, b):
    return g > 150 and b > 150 and r < 100


def center(found):
    # From the mean of pixel indices to a position on the screen's continuous axis.
    return found[0] + 0.5, found[1] + 0.5


# The screen shows the smooth copy when its channels are, on average, this
# close to ImageMagick's Mitchell reduction of the same picture (the two
# resamplers differ a little in edge handling and rounding: typically by
# under 1), and it is not point-sampled when it is at least this far from
# the point-sampled rendering.
SMOOTH_TOLERANCE = 2.0
SAMPLED_DISTANCE = 30.0


class Seen:
    """A look at the view and its distance from the expected smooth copy."""

    def __init__(self, shot, difference):
        self.shot = shot
        self.difference = difference

    def __str__(self):
        return (f"the view's colours are on average {self.difference:.1f} from the expected smooth copy "
                f"(at most {SMOOTH_TOLERANCE} expected)")


class Session:
    """The running program, the window's place, and the view as it should be."""

    def __init__(self, exe, folder):
        self.folder = folder
        self.program = Program(exe)
        self.clipboard = Clipboard()
        self.sheet = views.Sheet()
        self.view = views.View(300, 200)
        self.rect = None
        self.idle = None
        self.photo_png = None
        self.fitted_shot = None
        self.worst_smooth = 0.0
        self.times = []

    @property
    def window(self):
        return self.program.window

    def shot(self):
        return grab(*self.rect)

    def at(self, cx, cy):
        return self.rect[0] + cx, self.rect[1] + cy

    def click_client(self, cx, cy):
        click_held(*self.at(cx, cy))

    def move_to_client(self, cx, cy):
        run("xdotool", "mousemove", *map(str, self.at(cx, cy)))

    def away(self):
        """The pointer to a screen corner the window does not cover."""
        sw, sh = screen_size()
        x, y, w, h = self.rect
        for px, py in ((5, 5), (sw - 5, sh - 5), (5, sh - 5), (sw - 5, 5)):
            if not (x <= px < x + w and y <= py < y + h):
                run("xdotool", "mousemove", str(px), str(py))
                return
        raise Failure(f"the window {self.rect} covers every corner of the screen")

    def expect_geometry(self, what, rect, timeout=20.0):
        self.rect = wait_for_geometry(self.program, f"{what} to {rect}",
                                      lambda *g: g == tuple(rect), timeout)
        self.view.resize(*self.rect[2:])

    def smooth(self, rect=None):
        """Probe: whether the view shows the smooth copy for the view as it should be."""
        expected = views.smooth_frame(self.photo_png, self.view)
        rect = rect or self.view.view_rect()
        def probe():
            shot = self.shot()
            seen = Seen(shot, views.mean_difference(shot, expected, rect))
            if seen.difference < SMOOTH_TOLERANCE:
                self.worst_smooth = max(self.worst_smooth, seen.difference)
            return seen.difference < SMOOTH_TOLERANCE, seen
        return probe

    def settled(self, what):
        """The view with the pointer away, once the chrome has gone: three
        grabs in a row that agree and show no close button."""
        self.away()
        shots = []
        def probe():
            shots[:] = shots[-2:] + [self.shot()]
            same = len(shots) == 3 and shots[0].rgb == shots[1].rgb == shots[2].rgb
            chrome = views.chrome_showing(shots[-1], self.sheet)
            return same and not chrome, f"chrome showing: {chrome}, unchanged over three looks: {same}"
        wait_for_state(what, probe, interval=0.1)
        return shots[-1]


def hover(s, point, what):
    """Puts the pointer on a client point and waits for the program to see it
    there: its chrome shows the label. Wine passes an X motion on only when
    it moves the cursor from where Wine last saw it, and a pointer that left
    its windows by a jump was last seen inside them (possibly at this very
    point, by an earlier step or program); so the pointer comes in through a
    neighbouring pixel first, in a motion of its own."""
    expected = s.view.label()
    candidates = label_candidates(s.view)
    sides = itertools.cycle([(1, 0), (0, 1), (-1, 0), (0, -1)])
    def probe():
        dx, dy = next(sides)
        s.move_to_client(point[0] + dx, point[1] + dy)
        time.sleep(0.1)
        s.move_to_client(*point)
        looks = 10
        while looks:
            read = views.read_label(s.shot(), s.sheet, s.view, candidates)
            if read == [expected]:
                return True, read
            looks -= 1
            time.sleep(0.05)
        return False, f"the label reads as {read}, expected [{expected!r}]"
    wait_for_state(what, probe)


def label_candidates(view):
    return sorted({views.zoom_label(z) for z in views.ZOOM_LEVELS} | {view.label()})


def expect_label(s, what):
    """Waits for the zoom label to read the view's zoom, and for no other level's text to fit."""
    expected = s.view.label()
    candidates = label_candidates(s.view)
    def probe():
        read = views.read_label(s.shot(), s.sheet, s.view, candidates)
        return read == [expected], f"the label reads as {read}, expected [{expected!r}]"
    wait_for_state(what, probe)


# ------------------------------------------------------------------ journeys

def start(s):
    """The window appears centered with the hint; the log is complete and
    every line of it ends the same way."""
    s.program.find_window()
    s.rect = s.program.wait_until_centered()
    log = s.program.wait_for_log()
    check_log(log)
    check_line_endings(s.program.output_bytes())

    s.away()
    expected = views.blank_frame(300, 200)
    for (x, y), rgb in s.sheet.draw(HINT, 20, 196 // 2 - 30, 296 - 40, 2, True).items():
        expected[y][x] = rgb
    expected = views.to_shot(expected)
    def probe():
        shot = s.shot()
        bad = [(x, y) for y in range(200) if shot.row(y) != expected.row(y)
               for x in range(300) if shot.pixel(x, y) != expected.pixel(x, y)]
        return not bad, f"{len(bad)} pixels differ from the hint frame, first {bad[:5]}"
    wait_for_state("the hint, centered in the window", probe)
    time.sleep(0.5)
    s.idle = measure(s.program.process.pid, 2.0)


def paste_a_photo(s):
    """Ctrl+V with a photo larger than the window: it is shown whole and
    centered, and then, without any further input, smooth."""
    s.photo_png = os.path.join(s.folder, "photo.png")
    write_picture(s.photo_png, PHOTO_W, PHOTO_H, photo)
    s.clipboard.offer("image/png", s.photo_png)
    s.away()
    pasted = s.clipboard.paste(s.program, s.window)
    s.view.install(PHOTO_W, PHOTO_H)
    seen = wait_for_state("the pasted photo, smooth", s.smooth())
    shot, d_smooth = seen.shot, seen.difference
    print(f"paste: the smooth copy showed {time.monotonic() - pasted:.2f} s after Ctrl+V")

    sampled = views.sampled_frame(photo, s.view)
    d_sampled = views.mean_difference(shot, sampled, s.view.view_rect())
    check(d_sampled > SAMPLED_DISTANCE,
          f"the reduced photo is {d_sampled:.1f} from the point-sampled view (and {d_smooth:.1f} from the "
          f"smooth one): it is not the smooth copy")
    # Whole: the picture spans the view's width; centered: equal bands above
    # and below, to within a pixel, since the copy's place is truncated.
    expected = s.view.picture_rect()
    bounds = views.picture_bounds(shot, s.view.view_rect())
    check(bounds == expected, f"the photo covers {bounds} of the view, expected {expected}")
    check(bounds[2] - bounds[0] >= 295, f"the photo is {bounds[2] - bounds[0]} pixels wide, the view 296")
    above, below = bounds[1] - 2, 198 - bounds[3]
    check(abs(above - below) <= 2, f"the photo is not centered: {above} rows above it, {below} below")
    s.fitted_shot = shot


def wheel_in_three_notches(s):
    """Three wheel notches over the magenta square: it stays under the pointer,
    the cyan square lands where the new zoom puts it, and the label reads
    each level."""
    z, (px, py) = s.view.zoom, s.view.pan
    pointer = (round((ANCHOR[0] - px) * z) + 2, round((ANCHOR[1] - py) * z) + 2)
    hover(s, pointer, "the pointer over the magenta square")
    levels = [s.view.zoom]
    for notch in range(4):
        if notch:
            run("xdotool", "click", "4")
            s.view.wheel_in(pointer)
            levels.append(s.view.zoom)
        what = f"notch {notch}" if notch else "before the wheel"
        w, h = s.view.client
        # The chrome shows while the pointer is inside: the picture is compared between its rows.
        away_from_chrome = (6, 60, w - 12, h - 104)
        shot = wait_for_state(f"{what}: the smooth copy at zoom {s.view.zoom}", s.smooth(away_from_chrome)).shot
        expect_label(s, f"{what}: the label")
        near = views.locate(shot, s.view.view_rect(), is_magenta)
        far = views.locate(shot, s.view.view_rect(), is_cyan)
        check(near and far, f"{what}: a square is out of view: magenta {near}, cyan {far}")
        nx, ny = center(near)
        check(abs(nx - pointer[0]) <= 1.5 and abs(ny - pointer[1]) <= 1.5,
              f"{what}: the magenta square is at {(nx, ny)}, not under the pointer at {pointer}")
        expected = s.view.screen_point(*FAR)
        fx, fy = center(far)
        check(abs(fx - expected[0]) <= 1.5 and abs(fy - expected[1]) <= 1.5,
              f"{what}: the cyan square is at {(fx, fy)}, expected {expected} at zoom {s.view.zoom}")
    check(levels[1:] == [0.35, 0.5, 0.75], f"zoom levels {levels}")


def fit_picture_twice_then_fit_window(s):
    """Fit picture shows the whole photo again, a second press fills the
    view, and fit window then gives the window the photo's size at that zoom."""
    w, h = s.view.client
    s.click_client(22, h - 22)
    s.view.fit_picture()
    s.away()
    def as_pasted():
        return s.shot().rgb == s.fitted_shot.rgb, "the view differs from the photo as it was pasted"
    wait_for_state("fit picture: the photo whole", as_pasted)

    s.click_client(22, h - 22)
    s.view.fit_picture()
    check(s.view.zoom == views.f32(196 / 500), f"fill: the zoom should become 196 / 500, not {s.view.zoom}")
    s.away()
    wait_for_state("fit picture again: the photo fills the view's height", s.smooth())
    hover(s, (w // 2, h // 2), "the label after filling")

    x, y = s.rect[:2]
    s.click_client(w - 22, h - 22)
    sw, sh = screen_size()
    s.expect_geometry("fit window", s.view.fit_window(x, y, sw, sh))
    s.away()
    shot = wait_for_state("fit window: the photo fills the window", s.smooth()).shot
    w, h = s.view.client
    bounds = views.picture_bounds(shot, s.view.view_rect())
    check(bounds == (2, 2, w - 2, h - 2), f"after fit window the photo covers {bounds} of the {w} x {h} window")


def mirror(s):
    """Left-right, then top-bottom: the view is the mirror of what it was;
    both off again: the view is as it was."""
    before = s.settled("the view before mirroring")
    w, h = s.view.client
    inside = (3, 3, w - 6, h - 6)
    left_right, top_bottom = (54, h - 22), (86, h - 22)
    steps = [(left_right, "mirrored left-right", (True, False)),
             (top_bottom, "mirrored left-right and top-bottom", (True, True)),
             (left_right, "mirrored top-bottom only", (False, True)),
             (top_bottom, "not mirrored", (False, False))]
    for button, what, (fh, fv) in steps:
        s.click_client(*button)
        s.view.flip(button == left_right)
        s.away()
        limit = inside[2] * inside[3] // 200
        def probe():
            bad, shift = views.mirror_mismatches(s.shot(), before, inside, fh, fv, limit)
            return bad <= limit, f"{bad} or more pixels differ (best shift {shift})"
        wait_for_state(f"the view {what}", probe)


def resize_from_a_corner(s):
    """Shift keeps the window's aspect and the picture's scale; Shift and
    Control together also scale the picture with the window."""
    before = s.settled("the view before resizing")
    x, y, w, h = s.rect
    corner = (x + w - 4, y + h - 4)
    run("xdotool", "windowfocus", "--sync", s.window)
    run("xdotool", "keydown", "shift")
    try:
        drag(1, corner, (corner[0] + 150, corner[1] + 100))
    finally:
        run("xdotool", "keyup", "shift")
    s.expect_geometry("a Shift resize", s.view.corner_resize(s.rect, (150, 100), True, False))
    nw, nh = s.view.client
    check(abs(nw / nh - w / h) <= 1 / nh, f"Shift resize from {w} x {h} to {nw} x {nh}: the aspect changed")
    after = s.settled("the view after a Shift resize")
    check(after.crop(2, 2, w - 4, h - 4).rgb == before.crop(2, 2, w - 4, h - 4).rgb,
          "after a Shift resize the picture did not keep its scale and place")

    x, y, w, h = s.rect
    corner = (x + w - 4, y + h - 4)
    run("xdotool", "windowfocus", "--sync", s.window)
    run("xdotool", "keydown", "shift", "keydown", "ctrl")
    try:
        drag(1, corner, (corner[0] + 150, corner[1] + 75))
    finally:
        run("xdotool", "keyup", "ctrl", "keyup", "shift")
    start_zoom = s.view.zoom
    s.expect_geometry("a Shift and Control resize", s.view.corner_resize(s.rect, (150, 75), True, True))
    s.away()
    wait_for_state(f"the picture scaled with the window, zoom {start_zoom} to {s.view.zoom}", s.smooth())
    hover(s, (s.view.client[0] // 2, s.view.client[1] // 2), "the label after a Control resize")


def collapse_expand_and_snap(s):
    """Collapse: 44 pixels high; expand: the saved size and the same view;
    the drag bar moved to within a few pixels of the screen's top right
    corner: the window snaps into it."""
    before = s.settled("the view before collapsing")
    x, y, w, h = s.rect
    s.click_client(22, 22)
    s.expect_geometry("collapse", (x, y, w, 44))
    s.click_client(22, 22)
    s.expect_geometry("expand", (x, y, w, h))
    after = s.settled("the view after expanding")
    check(after.rgb == before.rgb, "after collapse and expand the view is not as it was")

    sw, sh = screen_size()
    grip = s.at(100, 22)
    drag(1, grip, (grip[0] + (sw - 6 - (x + w)), grip[1] + (5 - y)))
    s.expect_geometry("the drag to the top right corner", (sw - w, 0, w, h))


def drop_three_files(s):
    """One drop of a text file, a picture and a damaged picture: the picture shows, 1:1 and centered."""
    text = os.path.join(s.folder, "notes.txt")
    with open(text, "w") as f:
        f.write("not a picture\n")
    picture = os.path.join(s.folder, "small.png")
    write_picture(picture, 160, 120, pattern)
    damaged = os.path.join(s.folder, "damaged.png")
    with open(s.photo_png, "rb") as f:
        data = f.read()
    with open(damaged, "wb") as f:
        f.write(data[:len(data) // 2])
    s.away()
    x, y, w, h = s.rect
    drop_files(s.window, x + w // 2, y + h // 2, [text, picture, damaged])
    s.view.install(160, 120)
    left, top = (int(2.0 - p) for p in s.view.pan)
    expected = [bytes(c for cx in range(160) for c in pattern(cx, cy)) for cy in range(120)]
    def probe():
        shot = s.shot()
        bad = sum(1 for cy in range(120) if shot.row(top + cy, left, left + 160) != expected[cy])
        return bad == 0, f"{bad} of 120 rows differ from the dropped picture at ({left}, {top})"
    wait_for_state("the dropped picture", probe)


def zoom_drag_released_outside(s):
    """A right-button zoom drag that ends far below the window follows the
    pointer all the way, down to the zoom's floor, and leaves nothing held:
    the chrome goes, and the program idles as it did at the start."""
    before = s.settled("the view before the zoom drag")
    sw, sh = screen_size()
    x, y, w, h = s.rect
    drag(3, (x + w // 2, y + h // 2), (20, sh - 20))
    after = s.settled("the chrome gone after the release outside the window")
    check(after.rgb != before.rgb, "the right-button drag did not zoom")
    cpu, rate = measure(s.program.process.pid, 2.0)
    idle_cpu, idle_rate = s.idle
    print(f"idle: at the start {idle_cpu:.2%} of a core, {idle_rate:.0f} wake-ups/s; "
          f"after the zoom drag {cpu:.2%}, {rate:.0f}/s")
    check(cpu < max(0.02, 2 * idle_cpu), f"after the zoom drag {cpu:.1%} of a core, at the start {idle_cpu:.1%}")
    # An idle loop turns about 15 times a second, one that waits for a held button 60 times.
    check(rate < idle_rate + 25, f"after the zoom drag {rate:.0f} wake-ups/s, at the start {idle_rate:.0f}/s")
    # Hundreds of pixels down; a drag that stopped following at the window's
    # edge would have come only half the window's height.
    s.view.zoom = 0.01
    hover(s, (w // 2, h // 2), "the floor's label after the zoom drag")


def close_with_the_button(s):
    s.click_client(s.view.client[0] - 22, 22)
    code = s.program.exit_code()
    check(code == 0, f"the close button ended the program with exit code {code}")
    check_line_endings(s.program.output_bytes())


def close_with_alt_f4(exe):
    program = Program(exe)
    try:
        program.wait_until_started()
        program.close_with_alt_f4()
    finally:
        program.stop()


# Mirroring follows the wheel, while the view shows a part of the photo off
# its center, whose mirror only a mirrored pan keeps in view.
JOURNEYS = [start, paste_a_photo, wheel_in_three_notches, mirror, fit_picture_twice_then_fit_window,
            resize_from_a_corner, collapse_expand_and_snap, drop_three_files, zoom_drag_released_outside,
            close_with_the_button]


def timed(times, journey, *args):
    """Runs one journey; its failure names it, its time joins the others."""
    t = time.monotonic()
    try:
        journey(*args)
    except Failure as failure:
        raise Failure(f"{journey.__name__}: {failure}") from None
    times.append(f"{journey.__name__} {time.monotonic() - t:.1f} s")


def test(exe):
    folder = tempfile.mkdtemp(prefix="quorrel_journeys_")
    s = Session(exe, folder)
    began = time.monotonic()
    try:
        for journey in JOURNEYS:
            timed(s.times, journey, s)
    finally:
        s.clipboard.clear()
        s.program.stop()
        shutil.rmtree(folder, ignore_errors=True)
    timed(s.times, close_with_alt_f4, exe)
    print("; ".join(s.times) + f"; all {time.monotonic() - began:.1f} s")
    print(f"the smooth copies were at most {s.worst_smooth:.2f} from ImageMagick's Mitchell reductions")


if __name__ == "__main__":
    main(test)
