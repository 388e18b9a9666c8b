"""The chrome as a user meets it: it shows on hover, the drag bar moves the
window and snaps it to the screen's edge, the corners and edges resize it
down to the smallest size, the collapse button folds it to its strip and
back, and the close button ends the program."""

import time

from desktop import Failure, Program, check, main, run, screen_size, screenshot_rgb, wait_for
from pointer_idle import measure

BACKGROUND = (0x66, 0x66, 0x66)


def drag(button, start, end, steps=8):
    """Presses at start, moves to end in steps and releases there, as a hand would."""
    run("xdotool", "mousemove", str(start[0]), str(start[1]))
    time.sleep(0.15)
    run("xdotool", "mousedown", str(button))
    time.sleep(0.1)
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        run("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.04)
    time.sleep(0.1)
    run("xdotool", "mouseup", str(button))
    time.sleep(0.15)


def click(x, y):
    run("xdotool", "mousemove", str(x), str(y))
    time.sleep(0.15)
    run("xdotool", "click", "1")


def wait_for_geometry(program, what, test, timeout=20):
    last = []
    def probe():
        last[:] = [program.geometry()]
        return test(*last[0])
    try:
        wait_for(what, probe, timeout)
    except Failure:
        raise Failure(f"{what}: geometry {last[0]}") from None
    return last[0]


def non_background(x, y, w, h):
    rows = screenshot_rgb(x, y, w, h)
    return sum(1 for row in rows for p in row if p != BACKGROUND)


def test(exe):
    program = Program(exe)
    try:
        x, y, w, h = program.wait_until_started()

        # The close button's square is plain background until the pointer is over the window.
        run("xdotool", "mousemove", "5", "5")
        time.sleep(0.5)
        close_square = (x + w - 38, y + 6, 32, 32)
        check(non_background(*close_square) == 0, "the chrome shows with the pointer away")
        # One motion into the window, then stillness: the chrome comes once
        # the pointer rests, with no further message to wake the loop. (Not
        # to the pixel it left from: Wine sends no motion for a return there.)
        run("xdotool", "mousemove", str(x + w // 2 + 20), str(y + h // 2 + 10))
        wait_for("the chrome after one motion in", lambda: non_background(*close_square) > 50, timeout=20)

        # The drag bar: a move that ends 5 pixels from the left edge snaps to it.
        drag(1, (x + 100, y + 22), (105, y + 62))
        x, y, w, h = wait_for_geometry(program, "the window snapped to the left edge",
                                       lambda gx, gy, gw, gh: gx == 0 and gy == y + 40)

        # The bottom-right corner resizes; the top-left stays.
        drag(1, (x + w - 4, y + h - 4), (x + w - 4 + 100, y + h - 4 + 60))
        x, y, w, h = wait_for_geometry(program, "the corner resize to 400 x 260",
                                       lambda gx, gy, gw, gh: (gx, gy, gw, gh) == (x, y, 400, 260))

        # The left edge stops at the smallest width and keeps the right edge.
        right = x + w
        drag(1, (x + 2, y + h // 2), (x + 2 + 350, y + h // 2))
        x, y, w, h = wait_for_geometry(program, "the left edge at the smallest width",
                                       lambda gx, gy, gw, gh: gw == 140 and gx + gw == right and gh == 260)

        # Collapse to the strip and back.
        click(x + 22, y + 22)
        wait_for_geometry(program, "the collapsed strip", lambda gx, gy, gw, gh: (gw, gh) == (140, 44))
        click(x + 22, y + 22)
        wait_for_geometry(program, "the height back", lambda gx, gy, gw, gh: (gw, gh) == (140, 260))

        # A right-button drag released outside the window leaves nothing held:
        # once the pointer is away the program idles again.
        screen_w, screen_h = screen_size()
        drag(3, (x + w // 2, y + h // 2), (screen_w - 20, screen_h - 20))
        run("xdotool", "mousemove", str(screen_w - 5), str(screen_h - 5))
        time.sleep(1.0)
        cpu, rate = measure(program.process.pid, 2.0)
        check(cpu < 0.02, f"after a right-button drag released outside, {cpu:.1%} of a core")

        click(x + w - 22, y + 22)
        code = program.exit_code()
        check(code == 0, f"the close button ended the program with exit code {code}")
        print(f"idle after the outside release: {cpu:.2%} of a core, {rate:.0f} wake-ups/s")
    finally:
        program.stop()


if __name__ == "__main__":
    main(test)
