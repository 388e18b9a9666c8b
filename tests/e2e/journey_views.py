"""What the window should show during the journeys, worked out here from the
pictures themselves: the zoom and pan after each gesture, the texts in the
interface sheet's font, a point-sampled and a smooth rendering of a picture,
and the comparisons of those with what is on the screen."""

import math
import os
import struct
import subprocess

from desktop import Shot

BACKGROUND = (0x66, 0x66, 0x66)
BORDER_OUTER = (0, 0, 0)
BORDER_INNER = (0x78, 0x78, 0x78)
MIN_WIDTH, MIN_HEIGHT = 140, 108
ZOOM_LEVELS = [0.01, 0.025, 0.035, 0.05, 0.075, 0.1, 0.125, 0.15, 0.2, 0.25, 0.35,
               0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0]
SHEET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "icons.png")


def f32(value):
    """The nearest single-precision value, as the program stores it."""
    return struct.unpack("f", struct.pack("f", value))[0]


def round_half_away(value):
    return math.floor(value + 0.5) if value >= 0 else -math.floor(-value + 0.5)


# ------------------------------------------------------------------ the view


def whole_pixels(v):
    """A pixel count or place from a zoom: within a thousandth of a whole
    number it is that number, else it truncates toward zero."""
    nearest = float(round(v))
    return int(nearest) if abs(v - nearest) < 0.001 else int(v)


def fit_axis(start, shown, minimum, area):
    """One axis of fit window in a work area from 0: (place, size, margin)."""
    size = whole_pixels(shown + 4)
    margin = (minimum - 4 - shown) / 2 if size < minimum else 0.0
    size = max(size, minimum)
    at = whole_pixels(start - margin)
    at = area - size if at + size > area else at
    return max(at, 0), min(size, area), margin

