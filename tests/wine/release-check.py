#!/usr/bin/env python3
"""The package test's checks of the release's notices and bill of materials:

    release-check.py notices MAP NOTICES
        every part of the toolchain that the map takes into the program and
        whose licence asks for a notice has its section in NOTICES, with
        that notice in it; a part no row below knows fails
    release-check.py sbom SBOM NOTICES ZIP EXE
        SBOM is an SPDX 2.3 JSON document whose references hold, naming the
        zip and the program file by their checksums and every component
        that NOTICES has a section for, each with its Debian package

The rows are written from the licences' side, not from scripts/third-party.
"""
import hashlib
import json
import os
import re
import sys

GDTOA = (r"-(arithchk|dmisc|dtoa|g__fmt|g_dfmt|g_ffmt|g_xfmt|gdtoa|gethex|gmisc|hd_init|hexnan|misc|qnan|smisc|"
         r"strtodg|strtodnrp|strtof|strtopx|sum|ulp|mingw_pformat)\.o$")
ZPL = "Redistributions in binary form must reproduce the accompanying"
# Each row: archive or object, member ("" any), the heading
# its section starts with (None: its licence asks for no notice in a
# binary), phrases of the notice that must be in the section.
ROWS = [
    (r"^lib(win)?pthread\.a$", "", "winpthreads", ["Permission is hereby granted, free of charge"]),
    (r"^libmingwex\.a$", GDTOA, "gdtoa", ["Lucent Technologies", "appear in supporting"]),
    (r"^(libmingw32|libmingwex|libmoldname|libmsvcrt)\.a$|^crt2u?\.o$", "", "mingw-w64 runtime",
     [ZPL, "the mingw-w64 project"]),
    # An import library's stubs.
    (r"^lib[a-z0-9_]+\.a$", r"^lib[a-z0-9_]+([ht]|s[0-9]+)\.o$", "mingw-w64 runtime", [ZPL]),
    (r"^libstdc\+\+\.a$", "", "libstdc++", ["Hewlett-Packard Company", "Silicon Graphics Computer Systems"]),
    # GCC's runtime library exception: nothing to ship.
    (r"^(libgcc|libgcc_eh|libssp|libssp_nonshared)\.a$|^crt(begin|end)\.o$", "", None, []),
]


def fail(msg):
    sys.exit(f"release-check: {msg}")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sections(notices):
    """{heading: text} of a notices file: a heading is a line underlined
    with dashes."""
    lines = notices.split("\n")
    heads = [i for i in range(1, len(lines)) if re.fullmatch(r"-+", lines[i]) and len(lines[i]) == len(lines[i - 1])]
    out = {}
    for n, i in enumerate(heads):
        end = heads[n + 1] - 1 if n + 1 < len(heads) else len(lines)
        out[lines[i - 1]] = "\n".join(lines[i + 1:end])
    return out


def check_notices(mapfile, notices_path):
    text = read(notices_path).decode("utf-8")
    if "\r\n" not in text or re.search(r"(?<!\r)\n", text):
        fail(f"{notices_path}: not every line ends in CR LF")
    text = text.replace("\r\n", "\n")
    secs = sections(text)
    # Lines are joined so that a phrase broken over two lines is found.
    flat = {h: re.sub(r"\s+", " ", t) for h, t in secs.items()}
    linked = read(mapfile).decode("utf-8", "replace")
    parts = set(re.findall(r"^(/\S+\.a)\(([^)\s]+)\)", linked, re.M))
    parts |= {(p, "") for p in re.findall(r"^LOAD (/\S+\.o)$", linked, re.M)}
    if not parts:
        fail(f"{mapfile} takes in nothing of the toolchain")
    needed = set()
    for path, member in sorted(parts):
        base = os.path.basename(path)
        row = next((r for r in ROWS if re.search(r[0], base) and (not r[1] or re.search(r[1], member))), None)
        if row is None:
            fail(f"{base}({member}) is in the map, and no row says whether its licence asks for a notice")
        heading, phrases = row[2], row[3]
        if heading is None:
            continue
        sec = next((h for h in flat if h.startswith(heading)), None)
        if sec is None:
            fail(f"{base}({member}) is linked in, and {notices_path} has no section {heading!r}")
        for phrase in phrases:
            if phrase not in flat[sec]:
                fail(f"the section {sec!r} lacks its notice: {phrase!r}")
        needed.add(sec)
    print(f"release-check: {len(parts)} parts of the toolchain in the map; sections with notices: "
          + "; ".join(sorted(needed)))


