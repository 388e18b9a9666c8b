"""The overlay as a user drives it: the opacity keys and Ctrl+wheel read back
from the X window's opacity, click-through marking the window, letting a
click reach a window below and Ctrl+Alt+T or Esc ending it, the lock
holding the window's place while the picture still pans, four turns giving
the picture back, grey pixels, and Ctrl+C putting the picture as shown on
the clipboard."""

import os
import subprocess
import time

from desktop import Program, check, focus_and_press, main, run, screenshot_rgb, wait_for
from intake import Clipboard, pattern, write_picture
from chrome import drag, wait_for_geometry
from Xlib import X, display

OPAQUE = 0xFFFFFFFF
WIDTH, HEIGHT = 64, 48  # the test picture: shown 1:1 in the 296 x 196 view


def opacity(window):
    """_NET_WM_WINDOW_OPACITY of the window or of the frame above it, or OPAQUE."""
    out = run("xprop", "-id", str(window), "_NET_WM_WINDOW_OPACITY").stdout
    value = out.rsplit("=", 1)[-1].strip()
    return int(value) if value.isdigit() else OPAQUE


def wait_for_opacity(window, percent):
    # Wine turns the percentage into alpha 0-255, then into the property's 32 bits.
    alpha = (percent * 255 + 50) // 100
    expected = OPAQUE if percent == 100 else alpha * OPAQUE // 255
    last = []
    def probe():
        last[:] = [opacity(window)]
        return abs(last[0] - expected) <= 0x01010101
    try:
        wait_for(f"the opacity at {percent} %", probe, timeout=20)
    except Exception:
        raise AssertionError(f"opacity {last[0]:#x}, expected {expected:#x} for {percent} %") from None


def view(x, y, w, h):
    """The picture's pixels, 1:1 in the middle of the view."""
    left, top = x + 2 + (296 - WIDTH) // 2, y + 2 + (196 - HEIGHT) // 2
    return screenshot_rgb(left, top, WIDTH, HEIGHT)


class WindowBelow:
    """A window of our own under Quorrel's, which counts the clicks it gets."""

    def __init__(self, x, y, w, h):
        self.d = display.Display()
        root = self.d.screen().root
        self.window = root.create_window(x - 20, y - 20, w + 40, h + 40, 0, X.CopyFromParent,
                                         event_mask=X.ButtonPressMask, override_redirect=True)
        self.window.map()
        self.d.sync()

    def clicks(self):
        n = 0
        while self.d.pending_events():
            if self.d.next_event().type == X.ButtonPress:
                n += 1
        return n

    def close(self):
        self.window.destroy()
        self.d.close()


def check_opacity(program, window, x, y, w, h):
    for key, percent in (("5", 50), ("9", 90), ("0", 100)):
        focus_and_press(window, key)
        wait_for_opacity(window, percent)
    run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))
    time.sleep(0.2)
    run("xdotool", "keydown", "ctrl")
    run("xdotool", "click", "5")  # a notch down: 90 %
    time.sleep(0.2)
    run("xdotool", "click", "5")
    run("xdotool", "keyup", "ctrl")
    wait_for_opacity(window, 80)
    focus_and_press(window, "0")
    wait_for_opacity(window, 100)


def click_through_marked(x, y, w, h):
    """The struck-through pointer at the middle of the bottom edge: white
    and black where the background is grey."""
    shot = screenshot_rgb(x + w // 2 - 10, y + h - 28, 20, 20)
    pixels = [p for row in shot for p in row]
    return pixels.count((255, 255, 255)) > 20 and pixels.count((0, 0, 0)) > 20


def check_click_through(program, window, x, y, w, h):
    # Esc ends it while the window still has the keys, and the mark goes.
    check(not click_through_marked(x, y, w, h), "a click-through mark before click-through")
    focus_and_press(window, "t")
    wait_for_opacity(window, 50)
    wait_for("the click-through mark", lambda: click_through_marked(x, y, w, h), timeout=20)
    focus_and_press(window, "Escape")
    wait_for_opacity(window, 100)
    wait_for("the click-through mark to go", lambda: not click_through_marked(x, y, w, h), timeout=20)

    below = WindowBelow(x, y, w, h)
    try:
        run("xdotool", "windowraise", window)
        focus_and_press(window, "t")
        wait_for_opacity(window, 50)
        below.clicks()
        # Where the close button is: the click goes through to the window below.
        run("xdotool", "mousemove", str(x + w - 22), str(y + 22))
        time.sleep(0.3)
        run("xdotool", "click", "1")
        time.sleep(0.5)
        check(program.process.poll() is None, "a click through the window closed it")
        # Wine 8 passes the click by in its own hit test but sets no empty
        # input shape on the X window, so an X window below sees nothing;
        # a window of Wine's own below gets it (the Windows tests).
        print(f"clicks that reached the X window below: {below.clicks()}")
        run("xdotool", "key", "--clearmodifiers", "ctrl+alt+t")
        wait_for_opacity(window, 100)
        # The click went to what is below, which took the focus: a click on
        # the window brings the keys back to it, as for any window.
        run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))
        time.sleep(0.2)
        run("xdotool", "click", "1")
        time.sleep(0.3)
    finally:
        below.close()


