#!/usr/bin/env python3
"""Writes the seed inputs of both fuzz targets into corpus/<target>.

q482_fuzz_image takes the image bytes as they are.

q482_fuzz_unit's input format (consumed in the order the run asks):
  setup byte: bit 0 operation (0 upgrade, 1 configuration reset), bits 1-3
    image variant, bit 4 the real line rate, bits 5-7 a fault to inject
    (0 none), whose call number then takes one byte;
  unit action chains, one when the port opens and one after each burst of
    bytes from the PC: each action byte is kind (bits 0-3; 0 is the answer
    a well-behaved unit gives, and what an exhausted input gives), delay
    (bits 4-6, from 0 ms to 60 s, added up along the chain) and "another
    action follows" (bit 7); some kinds take further bytes;
  operator answers, one byte per question: bit 0 clear is Yes / Retry.
"""
import os

EXPECTED, NOTHING, RAW, PROMPT, FILE_PROMPT, DOT, DOTS, BANNER, PASS, SUCCESS, PROCEED, ECHO, XOFF, XON, \
    FILLER, PULL = range(16)
D0, D1MS, D20MS, D200MS, D2S, D9990MS, D10010MS, D60S = (i << 4 for i in range(8))
MORE = 0x80
YES = RETRY = 0
NO = CANCEL = 1

def setup(reset=False, variant=0, rate=False, fault=0):
    return [(1 if reset else 0) | (variant << 1) | (0x10 if rate else 0) | (fault << 5)]

# open, confirmation, the eight code bytes, the erase's "P"
FLASH_ENTRY = [EXPECTED, YES] + [EXPECTED] * 8 + [EXPECTED]

seeds = {
    # a well-behaved unit and operator: nothing but the setup byte
    "upgrade-good": setup(),
    "upgrade-good-line-rate": setup(variant=2, rate=True),
    "reset-good": setup(reset=True, variant=1),
    "upgrade-retry-then-success": setup() + FLASH_ENTRY + [DOT, DOT | MORE, PROCEED | D200MS, RETRY],
    "upgrade-ack-read-fails": setup(fault=1) + [3],
    "upgrade-prompt-late": setup() + [EXPECTED, YES] + [NOTHING] * 7 + [PROMPT | D10010MS],
    "reset-xoff-no-xon": setup(reset=True, variant=2, rate=True) + [EXPECTED] + [NOTHING] * 6
        + [BANNER | D20MS, XOFF | D200MS],
    "reset-echo-then-pass": setup(reset=True) + [EXPECTED] * 8 + [ECHO | MORE, PASS | D20MS],
}

images = {
    "two-records": b":10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n",
    "leading-blank-line": b"\r\n:00000001FF\r\n",
    "double-colon-no-line-end": b"::00000001FF",
    "record-255": b":" + b"0" * 252 + b"\r\n:00000001FF\r\n",
    "record-256": b":" + b"0" * 253 + b"\r\n:00000001FF\r\n",
}

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
for target, files in (("q482_fuzz_image", images), ("q482_fuzz_unit", {k: bytes(v) for k, v in seeds.items()})):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
