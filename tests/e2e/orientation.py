"""Photos upright: JPEGs of each EXIF orientation, their pixels stored as a
camera held sideways, upside down or mirrored stores them, dropped on the
real program or pasted as copied files. Each shows the scene upright, 1:1
and centered, every block of colour where the upright scene has it."""

import os
import struct
import subprocess

from desktop import Program, check, focus_and_press, grab, main, run, wait_for_state
from intake import Clipboard
from xdnd import drop_files

BACKGROUND = (0x66, 0x66, 0x66)
BLOCK = 24  # pixels a side of each flat block
BLOCKS_X, BLOCKS_Y = 4, 3
WIDTH, HEIGHT = BLOCK * BLOCKS_X, BLOCK * BLOCKS_Y
# Far apart, so that JPEG's error at quality 100 never makes one look like another.
COLOURS = [(230, 30, 30), (30, 200, 30), (30, 30, 230), (230, 230, 30), (230, 30, 230), (30, 230, 230),
           (250, 250, 250), (20, 20, 20), (240, 140, 20), (120, 60, 200), (150, 150, 150), (60, 120, 60)]
TOLERANCE = 24  # per channel, at a block's center
# What ImageMagick does to the upright scene to store it as each orientation
# says it is stored: the undoing of the turn a viewer applies.
STORED = {1: [], 2: ["-flop"], 3: ["-rotate", "180"], 4: ["-flip"], 5: ["-transpose"], 6: ["-rotate", "270"],
          7: ["-transverse"], 8: ["-rotate", "90"]}


def scene(orientation):
    """The upright blocks, row by row; each orientation's colours shifted by
    one, so that a picture is told from the one shown before it."""
    return [[COLOURS[(by * BLOCKS_X + bx + orientation) % len(COLOURS)] for bx in range(BLOCKS_X)]
            for by in range(BLOCKS_Y)]


def exif_segment(orientation, big_endian):
    """APP1 "Exif": a TIFF header and IFD0 of two tags, the orientation second."""
    order = ">" if big_endian else "<"
    tiff = (b"MM\0*" if big_endian else b"II*\0") + struct.pack(order + "IH", 8, 2)
    tiff += struct.pack(order + "HHIHH", 0x0128, 3, 1, 2, 0)  # resolution unit: inches
    tiff += struct.pack(order + "HHIHH", 0x0112, 3, 1, orientation, 0)
    tiff += struct.pack(order + "I", 0)
    body = b"Exif\0\0" + tiff
    return b"\xFF\xE1" + struct.pack(">H", len(body) + 2) + body


def write_photo(folder, orientation):
    blocks = scene(orientation)
    model = os.path.join(folder, f"upright-{orientation}.ppm")
    with open(model, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (WIDTH, HEIGHT))
        f.write(bytes(c for y in range(HEIGHT) for x in range(WIDTH) for c in blocks[y // BLOCK][x // BLOCK]))
    stored = os.path.join(folder, f"stored-{orientation}.jpg")
    subprocess.run(["convert", model, *STORED[orientation], "-quality", "100", "-sampling-factor", "1x1", stored],
                   check=True, stdin=subprocess.DEVNULL)
    with open(stored, "rb") as f:
        data = f.read()
    # After the JFIF segment, where an editor that keeps both puts it.
    at = 4 + struct.unpack(">H", data[4:6])[0] if data[2:4] == b"\xFF\xE0" else 2
    photo = os.path.join(folder, f"orientation-{orientation}.jpg")
    with open(photo, "wb") as f:
        f.write(data[:at] + exif_segment(orientation, orientation % 2 == 0) + data[at:])
    return photo


def block_mismatches(pixel, blocks, left, top):
    """The blocks whose center is not their colour, as 'column,row: seen'."""
    wrong = []
    for by in range(BLOCKS_Y):
        for bx in range(BLOCKS_X):
            seen = pixel(left + bx * BLOCK + BLOCK // 2, top + by * BLOCK + BLOCK // 2)
            if any(abs(a - b) > TOLERANCE for a, b in zip(seen, blocks[by][bx])):
                wrong.append(f"{bx},{by}: {seen}")
    return wrong


def check_fixture(photo, orientation):
    """ImageMagick's own reading of the tag turns the file back into the scene."""
    tag = run("identify", "-format", "%[EXIF:Orientation]", photo).stdout.strip()
    check(tag == str(orientation), f"{photo} carries orientation {tag!r}")
    raw = subprocess.run(["convert", photo, "-auto-orient", "rgb:-"], capture_output=True, check=True,
                         stdin=subprocess.DEVNULL).stdout
    check(len(raw) == WIDTH * HEIGHT * 3, f"{photo} turned upright by ImageMagick is not {WIDTH} x {HEIGHT}")
    pixel = lambda x, y: tuple(raw[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3])
    wrong = block_mismatches(pixel, scene(orientation), 0, 0)
    check(not wrong, f"{photo} is not the scene stored as orientation {orientation}: {wrong}")


def show_each_upright(program, clipboard):
    x, y, w, h = program.wait_until_started()
    run("xdotool", "mousemove", "5", "5")
    # Smaller than the 296 x 196 view: zoom 1, centered.
    left, top = (w - WIDTH) // 2, (h - HEIGHT) // 2
    for orientation in range(1, 9):
        photo = write_photo(program.folder, orientation)
        check_fixture(photo, orientation)
        if orientation % 2:
            drop_files(program.window, x + w // 2, y + h // 2, [photo])
            how = "dropped"
        else:
            uri = os.path.join(program.folder, f"uri-{orientation}.txt")
            with open(uri, "w") as f:
                f.write("file://" + photo + "\r\n")
            clipboard.offer("text/uri-list", uri)
            clipboard.paste(program, program.window)
            how = "pasted"

        def upright():
            shot = grab(x, y, w, h)
            wrong = block_mismatches(shot.pixel, scene(orientation), left, top)
            # The extent of the picture: background just outside each of its edges.
            edges = [(left - 2, top + HEIGHT // 2), (left + WIDTH + 1, top + HEIGHT // 2),
                     (left + WIDTH // 2, top - 2), (left + WIDTH // 2, top + HEIGHT + 1)]
            wrong += [f"edge {e}: {shot.pixel(*e)}" for e in edges if shot.pixel(*e) != BACKGROUND]
            return not wrong, wrong
        wait_for_state(f"orientation {orientation} ({how}) upright", upright, timeout=30)
    program.close_with_alt_f4()


def test(exe):
    program, clipboard = Program(exe), Clipboard()
    try:
        show_each_upright(program, clipboard)
    finally:
        clipboard.clear()
        program.stop()


if __name__ == "__main__":
    main(test)
