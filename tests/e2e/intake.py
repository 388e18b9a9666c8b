"""Pictures in, as a user brings them: Ctrl+V with a PNG larger than the
window (scaled to fit, centered) and one smaller (1:1, centered, pixel for
pixel), a BMP offered as image/bmp, a file copied as text/uri-list, one XDND
drop of a text file, a picture and a damaged picture; and Ctrl+V on an empty
clipboard and on text, which keep the picture and the program (the word
saying so is decode_worker.py's)."""

import os
import subprocess
import time

from desktop import Failure, Program, check, focus_and_press, main, run, screenshot_rgb, wait_for
from xdnd import drop_files
from Xlib import X, display
from Xlib.protocol import request

BACKGROUND = (0x66, 0x66, 0x66)
QUADRANTS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]


def pattern(x, y):
    return ((x * 2) & 255, (y * 3) & 255, ((x ^ y) * 5) & 255)


def write_picture(path, width, height, pixel):
    """Any format ImageMagick writes, from a P6 PPM of pixel(x, y)."""
    ppm = path + ".ppm"
    with open(ppm, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (width, height))
        f.write(bytes(c for y in range(height) for x in range(width) for c in pixel(x, y)))
    subprocess.run(["convert", ppm, path], check=True, stdin=subprocess.DEVNULL)
    os.remove(ppm)