class View:
    """Zoom and pan as the program keeps them for one client size, moved by
    the same gestures the user makes."""

    def __init__(self, width, height):
        self.zoom = 1.0
        self.pan = (0.0, 0.0)
        self.picture = None
        self.flips = (False, False)
        self.resize(width, height)

    def resize(self, width, height):
        self.client = (width, height)
        self.view = (width - 4, height - 4)

    def ratios(self):
        (vw, vh), (pw, ph) = self.view, self.picture
        return f32(f32(vw) / f32(pw)), f32(f32(vh) / f32(ph))

    def install(self, width, height):
        self.picture = (width, height)
        rx, ry = self.ratios()
        self.zoom = rx if rx < 1 and rx < ry else ry if ry < 1 else 1.0
        self.center()
        self.clamp()

    def center(self):
        (vw, vh), (pw, ph), z = self.view, self.picture, self.zoom
        self.pan = (f32(pw * 0.5 - vw / z * 0.5), f32(ph * 0.5 - vh / z * 0.5))

    def clamp(self):
        z = self.zoom
        def axis(p, size, view):
            limit = size - view / z
            if view >= size * z:
                p = limit if min(p, 0.0) < limit else min(p, 0.0)
            else:
                p = limit if max(p, 0.0) > limit else max(p, 0.0)
            return f32(p)
        self.pan = (axis(self.pan[0], self.picture[0], self.view[0]), axis(self.pan[1], self.picture[1], self.view[1]))

    def wheel_in(self, pointer):
        """One notch towards the user's screen with the pointer at client point `pointer`."""
        vx, vy = pointer[0] - 2, pointer[1] - 2
        z = self.zoom
        qx, qy = self.pan[0] + vx / z, self.pan[1] + vy / z
        above = [level for level in ZOOM_LEVELS[:-1] if level > z]
        self.zoom = above[0] if above else z * 1.25
        self.pan = (f32(qx - vx / self.zoom), f32(qy - vy / self.zoom))
        self.clamp()

    def fit_picture(self):
        """Shows the whole picture, or fills the view when it already fits one way exactly."""
        (vw, vh), (pw, ph), z = self.view, self.picture, self.zoom
        fx, fy = f32(vw / z / pw), f32(vh / z / ph)
        rx, ry = self.ratios()
        if fx > f32(1.0001) and fy > f32(1.0001):
            self.zoom = rx if rx < ry else ry
        elif fx < f32(0.999) or fy < f32(0.999):
            self.zoom = rx if rx < ry else ry
        else:
            self.zoom = rx if rx > ry else ry
        self.center()

    def fit_window(self, client_x, client_y, area_w, area_h):
        """The client rectangle the fit-window button gives; the view follows it.
        A picture smaller than the smallest window is centred in it."""
        (pw, ph), z = self.picture, self.zoom
        x, w, mx = fit_axis(client_x - self.pan[0] * z, pw * z, MIN_WIDTH, area_w)
        y, h, my = fit_axis(client_y - self.pan[1] * z, ph * z, MIN_HEIGHT, area_h)
        self.pan = (f32(-mx / z), f32(-my / z))
        self.resize(w, h)
        return x, y, w, h

    def flip(self, horizontal):
        (vw, vh), (pw, ph), z = self.view, self.picture, self.zoom
        fh, fv = self.flips
        if horizontal:
            self.flips = (not fh, fv)
            self.pan = (f32(f32(pw - self.pan[0]) - vw / z), self.pan[1])
        else:
            self.flips = (fh, not fv)
            self.pan = (self.pan[0], f32(ph - self.pan[1] - vh / z))

    def corner_resize(self, rect, d, shift, control):
        """Drags the bottom-right corner by d from rect; returns the new client rectangle."""
        x, y, sw, sh = rect
        w = max(MIN_WIDTH, int(f32(sw + d[0])))
        h = max(MIN_HEIGHT, int(f32(sh + d[1])))
        if shift:
            w = max(int(f32(h * f32(f32(sw) / f32(sh)))), MIN_WIDTH)
            h = max(h, MIN_HEIGHT)
        if control:
            self.zoom = self.zoom * f32(f32(w - 4) / f32(sw - 4))
        self.resize(w, h)
        return x, y, w, h

    def label(self):
        return zoom_label(self.zoom)

    def copy_size(self):
        """The size of the worker's smooth copy at this zoom."""
        return tuple(round_half_away(size * self.zoom) for size in self.picture)

    def copy_origin(self):
        """Where the smooth copy's top-left pixel lands, in client coordinates."""
        return tuple(int(2.0 - p * self.zoom) for p in self.pan)

    def screen_point(self, px, py):
        """The client position at which the smooth copy shows picture point (px, py)."""
        (ox, oy), (nw, nh), (pw, ph) = self.copy_origin(), self.copy_size(), self.picture
        return ox + px * nw / pw, oy + py * nh / ph

    def picture_rect(self):
        """The part of the view the smooth copy covers, as (x0, y0, x1, y1) in client coordinates."""
        (ox, oy), (nw, nh), (vw, vh) = self.copy_origin(), self.copy_size(), self.view
        return max(ox, 2), max(oy, 2), min(ox + nw, vw + 2), min(oy + nh, vh + 2)

    def view_rect(self):
        return (2, 2) + self.view


def zoom_label(z):
    v = f32(z * 100.0)
    size = abs(v)
    whole = 0 if size < 1 else int(size)
    return f"Zoom {'-' if v < 0 else ''}{whole}.{int(f32(size * 10.0)) % 10} %"


# ------------------------------------------------------------ expected frames

def blank_frame(width, height):
    """Background and the window's two border lines, as every frame has them."""
    rows = []
    for y in range(height):
        if y in (0, height - 1):
            row = [BORDER_OUTER] * width
        elif y in (1, height - 2):
            row = [BORDER_OUTER] + [BORDER_INNER] * (width - 2) + [BORDER_OUTER]
        else:
            row = [BORDER_OUTER, BORDER_INNER] + [BACKGROUND] * (width - 4) + [BORDER_INNER, BORDER_OUTER]
        rows.append(row)
    return rows


def to_shot(rows):
    return Shot(len(rows[0]), len(rows), bytes(c for row in rows for p in row for c in p))


def smooth_reduction(png, width, height, _cache={}):
    """The picture reduced to width x height with the Mitchell filter, as RGB bytes."""
    key = (png, width, height)
    if key not in _cache:
        _cache[key] = subprocess.run(["convert", png, "-filter", "Mitchell", "-resize", f"{width}x{height}!",
                                      "-depth", "8", "rgb:-"], capture_output=True, check=True,
                                     stdin=subprocess.DEVNULL).stdout
    return _cache[key]


