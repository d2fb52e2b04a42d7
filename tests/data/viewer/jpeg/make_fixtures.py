#!/usr/bin/env python3
"""Writes the hand-made JPEG fixtures of the previewer's decoder tests.

The files use two simple code tables instead of the usual ones, so that
their bits can be read by eye:
  DC table 0: sizes 0..16 as 5-bit codes (the code is the size);
  AC table 0: every symbol RS as an 8-bit code (the code is RS itself).
The quantization table is all 1 except where noted.

  levels_restart_fill.jpg  32 x 8, four uniform blocks with DC 64, 96, -200
                           and 65535 (each coded as its own difference: the
                           restart marker after each block resets the
                           prediction); fill bytes (FF FF) in front of every
                           marker after SOI; the last DC makes stuffed FF 00
                           bytes in the data.
  gray12_sof0.jpg          a baseline frame header that says 12-bit samples.
  gray12_sof1.jpg          a real 12-bit extended sequential header (SOF1).
  exif_only.jpg            8 x 8 grayscale with an APP1 "Exif" segment (which
                           holds FF bytes) and no JFIF APP0.
Run from this folder: python3 make_fixtures.py
"""

import struct


def segment(code, body):
    return bytes([0xFF, code]) + struct.pack(">H", len(body) + 2) + body


JFIF = segment(0xE0, b"JFIF\0" + bytes([1, 2, 1]) + struct.pack(">HH", 300, 300) + bytes([0, 0]))
DQT_ONES = segment(0xDB, bytes([0]) + bytes([1] * 64))
DHT_DC = segment(0xC4, bytes([0x00]) + bytes([0, 0, 0, 0, 17] + [0] * 11) + bytes(range(17)))


def dht_ac_all():
    # 8-bit codes for RS = 0 .. 254 (a count byte cannot say 256; no file
    # here needs RS = 0xFF).
    counts = [0] * 7 + [255] + [0] * 8
    return segment(0xC4, bytes([0x10]) + bytes(counts) + bytes(range(255)))


DHT_AC = dht_ac_all()


def sof(code, precision, width, height):
    return segment(code, bytes([precision]) + struct.pack(">HH", height, width) + bytes([1, 1, 0x11, 0]))


SOS = segment(0xDA, bytes([1, 1, 0x00, 0, 63, 0]))


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc = self.n = 0

    def flush(self):
        while self.n:
            self.put(1, 1)
        data = bytes(self.out)
        self.out = bytearray()
        return data


def magnitude(v):
    s = 0
    a = abs(v)
    while a:
        s += 1
        a >>= 1
    return s


def dc_block(bits, diff):
    """A uniform block: the DC difference, then EOB."""
    s = magnitude(diff)
    bits.put(s, 5)
    if s:
        bits.put(diff if diff > 0 else diff + (1 << s) - 1, s)
    bits.put(0x00, 8)  # EOB


def levels_restart_fill():
    fill = b"\xFF"
    out = bytearray(b"\xFF\xD8")
    for seg in (JFIF, DQT_ONES, DHT_DC, DHT_AC, segment(0xDD, struct.pack(">H", 1)), sof(0xC0, 8, 32, 8), SOS):
        out += fill + seg
    bits = Bits()
    # A restart after each block: each difference is the value itself.
    for i, dc in enumerate((64, 96, -200, 65535)):
        dc_block(bits, dc)
        data = bits.flush()
        out += data
        if i < 3:
            out += fill + bytes([0xFF, 0xD0 + i])
    out += fill + b"\xFF\xD9"
    assert b"\xFF\x00" in out[out.index(SOS) + len(SOS):], "the data should hold a stuffed byte"
    return bytes(out)


def tiny(frame):
    out = bytearray(b"\xFF\xD8") + JFIF + DQT_ONES + DHT_DC + DHT_AC + frame + SOS
    bits = Bits()
    dc_block(bits, 0)
    out += bits.flush() + b"\xFF\xD9"
    return bytes(out)


def exif_only():
    exif = segment(0xE1, b"Exif\0\0" + bytes([0x4D, 0x4D, 0, 0x2A, 0xFF, 0xD9, 0xFF, 0xC0, 0xFF, 0xDA]))
    out = bytearray(b"\xFF\xD8") + exif + DQT_ONES + DHT_DC + DHT_AC + sof(0xC0, 8, 8, 8) + SOS
    bits = Bits()
    dc_block(bits, 0)
    out += bits.flush() + b"\xFF\xD9"
    return bytes(out)


if __name__ == "__main__":
    files = {
        "levels_restart_fill.jpg": levels_restart_fill(),
        "gray12_sof0.jpg": tiny(sof(0xC0, 12, 8, 8)),
        "gray12_sof1.jpg": tiny(sof(0xC1, 12, 8, 8)),
        "exif_only.jpg": exif_only(),
    }
    for name, data in files.items():
        with open(name, "wb") as f:
            f.write(data)
        print(name, len(data))
