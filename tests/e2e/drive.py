#!/usr/bin/env python3
"""Mirvane end to end: the real program on a virtual screen, used as a person would.

usage: drive.py BUILD_DIR win32|win64 [--pictures DIR]

Starts BUILD_DIR/Mirvane.exe in Wine's virtual desktop on an Xvfb of its own, in
a throwaway prefix (BUILD_DIR/e2e/wineprefix) whose system32 holds the fixture
applet modules, or Wine's own applets. Every action is real input from
xdotool; what is checked is what a user would see: the window title, the list,
the tooltip, menus and boxes (read by MirvaneProbe in the same desktop), the
files on disk, and the calls the modules log. With --pictures it also saves
the screenshots that the README shows.

Exit code 0 when every case passed.
"""

import fcntl
import os
import select
import shutil
import subprocess
import sys
import time
import traceback

DESKTOP = "e2e"
DESKTOP_SIZE = "1024x768"
READY = "Mirvane - Ready"
# Wine's applets open windows larger than the program's; the desktop must hold them.
SCREEN = "1024x768x24"
HTCLOSE = 20
HTSYSMENU = 3


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(condition, what, timeout=20.0):
    """Polls condition until it returns something true; fails after timeout, saying what
    (a text, or a function that tells it at that moment)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + (what() if callable(what) else what))
        time.sleep(0.1)


class VirtualScreen:
    """An Xvfb of the run's own, on a display number that no other server holds."""

    def __init__(self):
        first = 100 + os.getpid() % 400
        for number in range(first, first + 100):
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            self.process = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", SCREEN, "-nolisten", "tcp"],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            socket = "/tmp/.X11-unix/X%d" % number
            deadline = time.monotonic() + 20
            while self.alive() and not os.path.exists(socket) and time.monotonic() < deadline:
                time.sleep(0.05)
            if self.alive() and os.path.exists(socket):
                self.display = ":%d" % number
                return
            # Another server took the number first.
            self.stop()
        raise Failure("Xvfb did not start")

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


