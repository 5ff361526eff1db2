#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/<target>.

q482_fuzz_image takes the image bytes as they are.

q482_fuzz_settings takes the settings file's bytes as they are: the files of
the settings rows (tests/host/settings_test.cpp) and the shipped one.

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

SHIPPED = b"[Unit]\r\nFlashLoaderCode=B5 21 51 55 49 52 4B 21\r\nConfigModeCode=5F 50 49 56 4F 54 21\r\n"
FLASH_LINE = b"FlashLoaderCode=B5 21 51 55 49 52 4B 21\n"
OTHER_CODE = b"=11 22 33 44 55 66 77 88\n"

def utf16(text, big_endian=False):
    return (b"\xfe\xff" if big_endian else b"\xff\xfe") + text.encode("utf-16-be" if big_endian else "utf-16-le")

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "..", "..", "res", "Q482Upgrade.ini"), "rb") as f:
    shipped_file = f.read()

settings = {
    "as-shipped": SHIPPED,
    "shipped-file": shipped_file,
    "names-in-other-case-blanks-comments":
        b"; codes\n[ unit ]\n  ; FlashLoaderCode=00\n  flashloadercode =  B521515549524B21  \n",
    "lower-case-hex-and-tabs": b"[Unit]\nFlashLoaderCode=\tb5\t21 51\t55 49 52 4b 21\n",
    "trailing-blanks": b"[Unit] \t\r\nConfigModeCode \t= 5F 50 49 56 4F 54 21\t \r\n",
    "no-line-end": b"[Unit]\rFlashLoaderCode=B5 21 51 55 49 52 4B 21",
    "utf8-mark": b"\xef\xbb\xbf" + SHIPPED,
    "utf16le-mark": utf16(SHIPPED.decode()),
    "utf16le-non-ascii": utf16("; Pr\u00fcfstand\r\n[Unit]\r\nFlashLoaderCode=B5 21 51 55 49 52 4B 21"),
    "utf16be-non-ascii": utf16("; Pr\u00fcfstand\r\n[Unit]\r\nFlashLoaderCode=B5 21 51 55 49 52 4B 21", True),
    "utf16be-reset": utf16("[Unit]\r\nConfigModeCode=5F 50 49 56 4F 54 21\r\n", True),
    "utf16le-no-digit": utf16("[Unit]\r\nFlashLoaderCode=\u01425 21 51 55 49 52 4B 21"),
    "key-in-another-section": b"[Other]\nFlashLoaderCode=B5 21 51 55 49 52 4B 21\n[Unit]\n",
    "first-of-two-keys": b"[Unit]\nFlashLoaderCode=B5\nFlashLoaderCode=B5 21 51 55 49 52 4B 21\n",
    "one-byte-long": b"[Unit]\nFlashLoaderCode=B5 21 51 55 49 52 4B 21 99\n",
    "odd-digit": b"[Unit]\nFlashLoaderCode=B5 21 51 55 49 52 4B 2\n",
    "section-name-longer": b"[Units]\nFlashLoaderCode" + OTHER_CODE + b"[Unit]\n" + FLASH_LINE,
    "key-name-longer": b"[Unit]\nFlashLoaderCode2" + OTHER_CODE + FLASH_LINE,
    "key-without-equals": b"[Unit]\nFlashLoaderCode\n" + FLASH_LINE,
    "utf8-mark-odd-digit-at-end": b"\xef\xbb\xbf[Unit]\rFlashLoaderCode=B5 21 51 55 49 52 4B 2",
    "utf16le-odd-last-byte": utf16("[Unit]\r\nFlashLoaderCode=B5 21 51 55 49 52 4B 21") + b"1",
}

root = os.path.join(here, "corpus")
for target, files in (("q482_fuzz_image", images), ("q482_fuzz_unit", {k: bytes(v) for k, v in seeds.items()}),
                      ("q482_fuzz_settings", settings)):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
