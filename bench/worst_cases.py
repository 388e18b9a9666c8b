#!/usr/bin/env python3
"""Writes hostile inputs into the folder given: per format that can
compress, pictures of nothing at the largest sizes the guard lets through,
the most work it lets through per pixel, and the classes that cost out of
proportion to their pictures (progressive JPEGs of hundreds of scans, GIF
LZW prefix chains over a 1 x 1 frame, GIF screens without codes).
bench/decoder_limits.sh times them.
    bench/worst_cases.py folder
    bench/worst_cases.py --scan out.png    (a 1-bit A4 page scan at 600 dpi)
    bench/worst_cases.py --flat folder     (flat pictures people overlay)"""
import os
import random
import struct
import sys
import zlib

def jpeg_segment(code, body):
    return bytes([0xFF, code]) + struct.pack('>H', len(body) + 2) + body


def one_code_table(class_and_slot, symbol):
    return bytes([class_and_slot, 1] + [0] * 15 + [symbol])


def grey_jpeg(sof, w, h, scans):
    """A grey JPEG whose tables each hold one code of one bit; scans are
    (spectral start, end, approximation byte, data bytes)."""
    out = b'\xFF\xD8' + jpeg_segment(0xDB, bytes([0] + [1] * 64))
    out += jpeg_segment(sof, bytes([8]) + struct.pack('>HH', h, w) + bytes([1, 1, 0x11, 0]))
    out += jpeg_segment(0xC4, one_code_table(0x00, 0))
    # AC symbol 0xE0: an end-of-band run of 2^14 blocks; as the only code it is every zero bit.
    out += jpeg_segment(0xC4, one_code_table(0x10, 0xE0 if sof == 0xC2 else 0))
    for start, end, bits, data in scans:
        out += jpeg_segment(0xDA, bytes([1, 1, 0, start, end, bits])) + bytes(data)
    return out + b'\xFF\xD9'