def check_sbom(sbom_path, notices_path, zip_path, exe):
    try:
        doc = json.loads(read(sbom_path).decode("utf-8"))
    except ValueError as e:
        fail(f"{sbom_path} is not JSON: {e}")
    for k, want in (("spdxVersion", "SPDX-2.3"), ("dataLicense", "CC0-1.0"), ("SPDXID", "SPDXRef-DOCUMENT")):
        if doc.get(k) != want:
            fail(f"{sbom_path}: {k} is {doc.get(k)!r}, not {want!r}")
    for k in ("name", "documentNamespace", "creationInfo", "packages", "relationships"):
        if not doc.get(k):
            fail(f"{sbom_path} has no {k}")
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", doc["creationInfo"].get("created", "")):
        fail(f"{sbom_path}: creationInfo.created is {doc['creationInfo'].get('created')!r}")
    if not doc["creationInfo"].get("creators"):
        fail(f"{sbom_path} names no creator")
    ids = {"SPDXRef-DOCUMENT"}
    for el in doc["packages"] + doc.get("files", []):
        i = el.get("SPDXID", "")
        if not re.fullmatch(r"SPDXRef-[A-Za-z0-9.-]+", i) or i in ids:
            fail(f"{sbom_path}: an element's SPDXID is {i!r} (missing, malformed or twice)")
        ids.add(i)
    for p in doc["packages"]:
        for k in ("name", "downloadLocation", "licenseConcluded", "copyrightText"):
            if k not in p:
                fail(f"{sbom_path}: package {p['SPDXID']} has no {k}")
    for r in doc["relationships"]:
        for k in ("spdxElementId", "relatedSpdxElement"):
            if r.get(k) not in ids:
                fail(f"{sbom_path}: a relationship names {r.get(k)!r}, which is no element")
    defined = {x["licenseId"] for x in doc.get("hasExtractedLicensingInfos", []) if x.get("extractedText")}
    for p in doc["packages"] + doc.get("files", []):
        for ref in re.findall(r"LicenseRef-[A-Za-z0-9.-]+", p.get("licenseConcluded", "") + " " + p.get("licenseDeclared", "")):
            if ref not in defined:
                fail(f"{sbom_path}: {p['SPDXID']} has the licence {ref}, whose text is not in hasExtractedLicensingInfos")

    by_id = {el["SPDXID"]: el for el in doc["packages"] + doc.get("files", [])}
    described = [r["relatedSpdxElement"] for r in doc["relationships"]
                 if r["spdxElementId"] == "SPDXRef-DOCUMENT" and r["relationshipType"] == "DESCRIBES"]
    if len(described) != 1:
        fail(f"{sbom_path} describes {described}, not the one release")
    release = by_id[described[0]]
    zip_sha = hashlib.sha256(read(zip_path)).hexdigest()
    if {"algorithm": "SHA256", "checksumValue": zip_sha} not in release.get("checksums", []):
        fail(f"{sbom_path}: the release {release['name']} does not carry the zip's SHA-256 {zip_sha}")
    exe_sha = hashlib.sha256(read(exe)).hexdigest()
    files = [f for f in doc.get("files", []) if f.get("fileName", "").endswith("/Q482Upgrade.exe")]
    if not files or {"algorithm": "SHA256", "checksumValue": exe_sha} not in files[0].get("checksums", []):
        fail(f"{sbom_path} does not name Q482Upgrade.exe by its SHA-256 {exe_sha}")
    linked = {r["relatedSpdxElement"] for r in doc["relationships"]
              if r["spdxElementId"] == files[0]["SPDXID"] and r["relationshipType"] == "STATIC_LINK"}

    notices = read(notices_path).decode("utf-8").replace("\r\n", "\n")
    for heading, text in sections(notices).items():
        m = re.search(r"^Debian package: (\S+) (\S+)$", text, re.M)
        if not m:
            fail(f"{notices_path}: the section {heading!r} names no Debian package")
        pkg = next((p for p in doc["packages"] if p["name"] == heading), None)
        if pkg is None:
            fail(f"{sbom_path} has no package {heading!r}, which {notices_path} has a section for")
        purl = f"pkg:deb/debian/{m.group(1)}@{m.group(2)}"
        refs = [r.get("referenceLocator", "") for r in pkg.get("externalRefs", [])]
        if pkg.get("versionInfo") != m.group(2) or not any(r.startswith(purl + "?") or r == purl for r in refs):
            fail(f"{sbom_path}: {heading!r} is not {m.group(1)} {m.group(2)} there (version "
                 f"{pkg.get('versionInfo')!r}, references {refs})")
        if pkg["SPDXID"] not in linked:
            fail(f"{sbom_path}: Q482Upgrade.exe is not STATIC_LINK to {heading!r}")
    print(f"release-check: {sbom_path}: SPDX 2.3, {len(doc['packages'])} packages, "
          f"every section of the notices among them")


def main():
    a = sys.argv[1:]
    if a[:1] == ["notices"] and len(a) == 3:
        check_notices(*a[1:])
    elif a[:1] == ["sbom"] and len(a) == 5:
        check_sbom(*a[1:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