def quadrant(width, height):
    return lambda x, y: QUADRANTS[(x >= width // 2) + 2 * (y >= height // 2)]


# The formats Wine lists for an X offer of each target, by their names in
# the program's log.
WINE_NAMES = {
    "image/png": ("image/png", "PNG"),
    "image/bmp": ("CF_DIB",),
    "text/uri-list": ("CF_HDROP",),
    "UTF8_STRING": ("CF_UNICODETEXT",),
}


class Clipboard:
    """The X clipboard, set as another program on the desktop would set it."""

    def __init__(self):
        self.owner = None
        self.names = ()

    def offer(self, target, path):
        self.clear()
        self.names = WINE_NAMES[target]
        self.owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", target, "-i", path, "-quiet"],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        # xclip reads the file before it takes the selection, which on a
        # loaded machine can take longer than any fixed pause.
        d = display.Display()
        try:
            clipboard = d.intern_atom("CLIPBOARD")
            deadline = time.monotonic() + 10.0
            while d.get_selection_owner(clipboard) == X.NONE and time.monotonic() < deadline:
                time.sleep(0.01)
        finally:
            d.close()

    def paste(self, program, window, timeout=30.0):
        """Ctrl+V until the program's log shows a paste that read the offer,
        one of its formats listed by its name in WINE_NAMES. Wine's clipboard
        learns of a new X owner a moment after the selection is taken, and a
        busy machine stretches that moment: a paste made within it reads the
        offer before, and another is made. Returns when the paste that read
        it was made."""
        names = self.names
        deadline = time.monotonic() + timeout
        while True:
            seen = len(program.output().splitlines())
            focus_and_press(window, "ctrl+v")
            pressed = time.monotonic()
            def read():
                listed = program.output().splitlines()[seen:]
                return any(line.startswith("CLIP ") and line.split(" = ", 1)[-1] in names for line in listed)
            try:
                wait_for(f"a paste that lists {' or '.join(names)}", read,
                         timeout=max(0.0, min(10.0, deadline - time.monotonic())))
                return pressed
            except Failure:
                if time.monotonic() > deadline:
                    raise

    def clear(self):
        if self.owner:
            self.owner.kill()
            self.owner.wait()
            self.owner = None
        d = display.Display()
        # Any client may give up a selection for its owner: None owns it then.
        request.SetSelectionOwner(display=d.display, window=X.NONE, selection=d.intern_atom("CLIPBOARD"),
                                  time=X.CurrentTime)
        d.sync()
        d.close()


def client_pixels(x, y, w, h):
    return screenshot_rgb(x, y, w, h)


def wait_for_fitted_quadrants(x, y, w, h, what, timeout):
    """A 4:3 picture of quadrants scaled to fit the 296 x 196 view: the
    background left of it and each quadrant where it falls. Returns the
    client area's pixels as they were seen."""
    shot = []
    def fitted():
        shot[:] = client_pixels(x, y, w, h)
        return shot[100][10] == BACKGROUND and shot[50][80] == QUADRANTS[0]
    wait_for(what, fitted, timeout=timeout)
    # 4:3 at 196 rows is 261.3 wide, from x = 2 + (296 - 261.3) / 2 = 19.3.
    for (cx, cy), colour in zip([(80, 50), (220, 50), (80, 150), (220, 150)], QUADRANTS):
        check(shot[cy][cx] == colour, f"quadrant at {cx},{cy} is {shot[cy][cx]}, expected {colour}")
    return shot


def shows_exactly(shot, left, top, width, height, pixel):
    return all(shot[top + r][left + c] == pixel(c, r) for r in range(height) for c in range(width))


def test(exe):
    program = Program(exe)
    clipboard = Clipboard()
    try:
        x, y, w, h = program.wait_until_started()
        window = program.window
        run("xdotool", "mousemove", "5", "5")
        files = program.folder

        # Larger than the 296 x 196 view: zoom 196 / 600, centered.
        big = os.path.join(files, "big.png")
        write_picture(big, 800, 600, quadrant(800, 600))
        clipboard.offer("image/png", big)
        clipboard.paste(program, window)
        shot = wait_for_fitted_quadrants(x, y, w, h, "the large PNG scaled to fit", timeout=30)
        check(shot[100][17] == BACKGROUND and shot[100][282] == BACKGROUND, "the fitted picture is not centered")
        check(shot[3][150] != BACKGROUND and shot[196][150] != BACKGROUND, "the fitted picture is not full height")

        # One click on the left-right mirror, the pointer then kept still: the
        # mirrored picture shows without another event.
        run("xdotool", "mousemove", str(x + 54), str(y + 178))
        time.sleep(0.3)
        run("xdotool", "click", "1")
        time.sleep(0.5)
        wait_for("the mirrored picture", lambda: client_pixels(x + 80, y + 50, 1, 1)[0][0] == QUADRANTS[1], timeout=20)
        run("xdotool", "click", "1")
        run("xdotool", "mousemove", "5", "5")
        wait_for("the picture mirrored back",
                 lambda: client_pixels(x + 80, y + 50, 1, 1)[0][0] == QUADRANTS[0], timeout=20)

        # Smaller: zoom 1, top-left at client (100, 60), every pixel exact.
        small = os.path.join(files, "small.png")
        write_picture(small, 100, 80, pattern)
        clipboard.offer("image/png", small)
        clipboard.paste(program, window)
        wait_for("the small PNG 1:1 and centered",
                 lambda: shows_exactly(client_pixels(x, y, w, h), 100, 60, 100, 80, pattern), timeout=30)

        # A BMP as image/bmp (the program sees a DIB), quadrants this time.
        bmp = os.path.join(files, "q.bmp")
        write_picture(bmp, 120, 90, quadrant(120, 90))
        clipboard.offer("image/bmp", bmp)
        clipboard.paste(program, window)
        wait_for("the BMP 1:1 and centered",
                 lambda: shows_exactly(client_pixels(x, y, w, h), 90, 55, 120, 90, quadrant(120, 90)), timeout=30)

        # A file copied in a file manager: its path as text/uri-list.
        uri = os.path.join(files, "uri.txt")
        with open(uri, "w") as f:
            f.write("file://" + small + "\r\n")
        clipboard.offer("text/uri-list", uri)
        clipboard.paste(program, window)
        wait_for("the copied file pasted",
                 lambda: shows_exactly(client_pixels(x, y, w, h), 100, 60, 100, 80, pattern), timeout=30)

        # Nothing usable: an empty clipboard, then text. The picture stays.
        before = client_pixels(x, y, w, h)
        clipboard.clear()
        focus_and_press(window, "ctrl+v")
        text = os.path.join(files, "words.txt")
        with open(text, "w") as f:
            f.write("not a picture at all\n")
        clipboard.offer("UTF8_STRING", text)
        clipboard.paste(program, window)
        # The word saying so goes after two seconds; the picture is as it was.
        wait_for("the picture as before pasting nothing usable", lambda: client_pixels(x, y, w, h) == before,
                 timeout=20)
        check(program.process.poll() is None, "the program ended after pasting nothing usable")

        # One drop: a text file, a picture, a damaged picture. The picture shows.
        damaged = os.path.join(files, "damaged.png")
        with open(big, "rb") as f:
            data = f.read()
        with open(damaged, "wb") as f:
            f.write(data[:len(data) // 2])
        drop_files(window, x + w // 2, y + h // 2, [text, big, damaged])
        wait_for("the dropped picture", lambda: (lambda s: s[50][80] == QUADRANTS[0] and s[100][10] == BACKGROUND)(
            client_pixels(x, y, w, h)), timeout=30)

        program.close_with_alt_f4()
    finally:
        clipboard.clear()
        program.stop()


if __name__ == "__main__":
    main(test)