class Wine:
    """The throwaway prefix and the processes of one run in it."""

    def __init__(self, build, winearch, display):
        self.build = build
        self.folder = os.path.join(build, "e2e")
        self.prefix = os.path.join(self.folder, "wineprefix")
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": self.prefix, "WINEARCH": winearch, "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=", "DISPLAY": display,
            "MIRVANE_DESKTOP": DESKTOP,
            # The modules append every call they get to this file.
            "MIRVANE_APPLET_LOG": "C:\\mirvane-e2e\\applets.log",
        })
        self.env.pop("MIRVANE_APPLET_SLOW_MS", None)
        self.system32 = os.path.join(self.prefix, "drive_c", "windows", "system32")
        self.work = os.path.join(self.prefix, "drive_c", "mirvane-e2e")
        self.stash = os.path.join(self.work, "stash")
        self.log_path = os.path.join(self.work, "applets.log")

    def run(self, *args, timeout=120):
        return subprocess.run(list(args), env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout)

    def lock_prefix(self):
        os.makedirs(self.folder, exist_ok=True)
        # Two runs in one prefix would move each other's modules about.
        self.lock = open(os.path.join(self.folder, "lock"), "w")
        try:
            fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            raise Failure("another end-to-end run uses " + self.prefix)

    def prepare(self):
        stamp = os.path.join(self.prefix, ".mirvane-e2e-ready")
        if not os.path.exists(stamp):
            shutil.rmtree(self.prefix, ignore_errors=True)
            self.run("wineboot", "-i", timeout=240)
            # The first window must not open before the set-up processes end.
            self.run("wineserver", "-w", timeout=240)
            self.run("wine", "reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog",
                     "/t", "REG_DWORD", "/d", "0", "/f")
            self.run("wineserver", "-w", timeout=120)
            open(stamp, "w").close()
        # Wine's own fonts, for the real caption buttons that the pictures show.
        fonts = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-fonts.sh")
        if subprocess.run(["sh", fonts, self.prefix], timeout=60).returncode != 0:
            raise Failure("Wine's fonts could not be linked into " + self.prefix)
        os.makedirs(self.stash, exist_ok=True)
        self.restore_system_applets()
        # One server for the whole run: every Wine start after the first is quick.
        self.run("wineserver", "-p")

    def own_applets(self):
        return sorted(name for name in os.listdir(self.system32) if name.lower().endswith(".cpl"))

    def use_fixtures(self, modules):
        """system32 holds exactly the given fixture modules (names without .cpl; "module:name" for a copy under
        another name)."""
        self.restore_system_applets()
        for name in self.own_applets():
            shutil.move(os.path.join(self.system32, name), os.path.join(self.stash, name))
        for module in modules:
            module, _, name = module.partition(":")
            shutil.copy(os.path.join(self.build, "applets", module + ".cpl"),
                        os.path.join(self.system32, (name or module) + ".cpl"))

    def restore_system_applets(self):
        """Wine's own applets back in system32, and no fixture module under any name a Delete gives it."""
        fixtures = set()
        for name in os.listdir(os.path.join(self.build, "applets")):
            if name.lower().endswith(".cpl"):
                fixtures.update((name.lower(), name[:-4].lower()))
        # A run that was stopped half-way may have left them, too; copies of
        # the faulty module are named for where they fault.
        for name in os.listdir(self.system32):
            if name.lower() in fixtures or name.lower().startswith("fault-"):
                os.remove(os.path.join(self.system32, name))
        for name in os.listdir(self.stash) if os.path.isdir(self.stash) else []:
            shutil.move(os.path.join(self.stash, name), os.path.join(self.system32, name))

    def clear_log(self):
        if os.path.exists(self.log_path):
            os.remove(self.log_path)

    def log(self):
        """The modules' calls: (module, event, window, param1, param2) each."""
        if not os.path.exists(self.log_path):
            return []
        lines = []
        with open(self.log_path, "rb") as log:
            for raw in log.read().decode("latin-1").splitlines():
                parts = raw.rsplit(" ", 4)
                if len(parts) == 5:
                    lines.append(tuple(parts))
        return lines

    def start_program(self):
        exe = os.path.join(self.build, "Mirvane.exe")
        return subprocess.Popen(["wine", "explorer", "/desktop=%s,%s" % (DESKTOP, DESKTOP_SIZE), exe], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def kill_all(self):
        self.run("wineserver", "-k", timeout=60)


class Probe:
    """MirvaneProbe serve: one process for the run, one line per query."""

    def __init__(self, wine):
        exe = os.path.join(wine.build, "MirvaneProbe.exe")
        self.process = subprocess.Popen(["wine", exe, "serve"], env=wine.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pending = b""

    def ask(self, query, timeout=30.0):
        self.process.stdin.write((query + "\n").encode("utf-8"))
        self.process.stdin.flush()
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(left, 0))
            if not ready:
                raise Failure("the probe did not answer " + query)
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise Failure("the probe ended")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        fields = [unescape(field) for field in line.decode("utf-8").rstrip("\r").split("\t")]
        if fields[0] == "none":
            return None
        if fields[0] != "ok":
            raise Failure("probe: " + " ".join(fields))
        return fields[1:]

    def stop(self):
        try:
            self.process.stdin.close()
            self.process.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()

    # What the user sees.
    def title(self):
        answer = self.ask("title")
        return answer[0] if answer else None

    def main_enabled(self):
        answer = self.ask("title")
        return answer is not None and answer[1] == "1"

    def entries(self):
        answer = self.ask("entries")
        return answer if answer is not None else []

    def selection(self):
        return int(self.ask("selection")[0])

    def item_rect(self, index):
        return rect(self.ask("item %d" % index)[0])

    def window(self, title):
        """(rectangle, enabled, owner's title, owned by a window of Mirvane's process, in front)
        of a shown window, or None."""
        answer = self.ask("window " + title)
        if not answer:
            return None
        return (rect(answer[0]), answer[1] == "1", answer[2], answer[3] == "1", answer[4] == "1")

    def main_in_front(self):
        answer = self.ask("front")
        return bool(answer) and answer[1] == "1"

    def controls(self, title):
        return self.ask("controls " + title) or []

    def control_centre(self, title, text):
        for control in self.controls(title):
            kind, label, area = control.split("|")
            if kind == "Button" and label == text:
                return centre(rect(area))
        raise Failure("no button %r in %r" % (text, title))

    def hit_area(self, code, title):
        answer = self.ask("hit %d %s" % (code, title))
        check(answer, "no area %d in %r" % (code, title))
        x, y = answer[0].split()
        return int(x), int(y)

    def menu(self):
        answer = self.ask("menu")
        return rect(answer[0]) if answer else None

    def tooltip(self):
        answer = self.ask("tooltip")
        return (rect(answer[0]), answer[1]) if answer else None

    def running(self):
        return self.ask("running")[0] == "1"


def unescape(field):
    """A field of the probe's answer with its backslash escapes undone."""
    out, chars = [], iter(field)
    for char in chars:
        if char == "\\":
            char = {"t": "\t", "n": "\n", "r": "\r"}.get(next(chars, ""), "\\")
        out.append(char)
    return "".join(out)


def rect(text):
    return tuple(int(value) for value in text.split())


def centre(area):
    return (area[0] + area[2]) // 2, (area[1] + area[3]) // 2


class User:
    """Real input through the X server, at points of Wine's desktop."""

    def __init__(self, screen):
        self.screen = screen
        self.env = dict(os.environ, DISPLAY=screen.display)
        self.origin = (0, 0)

    def ensure_screen(self):
        # Should the run's own server have gone, the number may soon be another's.
        if not self.screen.alive():
            raise Failure("the virtual screen went away")

    def xdotool(self, *args):
        self.ensure_screen()
        subprocess.run(["xdotool"] + [str(arg) for arg in args], env=self.env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL)

    def find_desktop(self):
        """Where the desktop's own X window lies on the screen."""
        def located():
            tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True, text=True,
                                  timeout=30).stdout
            for line in tree.splitlines():
                if '"%s - Wine desktop"' % DESKTOP in line:
                    # ... 1024x768+0+0  +0+0: the last pair is absolute.
                    absolute = line.split()[-1]
                    x, y = absolute.lstrip("+").split("+")
                    return int(x), int(y)
            return None
        self.origin = wait_for(located, "Wine's desktop window")

    def move(self, point):
        self.xdotool("mousemove", point[0] + self.origin[0], point[1] + self.origin[1])

    def click(self, point, button=1, count=1):
        self.move(point)
        time.sleep(0.1)
        if count > 1:
            self.xdotool("click", "--repeat", count, "--delay", 80, button)
        else:
            self.xdotool("click", button)

    def key(self, *keys):
        for key in keys:
            self.xdotool("key", key)
            time.sleep(0.1)

    def screenshot(self, path, area=None):
        self.ensure_screen()
        command = ["import", "-window", "root"]
        if area:
            left, top, right, bottom = area
            command += ["-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left + self.origin[0],
                                                   top + self.origin[1]), "+repage"]
        subprocess.run(command + [path], env=self.env, check=True, timeout=60)


