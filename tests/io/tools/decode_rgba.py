#!/usr/bin/env python3
"""Decodes an image with a decoder we did not write and dumps it for the C++ tests.

usage: decode_rgba.py pil|netpbm INPUT OUTPUT [FRAME]
OUTPUT receives width and height as little-endian 32-bit values, then RGBA bytes, top row first.
16-bit samples are reduced to their high byte.
"""
import struct
import subprocess
import sys


def dump(path, w, h, rgba):
    with open(path, "wb") as f:
        f.write(struct.pack("<II", w, h))
        f.write(rgba)


def with_pil(src, dst, frame):
    from PIL import Image
    import numpy as np
    im = Image.open(src)
    if frame:
        im.seek(frame)
    im.load()
    if im.mode in ("I", "I;16", "I;16B", "I;16L"):
        a = np.array(im).astype(np.int64)
        a = np.clip(a >> 8 if a.max() > 255 or im.mode != "I" else a, 0, 255).astype(np.uint8)
        im = Image.fromarray(a, "L")
    im = im.convert("RGBA")
    dump(dst, im.width, im.height, im.tobytes())


NETPBM = {".pcx": "pcxtoppm", ".tga": "tgatoppm", ".wbmp": "wbmptopbm", ".pbm": "pamtopnm",
          ".pgm": "pamtopnm", ".ppm": "pamtopnm", ".pnm": "pamtopnm"}


def with_netpbm(src, dst, frame):
    import io
    import os
    from PIL import Image
    tool = NETPBM[os.path.splitext(src)[1].lower()]
    pnm = subprocess.run([tool, src], check=True, capture_output=True).stdout
    im = Image.open(io.BytesIO(pnm)).convert("RGBA")
    dump(dst, im.width, im.height, im.tobytes())


if __name__ == "__main__":
    frame = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    {"pil": with_pil, "netpbm": with_netpbm}[sys.argv[1]](
        sys.argv[2], sys.argv[3], frame)