def smooth_frame(png, view):
    """The frame with the picture's smooth copy placed as the view says (no mirroring)."""
    w, h = view.client
    rows = blank_frame(w, h)
    (nw, nh), (ox, oy) = view.copy_size(), view.copy_origin()
    copy = smooth_reduction(png, nw, nh)
    vw, vh = view.view
    for y in range(max(2, oy), min(2 + vh, oy + nh)):
        for x in range(max(2, ox), min(2 + vw, ox + nw)):
            i = ((y - oy) * nw + (x - ox)) * 3
            rows[y][x] = tuple(copy[i:i + 3])
    return to_shot(rows)


def sampled_frame(pixel, view):
    """The frame with the picture point-sampled: view pixel (j, i) shows the
    picture pixel at (j / zoom + pan), each coordinate rounded to single
    precision and truncated."""
    w, h = view.client
    rows = blank_frame(w, h)
    (vw, vh), (pw, ph), z = view.view, view.picture, view.zoom
    def source(k, offset, size):
        at = f32(f32(k) / z + offset)
        return int(at) if 0 <= at < size else None
    columns = [source(j, view.pan[0], pw) for j in range(vw)]
    for i in range(vh):
        sy = source(i, view.pan[1], ph)
        if sy is None:
            continue
        for j, sx in enumerate(columns):
            if sx is not None:
                rows[i + 2][j + 2] = pixel(sx, sy)
    return to_shot(rows)


def picture_bounds(shot, rect):
    """The smallest rectangle (x0, y0, x1, y1) within rect holding every pixel that is not background."""
    x, y, w, h = rect
    background = bytes(BACKGROUND) * w
    rows = [r for r in range(y, y + h) if shot.row(r, x, x + w) != background]
    if not rows:
        return None
    columns = [c for c in range(x, x + w) if any(shot.pixel(c, r) != BACKGROUND for r in rows)]
    return columns[0], rows[0], columns[-1] + 1, rows[-1] + 1


# ---------------------------------------------------------------- comparisons

def mean_difference(a, b, rect):
    """The mean absolute difference of the colour channels of two shots within rect."""
    x, y, w, h = rect
    total = 0
    for r in range(y, y + h):
        total += sum(abs(p - q) for p, q in zip(a.row(r, x, x + w), b.row(r, x, x + w)))
    return total / (w * h * 3)


def mirror_mismatches(after, before, rect, horizontal, vertical, limit):
    """Whether `after` is `before` mirrored as asked, within rect: after(x, y)
    = before(W - x, H - y) for a client area W x H (the mirror maps view pixel
    j to view pixel view_width - j). The mirror, and the pan that flipping
    twice gives back up to float rounding, may land a pixel either way: the
    best of those shifts counts. Returns its count of differing pixels, up
    to just over limit, and the shift."""
    x, y, w, h = rect
    best = None
    for sx in (0, -1, 1):
        for sy in (0, -1, 1):
            bad = 0
            for r in range(y, y + h):
                source_r = before.height - r + sy if vertical else r + sy
                if horizontal:
                    seg = before.row(source_r, before.width - (x + w - 1) + sx, before.width - x + sx + 1)
                    expected = bytearray(len(seg))
                    expected[0::3], expected[1::3], expected[2::3] = seg[-3::-3], seg[-2::-3], seg[-1::-3]
                else:
                    expected = before.row(source_r, x + sx, x + w + sx)
                row = after.row(r, x, x + w)
                if row != expected:
                    bad += sum(1 for k in range(0, len(row), 3) if row[k:k + 3] != expected[k:k + 3])
                    if bad > limit:
                        break
            if best is None or bad < best[0]:
                best = (bad, (sx, sy))
            if bad <= limit:
                return best
    return best


def locate(shot, rect, is_colour):
    """The centroid (x, y) of the pixels within rect that is_colour accepts, and their count."""
    x, y, w, h = rect
    sx = sy = n = 0
    for r in range(y, y + h):
        row = shot.row(r, x, x + w)
        for k in range(0, len(row), 3):
            if is_colour(row[k], row[k + 1], row[k + 2]):
                sx += x + k // 3
                sy += r
                n += 1
    return (sx / n, sy / n, n) if n else None


