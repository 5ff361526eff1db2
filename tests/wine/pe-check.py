#!/usr/bin/env python3
"""Fast checks of the program file's PE headers, read with objdump -p, with
nothing run:

    pe-check.py imports EXE     the DLLs it imports and what from them
    pe-check.py hardening EXE   the header fields a reviewer's scanner reads,
                                and the stack protector in the linker's map
                                beside EXE (Q482Upgrade.map)

Each prints what it found and every rule it breaks, and fails on any.
"""
import os
import re
import subprocess
import sys

OBJDUMP = "x86_64-w64-mingw32-objdump"

# The DLLs the program may import (names compared without case), and, where
# only a few functions are wanted from one, those functions. comctl32 and
# comdlg32 are loaded from the system folder at start-up (mfc/src/sysdll.cpp):
# an import of either would be looked for beside the program first.
ALLOWED_DLLS = {
    "kernel32.dll": None,
    "msvcrt.dll": None,
    "user32.dll": None,
    # The stack protector's guard is seeded from the system's random source.
    "advapi32.dll": {"CryptAcquireContextA", "CryptGenRandom", "CryptReleaseContext"},
}
# Functions that antivirus heuristics weigh (a process reaching into another
# or into its own threads' registers); winpthreads brings them.
FORBIDDEN_FUNCTIONS = {"OpenProcess", "SuspendThread", "GetThreadContext", "SetThreadContext"}

# IMAGE_DLLCHARACTERISTICS_* bits the program file must carry.
REQUIRED_CHARACTERISTICS = {
    0x0020: "HIGH_ENTROPY_VA",
    0x0040: "DYNAMIC_BASE",
    0x0100: "NX_COMPAT",
    0x8000: "TERMINAL_SERVER_AWARE",
}
# The oldest Windows the README promises, 10.0: the loader of an older one
# refuses the file instead of starting it half-working.
REQUIRED_VERSIONS = {
    "MajorOSystemVersion": 10,
    "MinorOSystemVersion": 0,
    "MajorSubsystemVersion": 10,
    "MinorSubsystemVersion": 0,
}
REQUIRED_SUBSYSTEM = 2  # Windows GUI


def objdump(exe):
    p = subprocess.run([OBJDUMP, "-p", exe], capture_output=True, text=True)
    if p.returncode:
        sys.exit(f"pe-check: {OBJDUMP} -p {exe}: {p.stderr.strip()}")
    return p.stdout


def imports(text):
    """{dll name as written: [function, ...]} from objdump -p's import tables."""
    found = {}
    dll = None
    for line in text.splitlines():
        m = re.match(r"^\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1)
            found[dll] = []
            continue
        if dll is None:
            continue
        if not line.strip():
            dll = None
            continue
        m = re.match(r"^\s*[0-9a-f]+\s+\d+\s+(\S+)", line)
        if m:
            found[dll].append(m.group(1))
    return found


def check_imports(text):
    found = imports(text)
    errors = []
    if not found:
        errors.append("objdump -p shows no import table")
    for dll, functions in sorted(found.items()):
        print(f"imports {dll}: {len(functions)} functions")
        allowed = ALLOWED_DLLS.get(dll.lower(), False)
        if allowed is False:
            errors.append(f"imports {dll} ({', '.join(functions[:5])}{' ...' if len(functions) > 5 else ''}), "
                          f"which is not one of {', '.join(sorted(ALLOWED_DLLS))}")
            continue
        if allowed is not None:
            extra = sorted(set(functions) - allowed)
            if extra:
                errors.append(f"imports from {dll} {', '.join(extra)}, beside {', '.join(sorted(allowed))}")
        bad = sorted(set(functions) & FORBIDDEN_FUNCTIONS)
        if bad:
            errors.append(f"imports {', '.join(bad)} from {dll}")
    return errors


def fields(text):
    out = {}
    for line in text.splitlines():
        m = re.match(r"^(\w+)\s+([0-9a-fA-F]+)\b", line)
        if m and m.group(1) not in out:
            out[m.group(1)] = m.group(2)
    return out


def check_hardening(text, exe):
    f = fields(text)
    errors = []
    mapfile = os.path.join(os.path.dirname(exe), "Q482Upgrade.map")
    try:
        with open(mapfile, encoding="utf-8", errors="replace") as m:
            linked = m.read()
    except OSError as e:
        return [f"no linker map: {e}"]
    # Only a function that -fstack-protector-strong guarded calls it.
    if not re.search(r"^ +0x[0-9a-f]+ +__stack_chk_fail$", linked, re.M):
        errors.append(f"{mapfile} has no __stack_chk_fail: nothing is built with the stack protector")
    try:
        chars = int(f["DllCharacteristics"], 16)
        subsystem = int(f["Subsystem"], 16)
        versions = {k: int(f[k]) for k in REQUIRED_VERSIONS}
    except (KeyError, ValueError) as e:
        return [f"objdump -p shows no field {e}"]
    print(f"DllCharacteristics 0x{chars:04x}, Subsystem {subsystem}, "
          + ", ".join(f"{k} {v}" for k, v in versions.items()))
    for bit, name in REQUIRED_CHARACTERISTICS.items():
        if not chars & bit:
            errors.append(f"DllCharacteristics 0x{chars:04x} lacks {name} (0x{bit:04x})")
    if subsystem != REQUIRED_SUBSYSTEM:
        errors.append(f"Subsystem is {subsystem}, not {REQUIRED_SUBSYSTEM} (Windows GUI)")
    for k, want in REQUIRED_VERSIONS.items():
        if versions[k] != want:
            errors.append(f"{k} is {versions[k]}, not {want}")
    return errors


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("imports", "hardening"):
        sys.exit(__doc__)
    text = objdump(sys.argv[2])
    errors = check_imports(text) if sys.argv[1] == "imports" else check_hardening(text, sys.argv[2])
    for e in errors:
        print(f"pe-check: {sys.argv[2]}: {e}", file=sys.stderr)
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