class Session:
    """One start of the program, with the helpers the cases share."""

    def __init__(self, run, name, modules):
        self.run = run
        self.name = name
        self.wine = run.wine
        self.probe = run.probe
        self.user = run.user
        self.program = None
        # The modules in system32, as their files are named without .cpl, and those the session deleted.
        self.modules = [module.partition(":")[2] or module for module in modules or []]
        self.deleted = []

    def start(self, watch=False):
        """Starts the program; with watch, records its titles until its first scan has ended."""
        self.wine.clear_log()
        self.titles = []
        self.program = self.wine.start_program()
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            title = self.probe.title()
            if title and (not self.titles or self.titles[-1] != title):
                self.titles.append(title)
            if self.titles and (not watch or (len(self.titles) > 1 and title == READY)):
                break
            time.sleep(0.01)
        check(self.titles, "the main window did not appear")
        self.user.find_desktop()

    def wait_ready(self, entries=None):
        def ready():
            if self.probe.title() != READY:
                return False
            return entries is None or sorted(self.probe.entries()) == sorted(entries)
        wait_for(ready, "%s with %s" % (READY, entries))

    def index_of(self, entry):
        entries = self.probe.entries()
        check(entry in entries, "%r is not listed: %s" % (entry, entries))
        return entries.index(entry)

    def entry_point(self, entry):
        area = self.probe.item_rect(self.index_of(entry))
        return area[0] + 20, (area[1] + area[3]) // 2

    def open_context_menu(self, entry):
        self.user.click(self.entry_point(entry), button=3)
        return wait_for(self.probe.menu, "the context menu")

    def choose_last_item(self, menu):
        """Clicks the menu's last item, which ends at the menu's bottom border."""
        self.user.click((menu[0] + 25, menu[3] - 8))
        wait_for(lambda: self.probe.menu() is None, "the menu to close")

    def choose_first_item(self, menu):
        self.user.click((menu[0] + 25, menu[1] + 8))
        wait_for(lambda: self.probe.menu() is None, "the menu to close")

    def calls(self, module, event=None):
        return [line for line in self.wine.log() if line[0].lower() == module.lower() and
                (event is None or line[1] == event)]

    def expect_exit_once_each(self, modules, gone=()):
        """After the end: every module of the last scan got CPL_EXIT once, then was unloaded."""
        for module in modules:
            exits = self.calls(module + ".cpl", "CPL_EXIT")
            check(len(exits) == 1, "%s got CPL_EXIT %d times" % (module, len(exits)))
            events = [line[1] for line in self.calls(module + ".cpl")]
            check(events[-2:] == ["CPL_EXIT", "detach"], "%s ends with %s" % (module, events[-3:]))
        for module in gone:
            # Loaded by the start and freed by the Delete: the log holds its calls, and no CPL_EXIT among them.
            events = [line[1] for line in self.calls(module + ".cpl")]
            check("attach" in events and events[-1:] == ["detach"], "%s, deleted, logged %s" % (module, events))
            check("CPL_EXIT" not in events, "%s got CPL_EXIT after its deletion" % module)

    def wait_ended(self):
        wait_for(lambda: not self.probe.running(), "the program to end")
        try:
            self.program.wait(20)
        except subprocess.TimeoutExpired:
            self.program.kill()