def png(w, h, colour, channels, depth=8):
    raw = bytes(h * (1 + w * channels * depth // 8))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    header = struct.pack('>IIBBBBB', w, h, depth, colour, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


def gif_prefix_chains(limit):
    """A 1 x 1 GIF whose codes each repeat the longest chain so far: every
    code makes the decoder walk its whole prefix chain."""
    out = b'GIF89a' + struct.pack('<HH', 1, 1) + bytes([0x80, 0, 0]) + bytes([0, 0, 0, 255, 255, 255])
    out += bytes([0x2C]) + struct.pack('<HHHH', 0, 0, 1, 1) + bytes([0])
    size = 2
    clear = 1 << size
    bits, nbits, data, width = 0, 0, bytearray(), size + 1
    def emit(code, width):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            data.append(bits & 255)
            bits >>= 8
            nbits -= 8
    while len(data) < limit - 200:
        # After a clear: one pixel, then each code the chain about to be made
        # (the previous one and its first pixel), and once codes run out at
        # 4096, the longest chain again until the decoder's table is full.
        emit(clear, width)
        width, nxt = size + 1, clear + 2
        emit(0, width)
        prev = 0
        while nxt < 8191 and len(data) < limit - 200:
            code = nxt if nxt < 4096 else prev
            emit(code, width)
            nxt += 1
            if nxt & ((1 << width) - 1) == 0 and nxt <= 0x0FFF:
                width += 1
            prev = code
    emit(clear + 1, width)
    if nbits:
        data.append(bits & 255)
    blocks = bytearray([size])
    for i in range(0, len(data), 255):
        part = data[i:i + 255]
        blocks += bytes([len(part)]) + part
    return out + bytes(blocks) + b'\x00\x3B'


def gif_big_screen(w, h):
    out = b'GIF89a' + struct.pack('<HH', w, h) + bytes([0x80, 0, 0]) + bytes([255, 0, 0, 0, 0, 255])
    out += bytes([0x2C]) + struct.pack('<HHHH', 0, 0, 1, 1) + bytes([0, 2, 2, 0x44, 0x0A, 0, 0x3B])
    return out


def pic_runs(w, h):
    head = bytearray(104)
    head[0:4] = b'\x53\x80\xF6\x34'
    head[88:92] = b'PICT'
    head[92:96] = struct.pack('>HH', w, h)
    row = bytes([128]) + struct.pack('>H', w) + bytes([200, 100, 50])
    return bytes(head) + bytes([0, 8, 2, 0xE0]) + row * h


def page_scan(path):
    """A 1-bit A4 page at 600 dpi: white, with short dark strokes in lines of
    text, about as few bytes as a real scan of a typed page."""
    w, h = 4960, 7016
    rng = random.Random(3)
    row_bytes = (w + 7) // 8
    blank = bytes([0xFF]) * row_bytes
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        if 600 < y < 6400 and y % 80 < 14:
            r = bytearray(blank)
            for _ in range(6):
                x = rng.randint(300, w - 400) // 8
                for k in range(rng.randint(1, 6)):
                    r[x + k] = 0x00 if rng.random() < 0.3 else 0xAA
            rows += r
        else:
            rows += blank
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 1, 0, 0, 0, 0))
    out += chunk(b'IDAT', zlib.compress(bytes(rows), 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(out)


def flat_png(path, w, h, depth, colour, row):
    """A PNG whose rows row(y) gives, each filtered against the one above."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    z = zlib.compressobj(6)
    above, data = bytes(len(row(0))), bytearray()
    for y in range(h):
        r = row(y)
        data += z.compress(b'\x02' + bytes((a - b) & 255 for a, b in zip(r, above)) if r != above else
                           b'\x02' + bytes(len(r)))
        above = r
    data += z.flush()
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, colour, 0, 0, 0))
    with open(path, 'wb') as f:
        f.write(out + chunk(b'IDAT', bytes(data)) + chunk(b'IEND', b''))


def flat_pictures(folder):
    """The flat pictures people overlay, each a few tens of kilobytes."""
    os.makedirs(folder, exist_ok=True)
    def rows(w, spans):  # spans: (x0, x1, pixel bytes) over a background
        def make(background):
            r = bytearray(background * w)
            for x0, x1, px in spans:
                r[x0 * len(px):x1 * len(px)] = px * (x1 - x0)
            return bytes(r)
        return make
    mock = rows(8000, [(1000, 3000, bytes([0, 60, 120]))])
    plain, bar = bytes([255, 255, 255]) * 8000, mock(bytes([255, 255, 255]))
    flat_png(os.path.join(folder, 'flat-mock-up-8000x6000.png'), 8000, 6000, 8, 2,
             lambda y: bar if 1000 <= y < 2000 else plain)
    text = rows(2880, [(200, 2600, bytes([90, 90, 90]))])(bytes([250, 250, 250]))
    page = bytes([250, 250, 250]) * 2880
    flat_png(os.path.join(folder, 'flat-web-page-2880x20000.png'), 2880, 20000, 8, 2,
             lambda y: text if y % 40 < 12 else page)
    line = bytes([0]) * 1250
    art = bytes(0x7F if x % 63 == 0 else 0xFF for x in range(1250))
    flat_png(os.path.join(folder, 'flat-line-art-1bit-10000x10000.png'), 10000, 10000, 1, 0,
             lambda y: line if y % 500 == 0 else art)
    ramp = b''.join(struct.pack('>H', x * 65535 // 6999) for x in range(7000))
    flat_png(os.path.join(folder, 'flat-gradient-grey16-7000x5000.png'), 7000, 5000, 16, 0, lambda y: ramp)
    clear, shape = bytes(4 * 6000), rows(6000, [(2000, 4000, bytes([255, 0, 0, 255]))])(bytes(4))
    flat_png(os.path.join(folder, 'flat-transparent-6000x6000.png'), 6000, 6000, 8, 6,
             lambda y: shape if 2000 <= y < 4000 else clear)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    blocks = 512 * 510  # 4096 x 4080, a baseline block costs 2 bits
    side = 3328         # a progressive DC block costs 1 bit, so fewer bytes buy fewer pixels
    dc = [(0, 0, 0, bytes(side * side // 512))]
    # 255 scans of one AC coefficient each, every block in an end-of-band run.
    ac_scans = [(0, 0, 0, bytes(5504 * 5504 // 512 // 64))]
    cases = {
        'png-rgba-4096x4080.png': png(4096, 4080, 6, 4),
        'png-grey-3000x3000.png': png(3000, 3000, 0, 1),
        'png-grey16-8192x4096.png': png(8192, 4096, 0, 1, 16),
        'png-grey16-5800x5800.png': png(5800, 5800, 0, 1, 16),
        'png-grey16-4096x4096.png': png(4096, 4096, 0, 1, 16),
        'png-grey16-3600x3600.png': png(3600, 3600, 0, 1, 16),
        'png-grey-1bit-6800x6800.png': png(6800, 6800, 0, 1, 1),
        'png-grey-1bit-16384x16384.png': png(16384, 16384, 0, 1, 1),
        'jpeg-baseline-4096x4080.jpg': grey_jpeg(0xC0, 4096, 4080, [(0, 63, 0, bytes(blocks // 4))]),
        # One first pass over the AC band and three refinements of it: the most the guard allows.
        'jpeg-progressive-4-passes.jpg': grey_jpeg(0xC2, side, side, dc + [(1, 63, 0x10 if i else 0x01, bytes(64))
                                                                        for i in range(4)]),
        'jpeg-progressive-4-passes-5760x5760.jpg': grey_jpeg(0xC2, 5760, 5760, [(0, 0, 0, bytes(5760 * 5760 // 512))]
                                                              + [(1, 63, 0x10 if i else 0x01, bytes(64)) for i in range(4)]),
        'jpeg-progressive-5-passes.jpg': grey_jpeg(0xC2, side, side, dc + [(1, 63, 0x10 if i else 0x01, bytes(64))
                                                                        for i in range(5)]),
        'jpeg-progressive-255-scans-5504x5504.jpg': grey_jpeg(0xC2, 5504, 5504, [(0, 0, 0, bytes(5504 * 5504 // 512))]
                                                               + [(1 + i % 63, 1 + i % 63, 0, bytes(8)) for i in range(254)]),
        'gif-screen-2800x2800.gif': gif_big_screen(2800, 2800),
        'gif-prefix-chains-1x1.gif': gif_prefix_chains(60000),
        'pic-runs-4096x2400.pic': pic_runs(4096, 2400),
        # Pictures of nothing at large sizes: each costs what an honest one of its size does.
        'png-rgba-8000x6000.png': png(8000, 6000, 6, 4),
        'png-grey16-7000x5000.png': png(7000, 5000, 0, 1, 16),
        'png-rgb16-6000x4000.png': png(6000, 4000, 2, 3, 16),
        'png-grey-1bit-20000x20000.png': png(20000, 20000, 0, 1, 1),
        'jpeg-baseline-16384x16384.jpg': grey_jpeg(0xC0, 16384, 16384, [(0, 63, 0, bytes(2048 * 2048 // 4))]),
        'jpeg-baseline-20000x20000.jpg': grey_jpeg(0xC0, 20000, 20000, [(0, 63, 0, bytes(2500 * 2500 // 4))]),
        # Refinements of the whole AC band, as many as the work allowed for 5760 x 5760 lets through.
        'jpeg-progressive-40-passes-5760x5760.jpg': grey_jpeg(0xC2, 5760, 5760, [(0, 0, 0, bytes(5760 * 5760 // 512))]
                                                               + [(1, 63, 0x10 if i else 0x01, bytes(64)) for i in range(40)]),
    }
    for name, data in cases.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
        print('%-34s %6d bytes' % (name, len(data)))


if __name__ == '__main__':
    if sys.argv[1] == '--scan':
        page_scan(sys.argv[2])
    elif sys.argv[1] == '--flat':
        flat_pictures(sys.argv[2])
    else:
        main(sys.argv[1])
