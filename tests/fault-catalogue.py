"""Holds tests/README.md to q482sim and to the tests: every option that
`q482sim --help` lists is in one of the catalogue's tables, the tables name
no option q482sim lacks, and every test the catalogue names is a ctest entry.

  fault-catalogue.py Q482SIM BUILD_DIR CTEST"""

import os
import re
import subprocess
import sys

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "README.md")


def main(sim, build, ctest):
    helped = set(re.findall(r"^  (--[a-z0-9-]+)", subprocess.run([sim, "--help"], capture_output=True, text=True,
                                                                    check=True).stdout, re.M))
    listed = subprocess.run([ctest, "--test-dir", build, "-N"], capture_output=True, text=True, check=True).stdout
    entries = set(re.findall(r"^\s*Test\s+#\d+: (\S+)$", listed, re.M))

    problems = []
    catalogued = {}
    for n, line in enumerate(open(README, encoding="utf-8"), 1):
        if not line.startswith("|") or line.startswith("|---"):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        options = [c for c in cells if re.match(r"^`--[a-z0-9-]+", c)]
        if not options:
            continue
        name = re.match(r"^`(--[a-z0-9-]+)", options[0]).group(1)
        if name in catalogued:
            problems.append("README.md:%d: %s is catalogued twice (first on line %d)" % (n, name, catalogued[name]))
        catalogued[name] = n
        for cell in cells[cells.index(options[0]) + 1:]:
            for word in re.findall(r"`([^`]+)`", cell):
                # A test: Suite.Case, Prefix/Suite.Case/row, matrix.row, ui.row.
                if re.fullmatch(r"[A-Za-z0-9_/]+\.[A-Za-z0-9_/]+|(?:matrix|ui|wine\.contract)\.[A-Za-z0-9-]+", word) \
                        and word not in entries:
                    problems.append("README.md:%d: %s names %s, which is no ctest entry" % (n, name, word))

    for name in sorted(helped - set(catalogued)):
        problems.append("q482sim has %s, which README.md does not catalogue" % name)
    for name in sorted(set(catalogued) - helped):
        problems.append("README.md:%d catalogues %s, which q482sim does not have" % (catalogued[name], name))
    for p in problems:
        print(p)
    print("%d options of q482sim, %d catalogued, %d problems" % (len(helped), len(catalogued), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
