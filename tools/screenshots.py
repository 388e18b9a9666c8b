"""Takes the README's screenshots of the real program under Wine: the empty
window with its hint, a pasted picture with the chrome showing and the drag
bar hot, the collapsed strip, and the window at 50 % opacity over a test
pattern. Run through tools/screenshots.sh, which
provides the display and the Wine prefix.

    screenshots.py QUORREL_EXE OUTPUT_FOLDER
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from desktop import Program, focus_and_press, run, wait_for  # noqa: E402
from intake import Clipboard  # noqa: E402
from overlay import OPAQUE, opacity  # noqa: E402

MARGIN = 12  # screen pixels around the window, so its edge shows


def shoot(path, x, y, w, h):
    crop = f"{w + 2 * MARGIN}x{h + 2 * MARGIN}+{x - MARGIN}+{y - MARGIN}"
    subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", "-colors", "256",
                    "-define", "png:compression-level=9", "PNG8:" + path], check=True, stdin=subprocess.DEVNULL)
    print("wrote", path, os.path.getsize(path), "bytes")


def shoot_over_pattern(path, window, x, y, w, h):
    """The virtual screen has no compositor, so the window is blended here
    over a test pattern by the opacity it asks the X server for."""
    alpha = opacity(window) / OPAQUE
    folder = os.path.dirname(path)
    shot, pattern = os.path.join(folder, ".window.png"), os.path.join(folder, ".pattern.png")
    crop = f"{w + 2 * MARGIN}x{h + 2 * MARGIN}+{x - MARGIN}+{y - MARGIN}"
    subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", shot], check=True,
                   stdin=subprocess.DEVNULL)
    size = f"{w + 2 * MARGIN}x{h + 2 * MARGIN}"
    subprocess.run(["convert", "-size", size, "pattern:checkerboard", "-scale", "400%", "-crop", size + "+0+0",
                    "+repage", "(", "-size", size, "gradient:#d04040-#4060d0", ")", "-compose", "multiply",
                    "-composite", pattern], check=True, stdin=subprocess.DEVNULL)
    window_area = f"{w}x{h}+{MARGIN}+{MARGIN}"
    subprocess.run(["convert", pattern, "(", shot, "-crop", window_area, "+repage", ")", "-geometry",
                    f"+{MARGIN}+{MARGIN}", "-compose", "blend", "-define", f"compose:args={alpha * 100:.0f}",
                    "-composite", "-colors", "256", "-define", "png:compression-level=9", "PNG8:" + path],
                   check=True, stdin=subprocess.DEVNULL)
    os.remove(shot)
    os.remove(pattern)
    print("wrote", path, os.path.getsize(path), "bytes")


def sample_picture(path):
    """A picture with something to see in it: a sky, a sun and hills."""
    subprocess.run(["convert", "-size", "900x560", "gradient:#7fb2e5-#f6d7a7",
                    "-fill", "#ffef9a", "-draw", "circle 640,190 640,120",
                    "-fill", "#4f7a3a", "-draw", "ellipse 220,600 420,200 180,360",
                    "-fill", "#355f2b", "-draw", "ellipse 720,640 460,240 180,360", path],
                   check=True, stdin=subprocess.DEVNULL)


def main():
    exe, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    program = Program(exe)
    clipboard = Clipboard()
    try:
        x, y, w, h = program.wait_until_started()
        window = program.window
        run("xdotool", "mousemove", "5", "5")
        time.sleep(1.0)
        shoot(os.path.join(folder, "empty.png"), x, y, w, h)

        picture = os.path.join(program.folder, "landscape.png")
        sample_picture(picture)
        clipboard.offer("image/png", picture)
        focus_and_press(window, "ctrl+v")
        run("xdotool", "mousemove", str(x + w // 2), str(y + 22))  # over the drag bar
        time.sleep(1.5)  # the smooth copy arrives
        run("xdotool", "mousemove", str(x + w // 2 + 1), str(y + 22))
        time.sleep(0.5)
        shoot(os.path.join(folder, "picture.png"), x, y, w, h)

        run("xdotool", "mousemove", str(x + 22), str(y + 22))
        time.sleep(0.3)
        run("xdotool", "click", "1")
        wait_for("the collapsed strip", lambda: program.geometry()[3] == 44, timeout=5)
        run("xdotool", "mousemove", str(x + w // 2), str(y + 22))
        time.sleep(0.5)
        shoot(os.path.join(folder, "collapsed.png"), x, y, w, 44)

        run("xdotool", "mousemove", str(x + 22), str(y + 22))
        time.sleep(0.3)
        run("xdotool", "click", "1")
        wait_for("the window expanded", lambda: program.geometry()[3] == h, timeout=5)
        run("xdotool", "mousemove", "5", "5")
        focus_and_press(window, "5")
        wait_for("the window translucent", lambda: opacity(window) < OPAQUE, timeout=5)
        time.sleep(1.8)  # the opacity label goes
        shoot_over_pattern(os.path.join(folder, "overlay.png"), window, x, y, w, h)
        program.close_with_alt_f4()
    finally:
        clipboard.clear()
        program.stop()


if __name__ == "__main__":
    main()
