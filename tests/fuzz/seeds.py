#!/usr/bin/env python3
"""Writes the seed inputs of q482_fuzz_unit into corpus/q482_fuzz_unit.

Input format (consumed in the order the run asks):
  setup byte: bit 0 operation (0 upgrade, 1 configuration reset), bits 1-3
    image variant, bit 4 the real line rate, bits 5-7 a fault to inject
    (0 none), whose call number then takes one byte;
  unit action chains, one when the port opens and one after each burst of
    bytes from the PC: each action byte is kind (bits 0-3), delay (bits 4-6,
    from 0 ms to 60 s, added up along the chain) and "another action
    follows" (bit 7); some kinds take further bytes;
  operator answers, one byte per question: bit 0 clear is Yes / Retry.
"""
import os

NOTHING, RAW, PROMPT, FILE_PROMPT, DOT, DOTS, BANNER, PASS, SUCCESS, PROCEED = range(10)
D0, D1MS, D20MS, D200MS, D2S = (0 << 4), (1 << 4), (2 << 4), (3 << 4), (4 << 4)
MORE = 0x80
YES = RETRY = 0

def upgrade(variant=0, rate=False, fault=0):
    return [(variant << 1) | (0x10 if rate else 0) | (fault << 5)]

def reset(variant=0, rate=False):
    return [1 | (variant << 1) | (0x10 if rate else 0)]

def flash_entry():
    # nothing at the open, Yes to the confirmation, the prompt after the
    # eighth code byte, "Send file:" after the erase's "P"
    return [NOTHING, YES] + [NOTHING] * 7 + [PROMPT | D20MS, FILE_PROMPT | D200MS]

def acks(chunks, last):
    return [DOT | D1MS] * (chunks - 1) + [DOT | MORE, last | D200MS]

seeds = {
    "upgrade-good": upgrade(0) + flash_entry() + acks(2, SUCCESS),
    "upgrade-good-line-rate": upgrade(2, rate=True) + flash_entry() + acks(7, SUCCESS),
    "upgrade-retry-then-success": upgrade(0) + flash_entry() + acks(2, PROCEED)
        + [RETRY, NOTHING, FILE_PROMPT | D200MS] + acks(2, SUCCESS),
    "upgrade-ack-read-fails": upgrade(0, fault=1) + [3] + flash_entry() + acks(2, SUCCESS),
    "reset-good": reset(0) + [NOTHING] + [NOTHING] * 6 + [BANNER | D20MS, NOTHING, PASS | D20MS],
    "reset-good-line-rate": reset(1, rate=True) + [NOTHING] + [NOTHING] * 6
        + [BANNER | D20MS, NOTHING, PASS | D20MS],
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "q482_fuzz_unit")
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(bytes(data))
