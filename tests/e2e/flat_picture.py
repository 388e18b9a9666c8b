"""A flat 8000 x 6000 PNG, a mock-up of four colours that compresses to a
few hundred kilobytes, pasted with Ctrl+V: it opens, scaled to fit, as any
picture of that size does however well it compresses."""

import os
import struct
import zlib

from desktop import Program, check, main, run
from intake import QUADRANTS, Clipboard, wait_for_fitted_quadrants


def write_flat_png(path, width, height):
    """Quadrants of flat colour, each row filtered against the one above."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    half = width // 2
    top = bytes(QUADRANTS[0]) * half + bytes(QUADRANTS[1]) * (width - half)
    bottom = bytes(QUADRANTS[2]) * half + bytes(QUADRANTS[3]) * (width - half)
    same = b'\x02' + bytes(3 * width)
    z = zlib.compressobj(6)
    data = z.compress(b'\x00' + top)
    for y in range(1, height):
        if y == height // 2:
            data += z.compress(b'\x02' + bytes((b - a) & 255 for a, b in zip(top, bottom)))
        else:
            data += z.compress(same)
    data += z.flush()
    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', data) + chunk(b'IEND', b''))


def test(exe):
    program = Program(exe)
    clipboard = Clipboard()
    try:
        x, y, w, h = program.wait_until_started()
        run("xdotool", "mousemove", "5", "5")
        flat = os.path.join(program.folder, "mock-up.png")
        write_flat_png(flat, 8000, 6000)
        check(os.path.getsize(flat) < 1 << 20, f"the flat PNG takes {os.path.getsize(flat)} bytes")
        clipboard.offer("image/png", flat)
        clipboard.paste(program, program.window)
        wait_for_fitted_quadrants(x, y, w, h, "the flat 8000 x 6000 PNG scaled to fit", timeout=60)
        program.close_with_alt_f4()
    finally:
        clipboard.clear()
        program.stop()


if __name__ == "__main__":
    main(test)