# ---------------------------------------------------------------------- texts

class Sheet:
    """The interface sheet: its font (12 x 12 cells, widths measured from the
    cells, glyphs drawn where the sheet is opaque) and its icons."""

    CELL, COLUMNS, SPACE_WIDTH, SPACING, LINE_HEIGHT = 12, 32, 6, -1, 12

    def __init__(self, path=SHEET):
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                              check=True, stdin=subprocess.DEVNULL).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.rgba = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True,
                                   stdin=subprocess.DEVNULL).stdout
        self.glyphs = {}

    def opaque_pixels(self, x0, y0, width, height):
        """The pixels of a sheet rectangle that are drawn whole, as (dx, dy, rgb)."""
        pixels = []
        for dy in range(height):
            for dx in range(width):
                i = ((y0 + dy) * self.width + x0 + dx) * 4
                if self.rgba[i + 3] == 255:
                    pixels.append((dx, dy, tuple(self.rgba[i:i + 3])))
        return pixels

    def glyph(self, c):
        """The opaque pixels of byte c's cell as (dx, dy, rgb), and its measured width."""
        if c not in self.glyphs:
            x0, y0 = self.CELL * (c % self.COLUMNS), self.CELL * (c // self.COLUMNS)
            width = max([dx + 1 for dy in range(self.CELL) for dx in range(self.CELL)
                         if self.rgba[((y0 + dy) * self.width + x0 + dx) * 4 + 3] != 0], default=0)
            self.glyphs[c] = (self.opaque_pixels(x0, y0, self.CELL, self.CELL), self.SPACE_WIDTH if c == 32 else width)
        return self.glyphs[c]

    def advance(self, c):
        return self.glyph(c)[1] + self.SPACING

    def lines(self, text, scale, max_width):
        """The text broken into lines of (bytes, width) as the program wraps
        them: at the last space before a line grows wider than max_width, or
        after a word too long for a line of its own."""
        data, result, start = text.encode(), [], 0
        while start < len(data):
            m, last_break, end, i = 0, None, len(data), start
            while i < len(data):
                c = data[i]
                if c == 10:
                    end = i
                    break
                if c == 32:
                    last_break = (i, m)  # the break's own advance is not centred
                m += self.advance(c)
                if scale * m > max_width:
                    if last_break:
                        end, m = last_break
                    else:
                        end = i + 1
                        while end < len(data) and data[end] != 32:
                            m += self.advance(data[end])
                            end += 1
                    break
                i += 1
            result.append((data[start:end], m))
            start = end + 1
        return result

    def draw(self, text, x, y, max_width, scale, center):
        """The pixels the text puts on the frame: {(x, y): rgb}."""
        max_width = max(0, max_width)
        out = {}
        for n, (line, m) in enumerate(self.lines(text, scale, max_width)):
            o = max_width // 2 - int(scale * m / 2) if center else 0
            top = y + n * scale * self.LINE_HEIGHT
            for c in line:
                for dx, dy, rgb in self.glyph(c)[0]:
                    for u in range(scale):
                        for v in range(scale):
                            out[(x + o + dx * scale + u, top + dy * scale + v)] = rgb
                o += scale * self.advance(c)
        return out


CLOSE_ICON = (96, 64, 32, 32)


def chrome_showing(shot, sheet):
    """Whether the close button's icon is drawn at its place at the top right."""
    left, top = shot.width - 38, 6
    return all(shot.pixel(left + dx, top + dy) == rgb for dx, dy, rgb in sheet.opaque_pixels(*CLOSE_ICON))


def text_mismatches(shot, pixels):
    """The text pixels that the shot does not show."""
    return [(p, rgb, shot.pixel(*p)) for p, rgb in pixels.items()
            if not (0 <= p[0] < shot.width and 0 <= p[1] < shot.height) or shot.pixel(*p) != rgb]


def read_label(shot, font, view, candidates):
    """The zoom label texts among candidates whose every glyph pixel the shot shows."""
    width = view.view[0] - 40
    return [t for t in candidates if not text_mismatches(shot, font.draw(t, 6, 44, width, 1, False))]
