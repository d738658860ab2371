#!/usr/bin/env python3
"""Packs the release zips and their checksums.

usage: package.py VERSION EPOCH OUT_DIR WIN32_EXE WIN64_EXE

Writes OUT_DIR/Mirvane-VERSION-win32.zip and -win64.zip, each holding
Mirvane.exe, README.txt and LICENSE.txt, and OUT_DIR/SHA256SUMS for both in
the format sha256sum -c reads. The same inputs give the same bytes: the
entries stand in a fixed order, with the time EPOCH (seconds since 1970, UTC)
and fixed permissions, and the texts get Windows line ends whatever the
checkout has.
"""

import hashlib
import os
import sys
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def windows_text(path):
    with open(path, "rb") as text:
        lines = text.read().replace(b"\r\n", b"\n").split(b"\n")
    return b"\r\n".join(lines)


def entry(name, epoch, mode):
    # A zip time is a local date of 1980 or later, to two seconds.
    date = time.gmtime(max(epoch, 315532800))[:6]
    info = zipfile.ZipInfo(name, date_time=date)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3
    info.external_attr = (0o100000 | mode) << 16
    return info


def write_zip(path, exe, epoch):
    with open(exe, "rb") as program:
        members = [
            ("Mirvane.exe", program.read(), 0o755),
            ("README.txt", windows_text(os.path.join(ROOT, "release", "README.txt")), 0o644),
            ("LICENSE.txt", windows_text(os.path.join(ROOT, "LICENSE")), 0o644),
        ]
    with zipfile.ZipFile(path, "w", compresslevel=9) as archive:
        for name, data, mode in members:
            archive.writestr(entry(name, epoch, mode), data)


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    version, epoch, out, builds = argv[1], int(argv[2]), argv[3], {"win32": argv[4], "win64": argv[5]}
    os.makedirs(out, exist_ok=True)
    sums = []
    for kind, exe in builds.items():
        name = "Mirvane-%s-%s.zip" % (version, kind)
        path = os.path.join(out, name)
        write_zip(path, exe, epoch)
        with open(path, "rb") as archive:
            sums.append("%s  %s\n" % (hashlib.sha256(archive.read()).hexdigest(), name))
    with open(os.path.join(out, "SHA256SUMS"), "w", newline="\n") as listing:
        listing.writelines(sums)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
