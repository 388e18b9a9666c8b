"""Ctrl+C as a user meets it: with no picture, Ctrl+C says "Nothing to
copy" and I says "No picture", the clipboard left as it was; with a large
picture, the clipboard offers it at once, "Copied" shows, the window follows
a corner resize while the copy is still being made, and the PNG pasted out
has exactly the picture's pixels; a copy made just before the program
closes still pastes once it has gone."""

import os
import subprocess

from chrome import drag, wait_for_geometry
from desktop import Program, check, focus_and_press, grab, main, run, wait_for
from intake import Clipboard

WIDTH, HEIGHT = 6000, 4000  # 24 megapixels, mostly noise: the slowest kind to encode
FLAT = (0x66, 0x66, 0x66)   # the middle band, where a word's backdrop stays grey


def noise_with_flat_band():
    """Noise above and below a flat band across the middle."""
    top, band = HEIGHT * 3 // 10, HEIGHT * 4 // 10
    return os.urandom(WIDTH * top * 3) + bytes(FLAT) * (WIDTH * band) + \
        os.urandom(WIDTH * (HEIGHT - top - band) * 3)


def middle_row(x, y, w, h):
    """The row across the window's middle where a word's backdrop shows, above its letters."""
    return grab(x, y + h // 2 - 10, w, 1).row(0)


def word_width(before, now):
    """How wide the columns are that a word covers, from the row before it showed."""
    changed = [c for c in range(len(before) // 3) if before[3 * c:3 * c + 3] != now[3 * c:3 * c + 3]]
    return changed[-1] - changed[0] + 1 if changed else 0


def word_shown(before, x, y, w, h):
    """The width of the word that shows, once it has been drawn whole."""
    seen = []
    def probe():
        seen.append(word_width(before, middle_row(x, y, w, h)))
        return seen[-1] if len(seen) > 1 and seen[-1] and seen[-1] == seen[-2] else None
    return wait_for("a word over the window", probe, timeout=20)


def word_gone(before, x, y, w, h):
    wait_for("the word to go", lambda: middle_row(x, y, w, h) == before, timeout=20)


def clipboard_read(target, path):
    with open(path, "wb") as f:
        done = subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], stdout=f,
                              stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=60)
    return done.returncode == 0


def targets():
    done = subprocess.run(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, timeout=20)
    return done.stdout.split() if done.returncode == 0 else []


def pixels_of(path):
    return subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True,
                          stdin=subprocess.DEVNULL).stdout


def check_pasted_out(path, expected, what):
    check(clipboard_read("image/png", path), f"{what}: no image/png on the clipboard")
    got = pixels_of(path)
    check(len(got) == len(expected), f"{what}: {len(got)} bytes of pixels, expected {len(expected)}")
    first = next((i for i in range(0, len(got), 3) if got[i:i + 3] != expected[i:i + 3]), None)
    check(first is None, f"{what}: pixel {first // 3 if first is not None else 0} differs")


def check_without_picture(window, x, y, w, h, folder):
    """Both words show and differ; Ctrl+C leaves what another program offered."""
    text = os.path.join(folder, "words.txt")
    with open(text, "w") as f:
        f.write("what was on the clipboard before\n")
    clipboard = Clipboard()
    clipboard.offer("UTF8_STRING", text)
    before = middle_row(x, y, w, h)
    focus_and_press(window, "ctrl+c")
    nothing = word_shown(before, x, y, w, h)
    word_gone(before, x, y, w, h)
    focus_and_press(window, "i")
    no_picture = word_shown(before, x, y, w, h)
    word_gone(before, x, y, w, h)
    check(nothing > no_picture, f"'Nothing to copy' is {nothing} wide, 'No picture' {no_picture}")
    kept = os.path.join(folder, "kept.txt")
    check(clipboard_read("UTF8_STRING", kept) and open(kept).read() == open(text).read(),
          "Ctrl+C with no picture changed the clipboard")
    clipboard.clear()
    return no_picture


def test(exe):
    program = Program(exe)
    clipboard = Clipboard()
    try:
        folder = program.folder
        x, y, w, h = program.wait_until_started()
        window = program.window
        run("xdotool", "mousemove", "5", "5")
        no_picture = check_without_picture(window, x, y, w, h, folder)

        ppm, png = os.path.join(folder, "noise.ppm"), os.path.join(folder, "noise.png")
        rgb = noise_with_flat_band()
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
            f.write(rgb)
        subprocess.run(["convert", ppm, png], check=True, stdin=subprocess.DEVNULL)
        os.remove(ppm)
        clipboard.offer("image/png", png)
        clipboard.paste(program, window, ("image/png", "PNG"))
        flat = bytes(FLAT) * 32
        wait_for("the large picture", lambda: middle_row(x + w // 2 - 16, y, 32, h) == flat and
                 len(set(grab(x + w // 2 - 8, y + 20, 16, 1).row(0))) > 4, timeout=60)
        clipboard.clear()
        os.remove(png)

        before = middle_row(x, y, w, h)
        focus_and_press(window, "ctrl+c")
        wait_for("the copy offered on the clipboard", lambda: "image/png" in targets(), timeout=30)
        copied = word_shown(before, x, y, w, h)
        check(0 < copied < no_picture, f"'Copied' is {copied} wide, 'No picture' {no_picture}")
        # The window answers while the copy's PNG is made: nothing has asked for it yet.
        drag(1, (x + w - 4, y + h - 4), (x + w + 96, y + h + 56), steps=3)
        run("xdotool", "mousemove", "5", "5")
        wait_for_geometry(program, "the corner resize while the copy is made",
                          lambda gx, gy, gw, gh: (gw, gh) == (w + 100, h + 60), timeout=30)
        out = os.path.join(folder, "pasted.png")
        check_pasted_out(out, rgb, "the copy")

        # Copied, then closed at once: made before the window goes.
        clipboard.clear()
        focus_and_press(window, "ctrl+c")
        wait_for("the second copy offered", lambda: "image/png" in targets(), timeout=30)
        program.close_with_alt_f4()
        check_pasted_out(out, rgb, "the copy after the program closed")
    finally:
        clipboard.clear()
        program.stop()


if __name__ == "__main__":
    main(test)
