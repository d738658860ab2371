#!/usr/bin/env python3
"""The release as a user gets it, and as two builders make it.

usage: check_release.py WORK OTHER_WORK

WORK and OTHER_WORK each hold one run of scripts/dist.sh (dist-i686,
dist-x86_64 and dist), made in build folders of different names. Checks that
both runs gave the same bytes and that no build or source folder is named in
the programs; then, for each zip of WORK/dist: checks SHA256SUMS with
sha256sum -c, unpacks it into a fresh folder, checks what it holds, and runs
the unpacked Mirvane.exe in a fresh Wine prefix of its kind on a virtual
screen. There it must list Wine's own applets, describe one when it is
clicked, and end with exit code 0 on WM_CLOSE (MirvaneProbe close sees its
window go and its process end with that code).

Exit code 0 when every check passed.
"""

import os
import shutil
import struct
import subprocess
import sys
import time
import traceback
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import drive  # noqa: E402
from drive import Failure, check, wait_for  # noqa: E402

ARCHES = {"win32": "i686", "win64": "x86_64"}
MACHINES = {"win32": 0x014C, "win64": 0x8664}
MEMBERS = ["Mirvane.exe", "README.txt", "LICENSE.txt"]
WINE_APPLETS = ["Add/Remove Programs", "Game Controllers", "Internet Settings"]
# What Wine's joy.cpl says of its applet "Game Controllers".
JOY_DESCRIPTION = "Test and configure game controllers."
# test-prefix.sh turns on Wine's desktop of this name for every program.
drive.DESKTOP = "Default"


def read(path):
    with open(path, "rb") as data:
        return data.read()


def version_of(program):
    """The file version of the program's version block, as "1.0.0.1"."""
    fixed = program.find(struct.pack("<I", 0xFEEF04BD))
    check(fixed >= 0, "the program has no version block")
    _, high, low = struct.unpack_from("<III", program, fixed + 4)
    return "%d.%d.%d.%d" % (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)


def machine_of(program):
    header = struct.unpack_from("<I", program, 0x3C)[0]
    check(program[header:header + 4] == b"PE\0\0", "not a PE file")
    return struct.unpack_from("<H", program, header + 4)[0]


def zips_in(dist):
    names = sorted(name for name in os.listdir(dist) if name.endswith(".zip"))
    check(len(names) == 2, "the release holds %s" % names)
    return names


def same_bytes(work, other):
    """Both runs made the same programs and the same zips."""
    pairs = [os.path.join("dist-%s" % arch, "Mirvane.exe") for arch in ARCHES.values()]
    pairs += [os.path.join("dist", name) for name in zips_in(os.path.join(work, "dist")) + ["SHA256SUMS"]]
    for path in pairs:
        check(read(os.path.join(work, path)) == read(os.path.join(other, path)),
              "%s differs between %s and %s" % (path, work, other))
    # Neither build's folder nor the sources' stands in a program, in single-byte or UTF-16 text.
    folders = [ROOT] + [os.path.abspath(os.path.join(place, "dist-" + arch))
                        for place in (work, other) for arch in ARCHES.values()]
    for arch in ARCHES.values():
        program = read(os.path.join(work, "dist-%s" % arch, "Mirvane.exe"))
        for folder in folders:
            for form in (folder.encode(), folder.encode("utf-16-le")):
                check(form not in program, "the %s program names %s" % (arch, folder))


def checksums(dist):
    result = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist, capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, "sha256sum -c: %s%s" % (result.stdout, result.stderr))
    listed = sorted(line.split()[1] for line in read(os.path.join(dist, "SHA256SUMS")).decode().splitlines())
    check(listed == zips_in(dist), "SHA256SUMS lists %s" % listed)


def windows_text(data, what):
    check(data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n") and data.count(b"\r") ==
          data.count(b"\r\n"), "%s has other line ends than CRLF" % what)
    check(all(byte < 0x80 for byte in data), "%s is not plain ASCII text" % what)


def unpack(zip_path, kind, version, build, folder):
    """Unpacks the zip as a user would and checks what comes out; returns the program's path."""
    check(os.path.basename(zip_path) == "Mirvane-%s-%s.zip" % (version, kind), "zip named %s" % zip_path)
    with zipfile.ZipFile(zip_path) as archive:
        entries = archive.infolist()
        check([entry.filename for entry in entries] == MEMBERS, "the zip holds %s" % [e.filename for e in entries])
        check(len({entry.date_time for entry in entries}) == 1, "the entries have different times")
        for entry in entries:
            mode = entry.external_attr >> 16
            wanted = 0o100755 if entry.filename.endswith(".exe") else 0o100644
            check(mode == wanted, "%s has mode %o" % (entry.filename, mode))
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        archive.extractall(folder)
    check(sorted(os.listdir(folder)) == sorted(MEMBERS), "unpacked: %s" % os.listdir(folder))
    program = read(os.path.join(folder, "Mirvane.exe"))
    check(program == read(os.path.join(build, "Mirvane.exe")), "the zip's program is not the build's")
    check(machine_of(program) == MACHINES[kind], "the %s zip holds a program for machine %#x" %
          (kind, machine_of(program)))
    check(version_of(program) == version, "the program's version is %s, the zip's %s" %
          (version_of(program), version))
    readme = read(os.path.join(folder, "README.txt"))
    windows_text(readme, "README.txt")
    licence = read(os.path.join(folder, "LICENSE.txt"))
    windows_text(licence, "LICENSE.txt")
    check(licence.replace(b"\r\n", b"\n") == read(os.path.join(ROOT, "LICENSE")), "LICENSE.txt is not LICENSE")
    check(b"Copyright (c) 2026 Mirvane Project" in licence, "LICENSE.txt names no copyright")
    return os.path.join(folder, "Mirvane.exe")


