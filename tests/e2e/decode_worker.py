"""Pictures in without freezing the window: a corner resize made while a
large paste decodes takes effect at once; fifteen quick pastes leave the last
picture and a window that answered throughout; a drop of three large
pictures and a small one shows the small one about as soon as it alone
would; two copied files, the first not a picture, paste the second; a paste
or drop that brings no picture says so over the window, and the log gains no
line for it; a paste while collapsed shows fitted once expanded."""

import os
import subprocess
import time

from chrome import drag, wait_for_geometry
from desktop import (Failure, Program, check, focus_and_press, grab, main, run, screenshot_rgb, wait_for,
                     wait_for_state)
from intake import Clipboard, QUADRANTS, quadrant, write_picture
from xdnd import drop_files

BACKGROUND = (0x66, 0x66, 0x66)


def noise_jpeg(path, width, height):
    """A baseline JPEG of noise over every sample's whole range, so that
    nearly every coefficient is coded: a while to decode even for a fast
    decoder, which the resize below needs to fall inside. Baseline, as its
    one scan's codes are read on one thread however many the machine has
    (a progressive file's scans are read side by side). Written as a PPM
    first: ImageMagick's own noise of this size is milder and decodes in
    less time than the resize takes."""
    samples = path + ".ppm"
    with open(samples, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(os.urandom(width * height * 3))
    subprocess.run(["convert", samples, "-quality", "95", path], check=True, stdin=subprocess.DEVNULL)
    os.remove(samples)


def notice_showing(x, y, w=300, h=200):
    """The backdrop of a word or of "Loading" over the window's middle: a
    dark grey where the background or the picture is. Read straight from the
    X server, so that a label is seen as soon as it is drawn."""
    r, g, b = grab(x + w // 2, y + h // 2 - 10, 1, 1).pixel(0, 0)
    return r == g == b and r < 0x50


def resize_while_decoding(program, clipboard, big_uri, x, y, w, h, tries=3):
    """A corner resize while the large paste (a copied file) decodes:
    "Loading" shows once it takes a while, and the window follows the
    corner meanwhile, its frames drawn at the new size with the label at
    their middle. That needs the decode to outlast the resize, which a
    machine fast enough may not give: a try whose label has gone by then
    is undone and the paste made again. Returns the new geometry and when
    the paste of the try that held was made."""
    for attempt in range(1, tries + 1):
        clipboard.offer("text/uri-list", big_uri)
        started = time.monotonic()
        clipboard.paste(program, program.window)
        wait_for("the Loading label of a slow decode", lambda: notice_showing(x, y, w, h), timeout=30)
        drag(1, (x + w - 4, y + h - 4), (x + w - 4 + 100, y + h - 4 + 60), steps=3)
        nx, ny, nw, nh = wait_for_geometry(program, "the corner resize during the decode",
                                           lambda gx, gy, gw, gh: (gw, gh) == (w + 100, h + 60), timeout=30)
        if notice_showing(nx, ny, nw, nh):
            return (nx, ny, nw, nh), started
        print(f"try {attempt}: the decode ended before the resize was seen; undone and pasted again")
        run("xdotool", "mousemove", "5", "5")
        wait_for("the large picture", lambda: not notice_showing(nx, ny, nw, nh), timeout=30)
        drag(1, (nx + nw - 4, ny + nh - 4), (nx + nw - 4 - 100, ny + nh - 4 - 60), steps=3)
        wait_for_geometry(program, "the window back to its size", lambda gx, gy, gw, gh: (gw, gh) == (w, h),
                          timeout=30)
    raise Failure(f"the decode ended before the resize was seen in each of {tries} tries: no Loading label")


def small_picture_shown(x, y, w, h):
    """The 120 x 90 picture of four quadrants, whole, wherever it stands: a
    decode that gives way at once lets it arrive before the resize ends, so
    it may stand where it was centered in the window before."""
    shot = screenshot_rgb(x, y, w, h)
    for r, row in enumerate(shot):
        if QUADRANTS[0] in row:
            c = row.index(QUADRANTS[0])
            return r + 89 < h and c + 119 < w and shot[r][c + 119] == QUADRANTS[1] and \
                shot[r + 89][c] == QUADRANTS[2] and shot[r + 89][c + 119] == QUADRANTS[3]
    return False


def centre(x, y, w, h):
    return screenshot_rgb(x + w // 2, y + h // 2, 1, 1)[0][0]


def test(exe):
    program = Program(exe)
    clipboard = Clipboard()
    try:
        files = program.folder
        big = os.path.join(files, "big.jpg")
        noise_jpeg(big, 9000, 9000)
        small = os.path.join(files, "small.png")
        write_picture(small, 120, 90, quadrant(120, 90))
        text = os.path.join(files, "not-a-picture.png")
        with open(text, "w") as f:
            f.write("These words only look like a picture by their name.\n")

        x, y, w, h = program.wait_until_started()
        window = program.window
        run("xdotool", "mousemove", "5", "5")

        # A paste that brings nothing says so, and prints nothing but the
        # clipboard's formats.
        log_lines = len(program.output().splitlines())
        clipboard.offer("UTF8_STRING", text)
        clipboard.paste(program, window)
        wait_for("a word for a paste of text", lambda: notice_showing(x, y), timeout=20)
        wait_for("the word to go after a while", lambda: not notice_showing(x, y), timeout=20)
        new = [line for line in program.output().splitlines()[log_lines:] if not line.startswith("CLIP ")]
        check(new == [], f"a refused paste printed {new}")

        # A drop that brings nothing says so too, and prints nothing at all.
        log_lines = len(program.output().splitlines())
        drop_files(window, x + w // 2, y + h // 2, [text])
        wait_for("a word for a drop of text", lambda: notice_showing(x, y), timeout=20)
        check(len(program.output().splitlines()) == log_lines, "a refused drop printed a line")
        wait_for("the word to go", lambda: not notice_showing(x, y), timeout=20)

        big_uri = os.path.join(files, "big-uri.txt")
        with open(big_uri, "w") as f:
            f.write("file://" + big + "\r\n")
        (x, y, w, h), started = resize_while_decoding(program, clipboard, big_uri, x, y, w, h)
        run("xdotool", "mousemove", "5", "5")
        wait_for("the large picture", lambda: screenshot_rgb(x + w // 2, y + 40, 1, 1)[0][0] != BACKGROUND, timeout=30)
        one_decode = time.monotonic() - started

        # Fifteen quick pastes of the same large picture, the pointer moving
        # over the window all the while; then a small one: the window answers
        # a resize throughout, and the small picture is what stays.
        for i in range(15):
            run("xdotool", "mousemove", str(x + 20 + i * 10), str(y + 40 + i * 5))
            focus_and_press(window, "ctrl+v")
        clipboard.offer("image/png", small)
        clipboard.paste(program, window)
        drag(1, (x + w - 4, y + h - 4), (x + w - 4 - 100, y + h - 4 - 60), steps=3)
        x, y, w, h = wait_for_geometry(program, "a resize after fifteen pastes",
                                       lambda gx, gy, gw, gh: (gw, gh) == (300, 200), timeout=30)
        run("xdotool", "mousemove", "5", "5")
        def last_paste():
            centre = screenshot_rgb(x + w // 2, y + h // 2, 1, 1)[0][0]
            label = ", a label over the middle" if notice_showing(x, y, w, h) else ""
            return small_picture_shown(x, y, w, h), f"the window's middle shows {centre}{label}"
        wait_for_state("the last paste's picture", last_paste, timeout=max(30, 3 * one_decode))

        # A drop of three large pictures and a small one decodes the small
        # one only: it shows well before one large decode could end.
        big2, big3 = os.path.join(files, "big2.jpg"), os.path.join(files, "big3.jpg")
        for copy in (big2, big3):
            with open(big, "rb") as source, open(copy, "wb") as target:
                target.write(source.read())
        second = os.path.join(files, "second.png")
        write_picture(second, 120, 90, lambda px, py: QUADRANTS[3])
        started = time.monotonic()
        drop_files(window, x + w // 2, y + h // 2, [big, big2, big3, second])
        wait_for("the small dropped picture", lambda: centre(x, y, w, h) == QUADRANTS[3], timeout=30)
        took = time.monotonic() - started
        check(took < one_decode / 2, f"the small picture took {took:.2f} s, one large decode {one_decode:.2f} s")
        print(f"one large paste {one_decode:.2f} s; the small picture of a drop after three large ones {took:.2f} s")

        # Two files copied, the first not a picture: the paste shows the second.
        uris = os.path.join(files, "uris.txt")
        with open(uris, "w") as f:
            f.write("file://" + text + "\r\nfile://" + small + "\r\n")
        clipboard.offer("text/uri-list", uris)
        clipboard.paste(program, window)
        wait_for("the copied photo", lambda: screenshot_rgb(x + 100, y + 70, 1, 1)[0][0] == QUADRANTS[0], timeout=30)

        # Collapsed, a paste is fitted to the window it expands to.
        quarters = os.path.join(files, "quarters.png")
        write_picture(quarters, 800, 600, quadrant(800, 600))
        run("xdotool", "mousemove", str(x + 20), str(y + 20))
        time.sleep(0.2)
        run("xdotool", "click", "1")
        wait_for_geometry(program, "the collapsed strip", lambda gx, gy, gw, gh: gh == 44)
        clipboard.offer("image/png", quarters)
        clipboard.paste(program, window)
        # Fitted, its top-left quarter reaches far further left than the
        # small picture before it did.
        wait_for("the paste in the collapsed strip",
                 lambda: QUADRANTS[0] in screenshot_rgb(x, y, w, 44)[12][20:80], timeout=30)
        run("xdotool", "mousemove", str(x + 20), str(y + 20))
        time.sleep(0.2)
        run("xdotool", "click", "1")
        wait_for_geometry(program, "the window expanded", lambda gx, gy, gw, gh: gh == 200)
        run("xdotool", "mousemove", "5", "5")
        def fitted():
            shot = screenshot_rgb(x, y, w, h)
            return shot[100][10] == BACKGROUND and shot[50][80] == QUADRANTS[0] and shot[150][220] == QUADRANTS[3]
        wait_for("the collapsed paste fitted and centered", fitted, timeout=30)

        program.close_with_alt_f4()
    finally:
        clipboard.clear()
        program.stop()


if __name__ == "__main__":
    main(test)
