"""Start-up: the log, the centered borderless window and its first frame,
then a clean exit when the window is closed; and the cores it counts when
started on fewer processors."""

import os
import re

from desktop import Program, check, main, run, screen_size, screenshot_rgb, wait_for

BACKGROUND = (0x66, 0x66, 0x66)
BORDER_OUTER = (0, 0, 0)
BORDER_INNER = (0x78, 0x78, 0x78)


def check_log(log):
    everything = log.splitlines()
    # Enumeration warnings come first: the monitors are read before the log starts.
    warnings = [l for l in everything if l.startswith("* WARNING * ")]
    check(everything[:len(warnings)] == warnings, f"warnings after the log began: {everything}")
    # The virtual display reports no refresh rate: repaired to 60 with one warning.
    check(warnings == ["* WARNING * Failed to get monitor refresh rate. Defaulting to 60."],
          f"warnings: {warnings}")
    lines = everything[len(warnings):]
    check(lines[0] == "---------- quorrel.exe ----------", f"first log line: {lines[0]!r}")
    check(re.fullmatch(r"Path: \(Z:/.*/\)", lines[1]) is not None, f"path line: {lines[1]!r}")
    check(re.fullmatch(r"CMD:  \(.*quorrel\.exe.*\)", lines[2]) is not None, f"command line: {lines[2]!r}")
    check(re.fullmatch(r"Memory: \d+ GB", lines[3]) is not None, f"memory line: {lines[3]!r}")
    # Wine gives the program the processors this script may run on.
    cores = f"CPU cores: {len(os.sched_getaffinity(0))}"
    check(lines[4] == cores, f"cores line: {lines[4]!r}, expected {cores!r}")
    width, height = screen_size()
    monitor = rf"Monitor 0 = 60hz, Size {width}x{height}, Pos 0 0, Primary: 1, Name \(\\\\\.\\DISPLAY1\)"
    check(re.fullmatch(monitor, lines[5]) is not None, f"monitor line: {lines[5]!r}")
    check(lines[6] == "---------- Start ----------", f"closing log line: {lines[6]!r}")


def check_line_endings(raw):
    """Lines from the C runtime's printf (the warnings) and from the program's
    own writes (the log) reach the same redirected file: every line must end
    the same way, not CR LF for some and LF for others."""
    lines = raw.split(b"\n")
    check(len(lines) > 1 and lines[-1] == b"", f"the log does not end with a line break: {lines[-1]!r}")
    ended = lines[:-1]
    crlf = [l for l in ended if l.endswith(b"\r")]
    check(len(crlf) in (0, len(ended)),
          f"{len(crlf)} of {len(ended)} lines end in CR LF, the others in LF: {crlf[:3]}")


def check_frame(x, y, w, h):
    pixels = screenshot_rgb(x, y, w, h)
    for (px, py) in [(0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1), (w // 2, 0), (0, h // 2)]:
        check(pixels[py][px] == BORDER_OUTER, f"outer border at {px},{py} is {pixels[py][px]}")
    for (px, py) in [(1, 1), (w - 2, 1), (1, h - 2), (w - 2, h - 2), (w // 2, h - 2)]:
        check(pixels[py][px] == BORDER_INNER, f"inner border at {px},{py} is {pixels[py][px]}")
    # Inside: the background, and the hint's white text in two lines from y 68
    # (the view's middle less 30); the pointer is away, so no chrome.
    rows = [r for r in range(2, h - 2) if any(pixels[r][c] != BACKGROUND for c in range(2, w - 2))]
    check(rows and rows[0] >= 68 and rows[-1] < 68 + 2 * 26, f"rows other than background: {rows}")
    white = sum(1 for r in rows for p in pixels[r] if p == (255, 255, 255))
    check(white > 200, f"the hint has {white} white pixels")


# Libraries that only drops, pastes of copied files and dialogs need: loaded
# at their first call, never for the first frame (their start-up is long).
LATE_LIBRARIES = ("shell32.dll", "comdlg32.dll", "comctl32.dll")


def check_late_libraries(pid):
    with open(f"/proc/{pid}/maps") as f:
        mapped = {line.rsplit("/", 1)[-1].strip().lower() for line in f if "/" in line}
    early = [name for name in LATE_LIBRARIES if name in mapped]
    check(not early, f"loaded before any drop, paste or dialog: {early}")


def check_narrowed_cores(exe):
    """Started on only one or two of the processors, it counts those."""
    cpus = sorted(os.sched_getaffinity(0))[:2]
    program = Program(exe, cpus=cpus)
    try:
        line = next(l for l in program.wait_for_log().splitlines() if l.startswith("CPU cores: "))
        check(line == f"CPU cores: {len(cpus)}", f"on processors {cpus} the log says {line!r}")
    finally:
        program.stop()


def test(exe):
    program = Program(exe)
    try:
        program.find_window()
        log = program.wait_for_log()
        check_log(log)

        x, y, w, h = program.wait_until_centered()
        run("xdotool", "mousemove", "5", "5")
        wait_for("the first frame on screen", lambda: screenshot_rgb(x + 10, y + 10, 1, 1)[0][0] == BACKGROUND)
        check_frame(x, y, w, h)
        check_late_libraries(program.process.pid)

        program.close_with_alt_f4()
        check_line_endings(program.output_bytes())
    finally:
        program.stop()
    check_narrowed_cores(exe)


if __name__ == "__main__":
    main(test)