class FreshPrefix:
    """A new Wine prefix of the zip's kind, with the tests' settings, and the programs run in it."""

    def __init__(self, place, kind, display, probe_build):
        self.prefix = os.path.join(place, "wineprefix")
        self.build = probe_build
        self.env = dict(os.environ)
        self.env.update({"WINEPREFIX": self.prefix, "WINEARCH": kind, "WINEDEBUG": "-all",
                         "WINEDLLOVERRIDES": "mscoree,mshtml=", "DISPLAY": display})
        self.env.pop("MIRVANE_DESKTOP", None)
        shutil.rmtree(self.prefix, ignore_errors=True)
        subprocess.run(["sh", os.path.join(ROOT, "scripts", "test-prefix.sh"), self.prefix, kind], env=self.env,
                       check=True, timeout=300, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-p"], env=self.env, timeout=60)

    def start(self, program):
        # Started in its own folder, as a double click in Explorer starts it.
        return subprocess.Popen(["wine", program], cwd=os.path.dirname(program), env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def end(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)


def try_program(program, kind, place, probe_build):
    screen = drive.VirtualScreen()
    wine = None
    probe = None
    started = None
    try:
        wine = FreshPrefix(place, kind, screen.display, probe_build)
        probe = drive.Probe(wine)
        user = drive.User(screen)
        started = wine.start(program)
        wait_for(lambda: probe.title() == drive.READY and sorted(probe.entries()) == WINE_APPLETS,
                 "Wine's applets listed and %s; the list: %s" % (drive.READY, probe.entries()), timeout=90)
        user.find_desktop()

        # Clicked, an applet is described in the title and the tooltip alike.
        area = probe.item_rect(probe.entries().index("Game Controllers"))
        point = (area[0] + 20, (area[1] + area[3]) // 2)
        user.click(point)
        wait_for(lambda: probe.title() != drive.READY, "a description in the title")
        description = probe.title()
        check(description == JOY_DESCRIPTION, "the title after the click is %r" % description)
        check(probe.selection() == probe.entries().index("Game Controllers"), "the clicked entry is not selected")
        user.move((point[0] + 3, point[1] + 1))
        _, tip = wait_for(probe.tooltip, "the tooltip")
        check(tip == description, "the tooltip says %r, the title %r" % (tip, description))

        # WM_CLOSE, as the system sends it, ends the program cleanly: the probe's close succeeds only when the
        # window was there, went, and the program's process then ended with exit code 0.
        closed = subprocess.run(["wine", os.path.join(probe_build, "MirvaneProbe.exe"), "close", "30"],
                                env=wine.env, timeout=90, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        check(closed.returncode == 0, "the program did not close cleanly on WM_CLOSE: %s" %
              closed.stderr.decode("utf-8", "replace").strip())
        try:
            code = started.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure("wine did not return after the program ended")
        started = None
        check(code == 0, "wine returned exit code %d for the program" % code)
        check(not probe.running(), "a Mirvane.exe process is left")
        return description
    finally:
        if started:
            started.kill()
        if probe:
            probe.stop()
        if wine:
            wine.end()
        screen.stop()


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    work, other = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    dist = os.path.join(work, "dist")
    failed = 0

    def step(name, body):
        nonlocal failed
        started = time.monotonic()
        try:
            detail = body()
        except Failure as failure:
            failed += 1
            print("FAIL %s: %s" % (name, failure), flush=True)
            return
        except Exception:
            failed += 1
            print("FAIL %s:" % name, flush=True)
            traceback.print_exc()
            return
        print("ok   %s (%.1f s)%s" % (name, time.monotonic() - started, ": %s" % detail if detail else ""),
              flush=True)

    step("two builds in different folders give the same bytes", lambda: same_bytes(work, other))
    step("SHA256SUMS checks out", lambda: checksums(dist))
    for kind, arch in ARCHES.items():
        build = os.path.join(work, "dist-" + arch)
        version = version_of(read(os.path.join(build, "Mirvane.exe")))
        place = os.path.join(work, "release-check", kind)
        zip_path = os.path.join(dist, "Mirvane-%s-%s.zip" % (version, kind))
        unpacked = []
        step("the %s zip unpacks to its three files" % kind,
             lambda: unpacked.append(unpack(zip_path, kind, version, build, os.path.join(place, "Mirvane"))))
        if unpacked:
            step("the unpacked %s program lists, describes and closes" % kind,
                 lambda: "described as %r" % try_program(unpacked[0], kind, place,
                                                          os.path.join(ROOT, "build", arch)))
    print("release: %d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
