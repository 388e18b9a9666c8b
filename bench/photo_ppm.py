#!/usr/bin/env python3
"""Writes a photograph-like PPM of the given size: smooth bands of colour
with fine grain, so that it compresses about as badly as a real photograph.
ImageMagick's own generators need minutes and gigabytes at 100 megapixels;
this takes seconds.
    bench/photo_ppm.py width height out.ppm"""
import math
import random
import sys


def main(width, height, path):
    random.seed(8)
    base = bytearray()
    for x in range(width):
        t = x / width
        for c in range(3):
            v = 128 + 90 * math.sin(t * 23.0 + c * 1.7) + 30 * math.sin(t * 211.0 + c) + random.randint(-12, 12)
            base.append(max(0, min(255, int(v))))
    base = bytes(base)
    with open(path, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (width, height))
        for y in range(height):
            # Each row is the first one moved sideways and brightened, both slowly.
            shift = (int(400 * math.sin(y / 97.0)) % width) * 3
            lift = int(40 * math.sin(y / 301.0))
            lut = bytes(max(0, min(255, v + lift)) for v in range(256))
            f.write((base[shift:] + base[:shift]).translate(lut))


if __name__ == '__main__':
    main(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3])