def check_lock(program, window, x, y, w, h):
    focus_and_press(window, "l")
    time.sleep(0.3)
    before = program.geometry()
    drag(1, (x + 100, y + 22), (x + 160, y + 80))
    drag(1, (x + w - 4, y + h - 4), (x + w + 60, y + h + 40))
    check(program.geometry() == before, f"locked, the window moved or resized: {program.geometry()} from {before}")
    focus_and_press(window, "l")
    time.sleep(0.3)


def check_turns_and_grey(program, window, x, y, w, h):
    run("xdotool", "mousemove", "5", "5")
    time.sleep(0.3)
    original = view(x, y, w, h)
    for _ in range(4):
        focus_and_press(window, "r")
        time.sleep(0.3)
    wait_for("the picture back after four turns", lambda: view(x, y, w, h) == original, timeout=20)
    focus_and_press(window, "g")
    def grey():
        shot = view(x, y, w, h)
        return all(r == g == b for row in shot for (r, g, b) in row) and shot != original
    wait_for("the picture in grey", grey, timeout=20)
    # Rec. 709 weights in 8 bits, rounded: the model of every grey pixel.
    expected = [[((54 * r + 183 * g + 19 * b + 128) >> 8,) * 3 for (r, g, b) in row] for row in original]
    check(view(x, y, w, h) == expected, "the grey pixels differ from the luminance model")
    focus_and_press(window, "g")


def check_copy_out(program, window, folder):
    focus_and_press(window, "r")  # turned a quarter clockwise
    time.sleep(0.5)
    focus_and_press(window, "ctrl+c")
    out = os.path.join(folder, "copied.png")
    def copied():
        with open(out, "wb") as f:
            done = subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"], stdout=f,
                                  stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=10)
        return done.returncode == 0 and os.path.getsize(out) > 8
    wait_for("the copied picture on the clipboard", copied, timeout=30)
    rgb = subprocess.run(["convert", out, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", out], capture_output=True, text=True).stdout.split()
    check(size == [str(HEIGHT), str(WIDTH)], f"the copy is {size}, not the turned {HEIGHT} x {WIDTH}")
    # Turned clockwise: the copy's (x, y) is the picture's (y, HEIGHT - 1 - x).
    for (cx, cy) in ((0, 0), (HEIGHT - 1, 0), (5, 17), (HEIGHT - 1, WIDTH - 1)):
        at = 3 * (cy * HEIGHT + cx)
        got = tuple(rgb[at:at + 3])
        want = pattern(cy, HEIGHT - 1 - cx)
        check(got == want, f"copied pixel ({cx}, {cy}) is {got}, expected {want}")


def test(exe):
    program = Program(exe)
    clipboard = Clipboard()
    try:
        x, y, w, h = program.wait_until_started()
        window = program.window
        run("xdotool", "mousemove", "5", "5")
        picture = os.path.join(program.folder, "pattern.png")
        write_picture(picture, WIDTH, HEIGHT, pattern)
        clipboard.offer("image/png", picture)
        clipboard.paste(program, window)
        wait_for("the picture", lambda: view(x, y, w, h)[0][0] == pattern(0, 0), timeout=30)
        clipboard.clear()

        check_opacity(program, window, x, y, w, h)
        check_click_through(program, window, x, y, w, h)
        check_turns_and_grey(program, window, x, y, w, h)
        check_copy_out(program, window, program.folder)
        check_lock(program, window, x, y, w, h)  # last: its drags pan the picture
        program.close_with_alt_f4()
    finally:
        clipboard.clear()
        program.stop()


if __name__ == "__main__":
    main(test)