class Run:
    def __init__(self, build, winearch, pictures):
        self.build = build
        self.pictures = pictures
        self.screen = VirtualScreen()
        self.wine = Wine(build, winearch, self.screen.display)
        self.user = User(self.screen)
        self.probe = None
        self.results = []

    def picture(self, name, area):
        if self.pictures:
            os.makedirs(self.pictures, exist_ok=True)
            # The desktop shows the program's last paint a moment later.
            time.sleep(0.5)
            self.user.screenshot(os.path.join(self.pictures, name), area)

    def case(self, name, body):
        started = time.monotonic()
        try:
            body()
        except Failure as failure:
            shot = os.path.join(self.wine.folder, "failure-%s.png" % name.replace("/", "-"))
            try:
                self.user.screenshot(shot)
            except (subprocess.SubprocessError, OSError, Failure):
                shot = "(no screenshot)"
            self.results.append((name, False, "%s; screen: %s" % (failure, shot)))
            print("FAIL %s: %s (%s)" % (name, failure, shot), flush=True)
            return False
        self.results.append((name, True, ""))
        print("ok   %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
        return True

    def session(self, name, modules, cases):
        """One program start; its cases run in order and stop at the first failure."""
        if modules is None:
            self.wine.restore_system_applets()
        else:
            self.wine.use_fixtures(modules)
        session = Session(self, name, modules)
        for case_name, body in cases:
            if not self.screen.alive():
                self.results.append((name, False, "the virtual screen went away"))
                print("FAIL %s: the virtual screen went away" % name, flush=True)
                return
            if not self.case("%s/%s" % (name, case_name), lambda: body(session)):
                print("     (the rest of %s is skipped)" % name, flush=True)
                self.restart_wine()
                break
        self.wine.restore_system_applets()

    def restart_wine(self):
        self.probe.stop()
        self.wine.kill_all()
        self.wine.run("wineserver", "-p")
        self.probe = Probe(self.wine)

    def execute(self):
        try:
            # Without the prefix's lock nothing of the prefix is touched.
            self.wine.lock_prefix()
        except Failure as failure:
            self.screen.stop()
            print("FAIL %s" % failure)
            return 1
        try:
            self.wine.prepare()
            self.probe = Probe(self.wine)
            for name, modules, cases, way, end in ENDINGS:
                self.session(name, modules, cases + [("%s-ends-with-one-exit-per-module" % way, ends_the_program(end))])
            self.session("wine-applets", None, WINE_APPLET_CASES)
            self.session("faulting", ["strings3", "faulty:fault-init-av", "faulty:fault-dlgtimer-av"],
                         FAULTING_CASES)
        finally:
            if self.probe:
                self.probe.stop()
            self.wine.kill_all()
            self.wine.restore_system_applets()
            self.screen.stop()
        failed = [result for result in self.results if not result[1]]
        print("%d cases, %d failed" % (len(self.results), len(failed)))
        return 0 if self.results and not failed else 1


# The cases, in the order a session runs them.

STRINGS3 = ["Fixture Alpha", "Fixture Beta", "Fixture Gamma"]
DESCRIPTIONS = {
    "Fixture Alpha": "Alpha applet of strings3",
    "Fixture Beta": "Beta applet of strings3",
    "Fixture Gamma": "Gamma applet of strings3",
    "Fixture Single": "The only applet of single",
    "Fixture Slow": "Applet of slow, slow to load and to count",
}


def starts_ready_then_fills_the_list(s):
    # slow.cpl keeps the scan busy long enough to be watched.
    s.wine.env["MIRVANE_APPLET_SLOW_MS"] = "700"
    try:
        s.start(watch=True)
    finally:
        del s.wine.env["MIRVANE_APPLET_SLOW_MS"]
    titles = s.titles
    check(titles[0] == READY, "the first title was %r" % titles[0])
    check("Mirvane - Loading files..." in titles, "no scan was seen: %s" % titles)
    check(titles[-1] == READY, "the scan did not end at %s: %s" % (READY, titles))
    s.wait_ready(STRINGS3 + ["Fixture Single", "Fixture Slow"])
    # The pointer rests on the desktop, where it raises no tooltip.
    s.user.move((5, 5))
    s.run.picture("mirvane-list.png", s.probe.window(READY)[0])


def left_click_selects_and_describes(s):
    s.user.click(s.entry_point("Fixture Beta"))
    wait_for(lambda: s.probe.title() == DESCRIPTIONS["Fixture Beta"], "the description in the title")
    check(s.probe.selection() == s.index_of("Fixture Beta"), "the clicked entry is not selected")


def hovering_shows_the_description_in_the_tooltip(s):
    point = s.entry_point("Fixture Beta")
    s.user.move((point[0] + 3, point[1] + 1))
    area, text = wait_for(s.probe.tooltip, "the tooltip")
    check(text == DESCRIPTIONS["Fixture Beta"], "the tooltip says %r" % text)
    pointer = (point[0] + 3, point[1] + 1)
    check(abs(area[0] - pointer[0]) < 60 and 0 <= area[1] - pointer[1] < 60,
          "the tooltip %s is not at the pointer %s" % (area, pointer))
    window = s.probe.window(s.probe.title())[0]
    s.run.picture("mirvane-tooltip.png", (window[0], window[1], max(window[2], area[2] + 4), window[3]))


def double_click_opens_the_applet(s):
    s.user.click(s.entry_point("Fixture Gamma"), count=2)
    # strings3's one lData is that of its last applet: 1000 + 2.
    wait_for(lambda: s.calls("strings3.cpl", "CPL_DBLCLK"), "CPL_DBLCLK in the log")
    calls = s.calls("strings3.cpl", "CPL_DBLCLK")
    check(calls == [("strings3.cpl", "CPL_DBLCLK", "hwnd", "2", "1002")], "opened with %s" % calls)
    wait_for(lambda: s.probe.title() == READY, "%s after the open" % READY)


def context_menu_key_opens_beside_the_selection(s):
    s.user.click(s.entry_point("Fixture Single"))
    wait_for(lambda: s.probe.title() == DESCRIPTIONS["Fixture Single"], "the selection")
    item = s.probe.item_rect(s.index_of("Fixture Single"))
    for keys in (["Menu"], ["shift+F10"]):
        s.user.key(*keys)
        menu = wait_for(s.probe.menu, "the menu from %s" % keys)
        check(menu[:2] == (item[0], item[3]),
              "%s opened the menu at %s, not below the selected entry %s" % (keys, menu[:2], item))
        s.user.key("Escape")
        wait_for(lambda: s.probe.menu() is None, "the menu to close")
    check(s.probe.running(), "Escape in the menu ended the program")


def about_boxes(s):
    """Both ways to the About box; the box as each shows it, for comparison."""
    seen = []
    # From the context menu's last item, "About...".
    menu = s.open_context_menu("Fixture Alpha")
    window = s.probe.window(s.probe.title())[0]
    s.run.picture("mirvane-menu.png", (window[0], window[1], max(window[2], menu[2] + 4), window[3]))
    s.choose_last_item(menu)
    seen.append(read_about_box(s, "the context menu"))
    # From the system menu's last item, "About Mirvane...", after Wine's own.
    title = s.probe.title()
    s.user.click(s.probe.hit_area(HTSYSMENU, title))
    system_menu = wait_for(s.probe.menu, "the system menu")
    s.choose_last_item(system_menu)
    seen.append(read_about_box(s, "the system menu"))
    check(seen[0] == seen[1], "the two About boxes differ: %s" % seen)


def read_about_box(s, way):
    box = wait_for(lambda: s.probe.window("About Mirvane"), "the About box from " + way)
    check(not s.probe.main_enabled(), "the main window is enabled under the About box from " + way)
    controls = s.probe.controls("About Mirvane")
    texts = [control.split("|")[1] for control in controls]
    check("Mirvane Version 1.0\nWritten by the Mirvane developers" in texts, "About box texts %s" % texts)
    if way == "the context menu":
        s.run.picture("mirvane-about.png", (box[0][0] - 10, box[0][1] - 10, box[0][2] + 10, box[0][3] + 10))
    s.user.click(s.probe.control_centre("About Mirvane", "OK"))
    wait_for(lambda: s.probe.window("About Mirvane") is None, "the About box to close")
    wait_for(s.probe.main_enabled, "the main window enabled again")
    return (box, controls)


def delete_answered_no_changes_nothing(s):
    before = s.probe.entries()
    s.open_context_menu("Fixture Single")
    s.user.key("Down", "Down", "Return")
    box = wait_for(lambda: s.probe.window("Confirm"), "the Confirm box")
    check(box[2] == DESCRIPTIONS["Fixture Single"], "the Confirm box belongs to %r" % box[2])
    check(not s.probe.main_enabled(), "the main window is enabled under the Confirm box")
    check("Are you sure you want to delete this applet?" in
          [control.split("|")[1] for control in s.probe.controls("Confirm")], "the question is missing")
    s.user.click(s.probe.control_centre("Confirm", "&No"))
    wait_for(lambda: s.probe.window("Confirm") is None, "the Confirm box to close")
    time.sleep(0.5)
    check(os.path.exists(os.path.join(s.wine.system32, "single.cpl")), "single.cpl was renamed")
    check(s.probe.entries() == before, "the list changed")
    check(s.probe.title() == DESCRIPTIONS["Fixture Single"], "a rescan ran: %r" % s.probe.title())


def delete_answered_yes_renames_and_rescans(s):
    s.open_context_menu("Fixture Alpha")
    s.user.key("Down", "Down", "Return")
    wait_for(lambda: s.probe.window("Confirm"), "the Confirm box")
    s.user.click(s.probe.control_centre("Confirm", "&Yes"))
    wait_for(lambda: not os.path.exists(os.path.join(s.wine.system32, "strings3.cpl")), "strings3.cpl to go")
    check(os.path.exists(os.path.join(s.wine.system32, "strings3")), "strings3.cpl was not renamed to strings3")
    s.deleted.append("strings3")
    s.wait_ready(["Fixture Single", "Fixture Slow"])


def enable_brings_back_what_delete_disabled(s):
    s.open_context_menu("Fixture Single")
    # Open, Delete, then "Enable...", which the Delete before made available.
    s.user.key("Down", "Down", "Down", "Return")
    box = wait_for(lambda: s.probe.window("Enable applets"), "the Enable applets box")
    check(box[2] == DESCRIPTIONS["Fixture Single"], "the Enable box belongs to %r" % box[2])
    check(not s.probe.main_enabled(), "the main window is enabled under the Enable box")
    s.user.click(s.probe.control_centre("Enable applets", "Enable"))
    wait_for(lambda: os.path.exists(os.path.join(s.wine.system32, "strings3.cpl")), "strings3.cpl to be back")
    check(not os.path.exists(os.path.join(s.wine.system32, "strings3")), "strings3 is still there")
    s.deleted.remove("strings3")
    s.user.click(s.probe.control_centre("Enable applets", "Close"))
    wait_for(lambda: s.probe.window("Enable applets") is None, "the Enable box to close")
    s.wait_ready(STRINGS3 + ["Fixture Single", "Fixture Slow"])
    # Nothing is left to enable: the greyed item opens nothing.
    s.open_context_menu("Fixture Single")
    s.user.key("Down", "Down", "Down", "Return")
    time.sleep(1)
    check(s.probe.window("Enable applets") is None, "the greyed Enable... opened the box")
    if s.probe.menu() is not None:
        s.user.key("Escape")
        wait_for(lambda: s.probe.menu() is None, "the menu to close")


def start_and_wait(s):
    s.start()
    s.wait_ready(STRINGS3 + ["Fixture Single"])


def ends_the_program(end):
    """The case of one way to end the program: once it has ended, every module of the last scan was told CPL_EXIT
    once and then freed, and a module the session deleted was told nothing."""
    def case(s):
        end(s)
        s.wait_ended()
        s.expect_exit_once_each([module for module in s.modules if module not in s.deleted], gone=s.deleted)
    return case


def press_escape(s):
    s.user.click(s.entry_point("Fixture Single"))
    s.user.key("Escape")


def press_enter(s):
    s.user.click(s.entry_point("Fixture Alpha"))
    s.user.key("Return")


def click_the_close_box(s):
    s.user.click(s.probe.hit_area(HTCLOSE, READY))


def wine_applets_are_listed(s):
    s.start()
    wait_for(lambda: s.probe.title() == READY and "Game Controllers" in s.probe.entries(),
             "Wine's applets in the list")


def game_controllers_opens_its_window(s):
    s.user.click(s.entry_point("Game Controllers"), count=2)
    window = wait_for(lambda: s.probe.window("Game Controllers"), "the Game Controllers window", timeout=30)
    check(s.probe.title() == "Mirvane - Opening...", "the title while it is open is %r" % s.probe.title())
    # Owned by its host's own window, never by one of Mirvane's, and in front.
    check(window[2] == "Mirvane" and not window[3], "the applet's window is owned by %r%s" %
          (window[2], " in Mirvane's process" if window[3] else ""))
    wait_for(lambda: s.probe.window("Game Controllers")[4],
             lambda: "the Game Controllers window in front, not %r" % (s.probe.ask("front"),))
    check(not s.probe.main_enabled(), "Mirvane's window is enabled while the applet is open")
    s.user.click(s.probe.hit_area(HTCLOSE, "Game Controllers"))
    wait_for(lambda: s.probe.window("Game Controllers") is None, "the Game Controllers window to close")
    wait_for(lambda: s.probe.title() == READY, "%s once the applet is closed" % READY)
    wait_for(lambda: s.probe.main_enabled() and s.probe.main_in_front(),
             lambda: "Mirvane enabled and in front again, not %r" % (s.probe.ask("front"),))


def close_after_wine_applets(s):
    s.user.click(s.probe.hit_area(HTCLOSE, READY))
    s.wait_ended()


FAULTED_INIT = "fault-init-av"
FAULTED_DIALOG = "fault-dlgtimer-av"


def a_module_that_faults_on_init_is_listed_by_one_entry(s):
    s.start()
    s.wait_ready(STRINGS3 + [FAULTED_INIT] + ["%s %d" % (FAULTED_DIALOG, n) for n in range(3)])
    s.user.click(s.entry_point(FAULTED_INIT))
    wait_for(lambda: s.probe.title().startswith("fault-init-av.cpl stopped working (access violation)"),
             "the fault's description in the title")


def a_fault_in_the_applets_dialog_ends_only_that_dialog(s):
    s.user.click(s.entry_point(FAULTED_DIALOG + " 0"), count=2)
    wait_for(lambda: s.calls(FAULTED_DIALOG + ".cpl", "WM_TIMER"), "the applet's dialog to fault")
    s.wait_ready(STRINGS3 + [FAULTED_INIT, FAULTED_DIALOG])
    check(s.probe.window("Fixture Modal Window") is None, "the applet's dialog is still there")
    wait_for(s.probe.main_enabled, "the main window enabled again")
    # The window still takes input.
    s.user.click(s.entry_point("Fixture Beta"))
    wait_for(lambda: s.probe.title() == DESCRIPTIONS["Fixture Beta"], "the description of a sound applet")


def delete_renames_a_faulted_module(s):
    s.open_context_menu(FAULTED_INIT)
    s.user.key("Down", "Down", "Return")
    wait_for(lambda: s.probe.window("Confirm"), "the Confirm box")
    s.user.click(s.probe.control_centre("Confirm", "&Yes"))
    wait_for(lambda: not os.path.exists(os.path.join(s.wine.system32, FAULTED_INIT + ".cpl")), "the file to go")
    check(os.path.exists(os.path.join(s.wine.system32, FAULTED_INIT)), "the file was not renamed")
    s.wait_ready(STRINGS3 + [FAULTED_DIALOG])


def close_tells_only_the_sound_module(s):
    s.user.click(s.probe.hit_area(HTCLOSE, s.probe.title()))
    s.wait_ended()
    s.expect_exit_once_each(["strings3"])
    for module, fault in ((FAULTED_INIT, "CPL_INIT"), (FAULTED_DIALOG, "WM_TIMER")):
        check(s.calls(module + ".cpl", fault), "%s logged no %s, where it faults" % (module, fault))
        check(not s.calls(module + ".cpl", "CPL_EXIT"), "%s got CPL_EXIT after its fault" % module)


FIXTURE_CASES = [
    ("starts-ready-then-fills-the-list", starts_ready_then_fills_the_list),
    ("left-click-selects-and-describes", left_click_selects_and_describes),
    ("hovering-shows-the-tooltip", hovering_shows_the_description_in_the_tooltip),
    ("double-click-opens", double_click_opens_the_applet),
    ("context-menu-key-opens-beside-the-selection", context_menu_key_opens_beside_the_selection),
    ("about-from-context-menu-and-system-menu", about_boxes),
    ("delete-no-changes-nothing", delete_answered_no_changes_nothing),
    ("delete-yes-renames-and-rescans", delete_answered_yes_renames_and_rescans),
    ("enable-brings-back-what-delete-disabled", enable_brings_back_what_delete_disabled),
]
# The ways a user ends the program, each at the end of a start of its own: (session, its modules, the cases before
# the end, the way, the input that ends it). The fixtures session ends after its Delete and Enable.
ENDINGS = [
    ("fixtures", ["strings3", "single", "slow"], FIXTURE_CASES, "escape", press_escape),
    ("enter", ["strings3", "single"], [("start", start_and_wait)], "enter", press_enter),
    ("close-box", ["strings3", "single"], [("start", start_and_wait)], "close-box", click_the_close_box),
]
FAULTING_CASES = [
    ("a-module-that-faults-on-init-is-listed", a_module_that_faults_on_init_is_listed_by_one_entry),
    ("a-fault-in-the-applets-dialog-ends-only-it", a_fault_in_the_applets_dialog_ends_only_that_dialog),
    ("delete-renames-a-faulted-module", delete_renames_a_faulted_module),
    ("close-tells-only-the-sound-module", close_tells_only_the_sound_module),
]
WINE_APPLET_CASES = [
    ("lists-wines-applets", wine_applets_are_listed),
    ("game-controllers-opens-and-closes", game_controllers_opens_its_window),
    ("close-box-ends", close_after_wine_applets),
]


def main(argv):
    if len(argv) < 3 or argv[2] not in ("win32", "win64"):
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(argv[1])
    pictures = None
    if len(argv) > 4 and argv[3] == "--pictures":
        pictures = os.path.abspath(argv[4])
    try:
        return Run(build, argv[2], pictures).execute()
    except Exception:
        traceback.print_exc()
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
