#!/usr/bin/python3
"""The application end to end on an X display of its own.

    app_end_to_end.py --app PROGRAM --dataserver PROGRAM --datafolder DIR
                      --pictures DIR --images DIR
                      [--stop-times [--tests LIST] [--caches warm,cold] [--warmed]]

Starts the loopback data server on a free port over the built data folder,
names its manifest in the result-service client's settings, and runs the
application with its user folders (data, cache, configuration, TMPDIR) in a
temporary folder and PoCL's two identical CPU devices. Like a user with
keyboard and mouse (xdotool), it answers the synchronisation box, opens the
test selection, picks the second single CPU configuration, leaves the hashing
test alone checked and starts it (cl_fft and cl_fluid_64k have no plug-in and
are listed as not available). Targets are found on screen shots (ImageMagick's
import) as a user finds them, by the pictures themselves: two rows of a
picture's opaque pixels, which the views draw unscaled at device pixel ratio
1, are searched for exactly; the loading screen, which stretches its picture,
is recognised by the screen's colours at a coarse scale. Then it checks the stored
session with sqlite3 and the log file; ends a long loading three times, with
Space (the next test follows), Esc and a switch to another window, each time
checking that the screen leaves the loading screen while the test is still
loading, that the test stops during its loading and that its result is
CANCELLED (and printing the time from the key to the changed screen), and
that the best results hold none of those stopped results; then a
refused second start, the end through Esc and the close box, and a start
after an instance was killed.

With --stop-times it measures stops instead (not a CTest test: it takes
about an hour). For every test with a plug-in (or those of --tests), with a
warm kernel cache (PoCL's cache as given, filled first by one session of
every test unless --warmed) and a cold one (an empty cache folder for each stop, in an
instance started for it), it starts the test alone and stops it with Space,
Esc and a switch to another window, once as soon as its loading screen shows
and once shortly after the loading screen has given way to the benchmark
(during the test's warm-up); it prints the seconds from the key to the next
screen, the main window with the results page (for a switch away also to the
box Focus lost, which comes at once), as a table.

Every wait is bounded and says what it waited for when it fails; every child
process is ended on every path (and dies with the driver). Python 3 standard
library and ImageMagick's convert (decoding and scaling pictures) only. Without a display of its own it runs itself again under
xvfb-run at 1920x1080.
"""

import argparse
import ctypes
import datetime
import hashlib
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import re
import tempfile
import time

SCREEN = "1920x1080"
SCREEN_SIZE = tuple(int(v) for v in SCREEN.split("x"))
# The application's identity decides its data folder below XDG_DATA_HOME.
APP_DATA = os.path.join("Quintor Labs", "QuintorCL")
WINDOW = "^QuintorCL$"
CHECKED_TESTS = ("ocl_hashminer",)
# The test whose loading the keys end: it builds dozens of programs and tunes
# them before it shows anything. The hashing test runs after it.
LONG_LOADING = "ocl_videofilter"
# The application's statement that picks the best results.
BEST_RESULTS_SQL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "app_qt", "src",
                                "PersistenceLayer", "sql", "queries", "select_best_results.sql")
# The log line of a test whose loading a cancel ended at one of its steps.
CANCELLED_WHILE_LOADING = "Test cancelled while loading"
# A compiled-in resource's name (":/..."), not a URL's "://".
RESOURCE = re.compile(r"(^|[\s\"'(]):/")
# A line of the log file: local time with milliseconds and UTC offset, the
# severity letter, the text.
STAMPED = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{2}:\d{2} [TDIWE] ")


class Failure(Exception):
    pass


def log(text):
    print("[e2e %7.1f] %s" % (time.monotonic() - START, text), flush=True)


START = time.monotonic()


def wait_until(what, condition, limit, step=0.2):
    """Polls condition until it returns a true value; fails after limit seconds."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure("timed out after %d s waiting for %s" % (limit, what))
        time.sleep(step)


# --- Child processes -----------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


class Children:
    """Every child process the driver starts; end_all ends those still running."""

    def __init__(self):
        self.processes = []

    def start(self, argv, env, stdout, stderr=subprocess.STDOUT, **kwargs):
        process = subprocess.Popen(argv, env=env, stdout=stdout, stderr=stderr, stdin=subprocess.DEVNULL,
                                   preexec_fn=_die_with_parent, **kwargs)
        self.processes.append(process)
        return process

    def end_all(self):
        for process in self.processes:
            if process.poll() is None:
                process.terminate()
        deadline = time.monotonic() + 10
        for process in self.processes:
            try:
                process.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def run(argv, limit=30, env=None):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=limit, env=env)
    return result


# --- The X display --------------------------------------------------------------

def xdotool(*args, limit=15):
    return run(["xdotool"] + [str(a) for a in args], limit)


def display_answers(limit_s=10.0):
    """True once the X display of this run answers a request, within the limit."""
    end = time.monotonic() + limit_s
    while True:
        try:
            if xdotool("getdisplaygeometry", limit=5).returncode == 0:
                return True
        except subprocess.TimeoutExpired:
            pass
        if time.monotonic() > end:
            return False
        time.sleep(0.2)


def visible_windows(name_pattern):
    result = xdotool("search", "--onlyvisible", "--name", name_pattern)
    return [int(w) for w in result.stdout.split()] if result.returncode == 0 else []


def window_geometry(window):
    result = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in result.stdout.decode().split() if "=" in line)
    return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))


def windows_of(process):
    """The visible windows of a process, whatever their titles."""
    result = xdotool("search", "--onlyvisible", "--pid", process.pid)
    return [int(w) for w in result.stdout.split()] if result.returncode == 0 else []


def main_windows():
    """The visible windows titled QuintorCL that do not cover the screen: the
    full-screen benchmark page carries the application's name too."""
    return [w for w in visible_windows(WINDOW) if window_geometry(w) != SCREEN_SIZE]


def press(window, key):
    """Gives the window the keyboard focus and presses the key."""
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "--clearmodifiers", key)


def move_pointer(x, y):
    """Moves the pointer there; a move with --sync to where it already is
    would wait for a motion that never comes."""
    where = xdotool("getmouselocation", "--shell")
    values = dict(line.split("=", 1) for line in where.stdout.decode().split() if "=" in line)
    if (values.get("X"), values.get("Y")) == (str(x), str(y)):
        return
    xdotool("mousemove", "--sync", x, y)


def click(x, y, button=1):
    move_pointer(x, y)
    xdotool("click", button)


class Shot:
    """One screen shot as rows of RGB bytes."""

    def __init__(self):
        result = run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"], 60)
        if result.returncode != 0:
            raise Failure("import failed: %s" % result.stderr.decode(errors="replace"))
        data = result.stdout
        fields = []
        position = 0
        while len(fields) < 4:
            while data[position:position + 1].isspace():
                position += 1
            if data[position:position + 1] == b"#":
                position = data.index(b"\n", position)
                continue
            end = position
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[position:end])
            position = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure("unexpected screen shot format %r" % fields)
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[position + 1:position + 1 + self.width * self.height * 3]

    def locate(self, picture, region=None):
        """The boxes (x0, y0, x1, y1) where the picture is drawn unscaled, top to bottom."""
        (row, offset, first), (row2, offset2, second) = picture.signature
        boxes = []
        position = self.pixels.find(first)
        while position >= 0:
            if position % 3 == 0:
                pixel = position // 3
                x, y = pixel % self.width - offset, pixel // self.width - row
                inside = region is None or (region[0] <= x <= region[2] and region[1] <= y <= region[3])
                other = ((y + row2) * self.width + x + offset2) * 3
                if inside and 0 <= other and self.pixels[other:other + len(second)] == second:
                    boxes.append((x, y, x + picture.width - 1, y + picture.height - 1))
            position = self.pixels.find(first, position + 1)
        return sorted(boxes, key=lambda b: (b[1], b[0]))

    def resembles(self, picture_path, limit=40):
        """Whether the screen, both seen at 32 x 18 pixels, looks like the picture
        stretched over it (mean difference per channel below limit)."""
        header = b"P6 %d %d 255\n" % (self.width, self.height)
        shot = coarse(["ppm:-"], header + self.pixels)
        wanted = coarse([picture_path])
        difference = sum(abs(a - b) for a, b in zip(shot, wanted)) / float(len(wanted))
        return difference < limit


def screen_resembles(wanted, limit=40):
    """Shot.resembles in one quick step: the screen shot taken at 32 x 18
    pixels, against the picture's coarse bytes (coarse([path]))."""
    result = run(["import", "-silent", "-window", "root", "-resize", "32x18!", "-depth", "8", "rgb:-"], 60)
    if result.returncode != 0 or len(result.stdout) != 32 * 18 * 3:
        raise Failure("import failed: %s" % result.stderr.decode(errors="replace"))
    difference = sum(abs(a - b) for a, b in zip(result.stdout, wanted)) / float(len(wanted))
    return difference < limit


def coarse(source, data=None):
    """The picture (file, or ImageMagick input with data on standard input) at 32 x 18 RGB."""
    result = subprocess.run(["convert"] + source + ["-resize", "32x18!", "-depth", "8", "rgb:-"],
                            input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if result.returncode != 0 or len(result.stdout) != 32 * 18 * 3:
        raise Failure("convert failed: %s" % result.stderr.decode(errors="replace"))
    return result.stdout


def centre(box):
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


# --- Pictures -------------------------------------------------------------------

class Picture:
    """A PNG picture and its signature: two rows of opaque pixels (their row,
    first column and RGB bytes) at the given fractions of its height, each
    the longest run of opaque pixels of at least two colours near there."""

    def __init__(self, path, rows=(0.5, 0.3)):
        with open(path, "rb") as f:
            header = f.read(24)
        if header[:8] != b"\x89PNG\r\n\x1a\n":
            raise Failure("%s is no PNG picture" % path)
        self.width = int.from_bytes(header[16:20], "big")
        self.height = int.from_bytes(header[20:24], "big")
        result = run(["convert", path, "-depth", "8", "rgba:-"], 60)
        if result.returncode != 0 or len(result.stdout) != self.width * self.height * 4:
            raise Failure("convert could not read %s" % path)
        self.rgba = result.stdout
        self.signature = [self._row_signature(int(f * self.height), path) for f in rows]

    def _row_signature(self, wanted, path):
        for distance in range(self.height):
            for row in (wanted - distance, wanted + distance):
                if 0 <= row < self.height:
                    found = self._run(row)
                    if found:
                        return found
        raise Failure("%s has no row to recognise it by" % path)

    def _run(self, row):
        best = None
        x = 0
        while x < self.width:
            start = x
            while x < self.width and self.rgba[(row * self.width + x) * 4 + 3] == 255:
                x += 1
            if x - start >= 6:
                pixels = b"".join(self.rgba[(row * self.width + i) * 4:(row * self.width + i) * 4 + 3]
                                  for i in range(start, x))
                colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3)}
                if len(colours) >= 2 and (best is None or len(pixels) > len(best[2])):
                    best = (row, start, pixels)
            x += 1
        return best


# --- The run ----------------------------------------------------------------------

class Run:
    def __init__(self, args, root):
        self.args = args
        self.root = root
        self.children = Children()
        self.env = dict(os.environ)
        for variable in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
            folder = os.path.join(root, variable.lower())
            os.makedirs(folder, mode=0o700)
            self.env[variable] = folder
        self.env["POCL_DEVICES"] = "pthread pthread"
        # A warm kernel cache outside the temporary folder.
        self.env.setdefault("POCL_CACHE_DIR", os.path.join(os.path.expanduser("~"), ".cache", "pocl"))
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self.env["LC_ALL"] = "C.UTF-8"
        self.app_data = os.path.join(self.env["XDG_DATA_HOME"], APP_DATA)
        self.log_file = os.path.join(self.app_data, "quintor_cl.log")
        self.pictures = {}
        # Buttons keep their captions in the middle: their rows lie above and below.
        for name, rows in (("select", (0.2, 0.85)), ("start", (0.25, 0.85)), ("config_cpu", (0.5, 0.3)),
                           ("checkbox_check", (0.5, 0.4)), ("checkbox_uncheck", (0.5, 0.4)),
                           ("results_active", (0.5, 0.3))):
            self.pictures[name] = Picture(os.path.join(args.pictures, name + ".png"), rows)
        self.tests = sorted(name[:-4] for name in os.listdir(args.images)
                            if name.endswith(".png") and not name.endswith(("_full.png", "_loading.png")))
        for test in self.tests:
            self.pictures[test] = Picture(os.path.join(args.images, test + ".png"))
        self.loading = os.path.join(args.images, "ocl_hashminer_loading.png")
        self.instances = 0

    # Processes.
    def start_server(self):
        server = self.children.start([self.args.dataserver, "--root", self.args.datafolder, "--port", "0"],
                                     self.env, subprocess.PIPE, open(os.path.join(self.root, "server.err"), "wb"))
        deadline = time.monotonic() + 30
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or server.poll() is not None:
                raise Failure("the data server did not report its address (got %r)" % line)
            ready, _, _ = select.select([server.stdout], [], [], left)
            if ready:
                line += os.read(server.stdout.fileno(), 1)
        url = line.decode().strip().rsplit(" at ", 1)[1]
        log("data server at " + url)
        os.makedirs(self.app_data, exist_ok=True)
        with open(os.path.join(self.app_data, "wirebox.json"), "w") as f:
            json.dump({"message": "", "sync_urls": [url.rstrip("/") + "/manifest.json"]}, f)

    def start_app(self):
        self.instances += 1
        output = open(os.path.join(self.root, "app%d.out" % self.instances), "wb")
        log("starting instance %d" % self.instances)
        return self.children.start([self.args.app], self.env, output, cwd=self.root)

    def stamped_log_lines(self):
        try:
            with open(self.log_file, "rb") as f:
                return f.read().decode(errors="replace").split("\n")
        except OSError:
            return []

    def log_lines(self):
        """The texts of the log file's lines, without their time and severity."""
        return [STAMPED.sub("", line, count=1) for line in self.stamped_log_lines()]

    def logged(self, line):
        return line in self.log_lines()

    def expect_running(self, process, what):
        if process.poll() is not None:
            raise Failure("the application ended with %s while %s" % (process.returncode, what))

    def main_window(self, process, limit):
        def shown():
            self.expect_running(process, "waiting for its window")
            windows = main_windows()
            return windows[0] if windows else None
        return wait_until("the window QuintorCL", shown, limit)

    # Steps.
    def start_and_synchronize(self):
        app = self.start_app()
        window, answered = self.window_after_start(app)
        if not answered:
            raise Failure("no Data synchronization box was shown on the first start")
        return app, window

    def window_after_start(self, app):
        """The window of a started instance, once it is up, answering every
        Data synchronization box meanwhile; the window and the number of
        boxes answered."""
        answered = [0]

        def home():
            self.expect_running(app, "starting")
            for box in visible_windows("^Data synchronization$"):
                log("answering a Data synchronization box")
                press(box, "Return")
                answered[0] += 1
            windows = main_windows()
            return windows[0] if windows else None
        window = wait_until("the window QuintorCL after the synchronisation", home, 300, 0.5)
        return window, answered[0]

    def select_configuration(self, app):
        def button():
            self.expect_running(app, "showing the home page")
            return Shot().locate(self.pictures["select"]) or None
        # The window may be up before its home page is drawn.
        buttons = wait_until("the test selection button", button, 30, 0.5)
        click(*centre(buttons[0]))

        def two_cpu_rows():
            self.expect_running(app, "opening the selection")
            rows = Shot().locate(self.pictures["config_cpu"])
            return rows if len(rows) >= 2 else None
        rows = wait_until("two CPU configurations in the selection", two_cpu_rows, 30)
        log("CPU configurations at %s" % (rows,))
        second = rows[1]
        # The device rows draw their check box scaled from the high-density
        # picture; it sits in the column of the test rows' check boxes.
        shot = Shot()
        marks = shot.locate(self.pictures["checkbox_check"]) + shot.locate(self.pictures["checkbox_uncheck"])
        if not marks:
            raise Failure("no check box of a test row on screen")
        target = (centre(marks[0])[0], centre(second)[1])
        log("clicking the second CPU configuration at %s" % (target,))
        click(*target)
        wait_until("the log line selectConfiguration: 1", lambda: self.logged("selectConfiguration: 1"), 30)

    def test_rows(self, shot):
        """Visible test rows: test id -> (icon box, check box, checked). A row
        without a check box is a test that is not available (no box, not
        checked)."""
        rows = {}
        for test in self.tests:
            icons = shot.locate(self.pictures[test])
            if not icons:
                continue
            icon = icons[0]
            band = (icon[2], icon[1] - 8, shot.width, icon[3] + 8)
            checked = shot.locate(self.pictures["checkbox_check"], band)
            unchecked = shot.locate(self.pictures["checkbox_uncheck"], band)
            boxes = sorted([(b, True) for b in checked] + [(b, False) for b in unchecked])
            rows[test] = (icon, boxes[0][0], boxes[0][1]) if boxes else (icon, None, False)
        return rows

    def choose_tests(self, app, checked=CHECKED_TESTS):
        # A test without a plug-in is listed greyed out, without a check box
        # (its icon is drawn disabled, so its colour does not show): the log
        # says which ones, and none of them may be checked.
        settled = {test: True for test in self.tests
                   if self.logged("Test %s is not available in this build: no plug-in provides it" % test)}
        if set(settled) & set(checked):
            raise Failure("tests to run are not available: %s" % sorted(set(settled) & set(checked)))
        log("not available in this build: %s" % sorted(settled))
        # From the top of the list: an earlier choice may have left it scrolled.
        rows = wait_until("test rows in the selection", lambda: self.test_rows(Shot()), 60, 0.3)
        icon = next(iter(rows.values()))[0]
        move_pointer(icon[2] + 100, (icon[1] + icon[3]) // 2)
        for _ in range(15):
            xdotool("click", 4)
        time.sleep(0.3)
        scrolls = 0
        deadline = time.monotonic() + 240
        while len(settled) < len(self.tests):
            if time.monotonic() > deadline:
                raise Failure("timed out choosing the tests; settled %s of %s" % (sorted(settled), self.tests))
            self.expect_running(app, "choosing the tests")
            rows = self.test_rows(Shot())
            # A row to check whose box is cut off at the list's edge waits
            # for a scroll.
            rows = {t: row for t, row in rows.items() if row[1] is not None or t not in checked}
            wrong = [t for t, row in rows.items() if row[2] != (t in checked)]
            for test, row in rows.items():
                if test not in wrong:
                    settled[test] = True
            if wrong:
                test = wrong[0]
                log("clicking the check box of %s" % test)
                click(*centre(rows[test][1]))
                want = test in checked
                wait_until("the check box of %s to change" % test,
                           lambda: self.test_rows(Shot()).get(test, (0, 0, not want))[2] == want, 30, 0.3)
                continue
            if len(settled) == len(self.tests):
                break
            if scrolls > 20:
                raise Failure("test rows never shown: %s" % sorted(set(self.tests) - set(settled)))
            # Down the list, over its rows (or where they were).
            if rows:
                icon = next(iter(rows.values()))[0]
                move_pointer(icon[2] + 100, (icon[1] + icon[3]) // 2)
            for _ in range(5):
                xdotool("click", 5)
            scrolls += 1
            time.sleep(0.3)
        log("tests chosen: %s" % (checked,))

    def click_start(self):
        starts = Shot().locate(self.pictures["start"])
        if not starts:
            raise Failure("no start button on screen")
        click(*centre(starts[0]))

    def run_session(self, app, window):
        self.click_start()
        saw = {"loading": False, "hidden": False}

        def finished():
            self.expect_running(app, "running the session")
            if not saw["loading"]:
                # The windows' state first: the shot shows that moment or
                # later (a shot can take seconds on a busy machine, and the
                # session may have ended meanwhile).
                hidden = not main_windows()
                windows = [(w, window_geometry(w)) for w in windows_of(app)]
                if Shot().resembles(self.loading):
                    saw["loading"] = True
                    saw["hidden"] = hidden
                    saw["windows"] = windows
                    log("the hashing test's loading screen is up; windows: %s" % saw["windows"])
            return self.logged("finishSession")
        wait_until("the log line finishSession", finished, 600, 0.5)
        if not saw["loading"]:
            raise Failure("the benchmark page's loading screen was never seen")
        if not saw["hidden"]:
            raise Failure("the main window stayed up during the session: %s" % saw.get("windows"))
        if not any(size == SCREEN_SIZE for _, size in saw["windows"]):
            raise Failure("the benchmark page did not cover the screen: %s" % saw["windows"])
        return self.main_window(app, 60)

    def query(self, statement):
        """The rows of a statement on the stored results, through sqlite3."""
        database = os.path.join(self.app_data, "results.sqlite")
        result = run(["sqlite3", "-json", database, statement], 30)
        if result.returncode != 0:
            raise Failure("sqlite3 failed: %s" % result.stderr.decode(errors="replace"))
        return json.loads(result.stdout or b"[]")

    def stored_rows(self):
        """Every stored result row with its session."""
        return self.query("SELECT s.session_id, s.is_finished, r.result_id, r.raw FROM Sessions s "
                          "JOIN Results r ON r.session_id = s.session_id ORDER BY r.result_id")

    def check_results(self):
        rows = self.stored_rows()
        sessions = {row["session_id"] for row in rows}
        if len(sessions) != 1:
            raise Failure("expected one session, found %s" % sorted(sessions))
        outcomes = {}
        for row in rows:
            if row["is_finished"] != 1:
                raise Failure("the session is not marked finished")
            for item in json.loads(row["raw"]).get("results", []):
                outcomes[item.get("test_id")] = (item.get("status"), item.get("error_string"))
        log("stored results: %s" % outcomes)
        if set(outcomes) != set(CHECKED_TESTS):
            raise Failure("stored tests %s, expected %s" % (sorted(outcomes), sorted(CHECKED_TESTS)))
        if outcomes["ocl_hashminer"][0] != "OK":
            raise Failure("the hashing result is %s" % (outcomes["ocl_hashminer"],))

    def check_best_results(self):
        """The application's own best-results statement on the stored file:
        after the stopped loadings, every row it picks is a completed result
        (the stopped test never completed, so it has none)."""
        with open(BEST_RESULTS_SQL) as f:
            statement = f.read()
        best = {}
        for row in self.query(statement):
            best[row["result_id"]] = [item.get("status") for item in json.loads(row["raw"]).get("results", [])
                                      if item.get("result_id") == row["result_id"]]
        log("best results: %s" % best)
        if any(set(statuses) != {"OK"} for statuses in best.values()):
            raise Failure("the best results hold a result that did not complete: %s" % best)
        if LONG_LOADING in best:
            raise Failure("the stopped %s has a best result: %s" % (LONG_LOADING, best))

    def session_outcomes(self):
        """The results of every stored session: session id -> {test id: (status, error text)}."""
        sessions = {}
        for row in self.stored_rows():
            for item in json.loads(row["raw"]).get("results", []):
                sessions.setdefault(row["session_id"], {})[item.get("test_id")] = (
                    item.get("status"), item.get("error_string"))
        return sessions

    def open_selection(self, app):
        """From the results page (or the home page) to the test rows of the
        selection with its start button."""
        # The home tab is the tab left of the active results tab, as wide as
        # its picture.
        tabs = Shot().locate(self.pictures["results_active"])
        if tabs:
            x, y = centre(tabs[0])
            click(x - self.pictures["results_active"].width, y)

        def selection():
            self.expect_running(app, "opening the selection")
            shot = Shot()
            if shot.locate(self.pictures["results_active"]):
                return False
            if self.test_rows(shot) and shot.locate(self.pictures["start"]):
                return True
            buttons = shot.locate(self.pictures["select"])
            if buttons:
                click(*centre(buttons[0]))
            return False
        wait_until("the test rows of the selection", selection, 60, 0.5)

    @staticmethod
    def full_screen_windows(app):
        """The visible windows of the process that cover the screen."""
        return [w for w in windows_of(app) if window_geometry(w) == SCREEN_SIZE]

    def focus_benchmark_page(self, app, test):
        """Gives the full-screen benchmark page the keyboard focus, as it has
        for a user who watches it."""
        # The page is the top-level one, with a name; its surface and stack
        # are windows of the process too.
        named = [(w, xdotool("getwindowname", w).stdout.strip().decode(errors="replace"))
                 for w in self.full_screen_windows(app)]
        pages = [w for w, name in named if name]
        if not pages:
            raise Failure("no full-screen benchmark page while %s runs: %s" % (test, named))
        # The page's own window comes first (its title is the form's); the
        # toolkit follows the focus of top-level windows only.
        xdotool("windowfocus", "--sync", pages[0])
        return named

    def other_window(self):
        """Another window to switch to, as a user would: a small grey one in a
        corner, so that the screen shots still see the page. Returns the
        process and its window."""
        other = self.children.start(["display", "-geometry", "+0+0", "-title", "OtherWindow", "-size",
                                     "64x64", "xc:gray"], self.env, subprocess.DEVNULL)
        target = wait_until("the other window", lambda: (visible_windows("^OtherWindow$") or [None])[0], 30)
        return other, target

    def end_loading(self, app, way, checked):
        """Starts a session of the checked tests from the selection, and ends
        the loading of LONG_LOADING with way ("Space", "Escape" or "focus"):
        the screen must leave its loading screen while the test is still
        loading, and the test must stop during its loading. Returns the
        seconds from the key to the first screen shot without the loading
        screen, and the stored results of the new session."""
        loading_picture = coarse([os.path.join(self.args.images, LONG_LOADING + "_loading.png")])
        self.open_selection(app)
        self.choose_tests(app, checked)
        sessions_before = set(self.session_outcomes())
        lines_before = len(self.log_lines())
        self.click_start()

        def new_lines():
            return self.log_lines()[lines_before:]

        # Under way: the test's loading has built its first programs and is
        # still loading while its loading screen shows.
        def loading():
            self.expect_running(app, "waiting for the loading of " + LONG_LOADING)
            lines = new_lines()
            if "Running test: " + LONG_LOADING not in lines:
                return False
            built = lines[lines.index("Running test: " + LONG_LOADING):]
            return "OpenCL program executable has been built." in built and screen_resembles(loading_picture)
        wait_until("the loading screen of %s while it builds its programs" % LONG_LOADING, loading, 300, 0.3)

        log("full-screen windows: %s" % self.focus_benchmark_page(app, LONG_LOADING))
        other = None
        if way == "focus":
            other, target = self.other_window()
            before = xdotool("getwindowfocus").stdout.strip()
            key_time, key_clock = time.monotonic(), time.time()
            xdotool("windowfocus", "--sync", target)
            log("focus: from window %s to %s (%s)" % (before.decode(), target,
                                                     xdotool("getwindowfocus").stdout.strip().decode()))
        else:
            key_time, key_clock = time.monotonic(), time.time()
            xdotool("key", "--clearmodifiers", {"Space": "space"}.get(way, way))
        # Each poll reads the log before it takes the shot: a shot that still
        # shows the loading screen after the log said that the test had
        # stopped means that the screen waited for the test.
        polls = []

        def left():
            self.expect_running(app, "waiting for the screen to leave the loading screen")
            stopped = CANCELLED_WHILE_LOADING in new_lines()
            started = time.monotonic()
            still = screen_resembles(loading_picture)
            polls.append((started - key_time, time.monotonic() - key_time, stopped, still))
            return not still
        wait_until("the screen to leave the loading screen of %s after %s" % (LONG_LOADING, way), left, 120, 0)
        if any(stopped and still for _, _, stopped, still in polls):
            raise Failure("after %s the loading screen stayed until the test had stopped: %s" % (way, polls))
        earlier = polls[-2][0] if len(polls) > 1 else 0.0
        log("%s: the screen left the loading screen between %.2f s and %.2f s after the key (%d shots)"
            % (way, earlier, polls[-1][1], len(polls)))

        if way == "focus":
            box = wait_until("the box Focus lost", lambda: (visible_windows("^Focus lost$") or [None])[0], 30)
            log("focus: the box Focus lost is up %.2f s after the switch" % (time.monotonic() - key_time))
            self.children.processes.remove(other)
            other.terminate()
            other.wait(10)
            press(box, "Return")
        wait_until("the session's end", lambda: "finishSession" in new_lines(), 300, 0.3)
        self.main_window(app, 60)

        lines = new_lines()
        request = {"Space": "skipTest", "Escape": "stopTests", "focus": "focusLost"}[way]
        for stamped in self.stamped_log_lines()[lines_before:]:
            if STAMPED.sub("", stamped, count=1) == request:
                # The GUI thread's own time of the request, against the key's.
                taken = datetime.datetime.fromisoformat(stamped.split(" ", 1)[0]).timestamp()
                log("%s: the application logged %s %.2f s after the key" % (way, request, taken - key_clock))
                break
        if request not in lines or CANCELLED_WHILE_LOADING not in lines:
            raise Failure("after %s the log lacks %s or %s: %s" % (way, request, CANCELLED_WHILE_LOADING,
                                                                   lines[-40:]))
        if lines.index(request) > lines.index(CANCELLED_WHILE_LOADING):
            raise Failure("the test stopped loading before %s" % request)
        sessions = self.session_outcomes()
        new = set(sessions) - sessions_before
        if len(new) != 1:
            raise Failure("expected one new session after %s, found %s" % (way, sorted(new)))
        outcomes = sessions[new.pop()]
        log("%s: stored results %s" % (way, outcomes))
        if outcomes.get(LONG_LOADING, (None,))[0] != "CANCELLED":
            raise Failure("after %s %s is %s, expected CANCELLED" % (way, LONG_LOADING,
                                                                     outcomes.get(LONG_LOADING)))
        return polls[-1][1], outcomes

    def end_loadings(self, app):
        """Space, Esc and a switch away during the long loading."""
        _, outcomes = self.end_loading(app, "Space", (LONG_LOADING, "ocl_hashminer"))
        if outcomes.get("ocl_hashminer", (None,))[0] != "OK":
            raise Failure("the test after the skipped one is %s" % (outcomes.get("ocl_hashminer"),))
        for way in ("Escape", "focus"):
            _, outcomes = self.end_loading(app, way, (LONG_LOADING, "ocl_hashminer"))
            if "ocl_hashminer" in outcomes:
                raise Failure("the session went on after %s: %s" % (way, outcomes))

    # --- Stop times ---------------------------------------------------------------

    def plugin_tests(self):
        """The listed tests that have a plug-in in this build."""
        return [test for test in self.tests
                if not self.logged("Test %s is not available in this build: no plug-in provides it" % test)]

    def restart(self, app, window):
        """Ends the instance through Esc and the close box and starts a new
        one with the environment as it stands; the window of the new one,
        with the configuration chosen again."""
        self.close_with_escape(app, window)
        app = self.start_app()
        window, _ = self.window_after_start(app)
        self.select_configuration(app)
        return app, window

    def stop_at(self, app, test, phase, way):
        """Starts a session of the test alone and stops it with way ("Space",
        "Escape" or "focus") during its loading (phase "loading": once its
        loading screen shows) or during its warm-up (phase "warm-up": shortly
        after its loading screen has given way to the benchmark). Returns
        what was measured: the seconds from the key to the next screen (the
        window with the results page; for focus also the box Focus lost,
        which comes at once), whether the test stopped while loading, and
        its stored status."""
        loading_picture = coarse([os.path.join(self.args.images, test + "_loading.png")])
        sessions_before = set(self.session_outcomes())
        lines_before = len(self.log_lines())
        self.click_start()

        def shows_loading():
            self.expect_running(app, "waiting for the loading screen of " + test)
            return screen_resembles(loading_picture)
        wait_until("the loading screen of " + test, shows_loading, 120, 0.1)
        if phase == "warm-up":
            # The benchmark's surface, a window of its own, covers the screen
            # once the loading screen has given way (a test that shows a still
            # picture may look like its loading screen), or the screen no
            # longer shows the loading screen.
            loading_windows = set(self.full_screen_windows(app))

            def shows_benchmark():
                self.expect_running(app, "waiting for the benchmark of " + test)
                if main_windows():
                    raise Failure("the session of %s ended before its benchmark was seen" % test)
                return set(self.full_screen_windows(app)) - loading_windows or not screen_resembles(loading_picture)
            wait_until("the benchmark of %s after its loading" % test, shows_benchmark, 900, 0.1)
            time.sleep(0.3)
        self.focus_benchmark_page(app, test)
        key_time = time.monotonic()
        if way == "focus":
            xdotool("windowfocus", "--sync", self.other)
        else:
            xdotool("key", "--clearmodifiers", {"Space": "space"}.get(way, way))
        seen = {}

        def next_screen():
            self.expect_running(app, "waiting for the screen after stopping " + test)
            now = time.monotonic() - key_time
            if way == "focus" and "box" not in seen and visible_windows("^Focus lost$"):
                seen["box"] = now
            if main_windows():
                seen["window"] = now
                return True
            return False
        wait_until("the window after stopping %s with %s" % (test, way), next_screen, 300, 0.05)
        if way == "focus":
            box = wait_until("the box Focus lost", lambda: (visible_windows("^Focus lost$") or [None])[0], 30)
            seen.setdefault("box", time.monotonic() - key_time)
            press(box, "Return")
        wait_until("the session's end", lambda: "finishSession" in self.log_lines()[lines_before:], 300, 0.3)
        sessions = self.session_outcomes()
        new = set(sessions) - sessions_before
        status = sessions[new.pop()].get(test, ("none",))[0] if len(new) == 1 else "no session"
        seen["loading"] = CANCELLED_WHILE_LOADING in self.log_lines()[lines_before:]
        seen["status"] = status
        return seen

    def stop_times(self, app, window, tests, caches, warmed=False):
        """For every test and kernel cache (warm: the cache the driver was
        given; cold: an empty folder for each stop, in an instance of its
        own), Space, Esc and a switch away during the loading and during the
        warm-up; prints the times from the key to the next screen."""
        _, self.other = self.other_window()
        rows = {}
        cache_made = False
        for cache in caches:
            if cache == "warm" and not warmed:
                # Every test's programs and kernels in the cache first: one
                # session of every test.
                self.open_selection(app)
                self.choose_tests(app, tests)
                self.click_start()
                wait_until("the warming session's end", lambda: self.logged("finishSession"), 1800, 1)
                window = self.main_window(app, 60)
            for test in tests:
                chosen = False
                for phase in ("loading", "warm-up"):
                    for way in ("Space", "Escape", "focus"):
                        if cache == "cold":
                            used = self.env.get("POCL_CACHE_DIR")
                            self.env["POCL_CACHE_DIR"] = tempfile.mkdtemp(prefix="pocl_", dir=self.root)
                            app, window = self.restart(app, window)
                            # Only now: a stopped test's compile may run on
                            # until its instance ends, writing to its cache.
                            if used and cache_made:
                                shutil.rmtree(used, ignore_errors=True)
                            cache_made = True
                            chosen = False
                        self.open_selection(app)
                        if not chosen:
                            self.choose_tests(app, (test,))
                            chosen = True
                        seen = self.stop_at(app, test, phase, way)
                        window = self.main_window(app, 60)
                        rows[(test, cache, way, phase)] = seen
                        log("stop time: %s %s cache, %s during %s: %s" % (test, cache, way, phase, seen))
        print("From the key to the next screen (the window with the results page), in seconds;", flush=True)
        print("L: the test stopped while loading; * its result is not CANCELLED; focus: box / window", flush=True)
        print("%-16s %-5s %-7s %-20s %-20s" % ("test", "cache", "key", "during loading", "during warm-up"))
        for test in tests:
            for cache in caches:
                for way in ("Space", "Escape", "focus"):
                    cells = []
                    for phase in ("loading", "warm-up"):
                        seen = rows[(test, cache, way, phase)]
                        text = "%.2f" % seen["window"]
                        if way == "focus":
                            text = "%.2f / %s" % (seen["box"], text)
                        text += " L" if seen["loading"] else ""
                        text += "" if seen["status"] == "CANCELLED" else " *" + seen["status"]
                        cells.append(text)
                    print("%-16s %-5s %-7s %-20s %-20s" % ((test, cache, way) + tuple(cells)), flush=True)
        return app, window

    def check_log(self):
        lines = self.log_lines()
        if not lines or lines[0] != "Application started":
            raise Failure("the log does not begin with Application started: %r" % lines[:3])
        if not STAMPED.match(self.stamped_log_lines()[0]):
            raise Failure("the log's first line has no time and severity: %r" % self.stamped_log_lines()[0])
        if "Dictionary loaded" in lines:
            raise Failure("the log file holds Dictionary loaded")
        resources = [line for line in lines if RESOURCE.search(line)]
        if resources:
            raise Failure("log lines name compiled-in resources: %r" % resources[:3])

    def second_start_is_refused(self):
        before = hashlib.md5(open(self.log_file, "rb").read()).hexdigest()
        second = self.start_app()
        box = wait_until("the box Error of the second start",
                         lambda: (visible_windows("^Error$") or [None])[0] if second.poll() is None else
                         self._ended_early(second), 60)
        press(box, "Return")
        try:
            code = second.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure("the second start did not end after its box")
        if code != 1:
            raise Failure("the second start ended with %s, expected 1" % code)
        after = hashlib.md5(open(self.log_file, "rb").read()).hexdigest()
        if after != before:
            raise Failure("the refused start changed the log file")

    @staticmethod
    def _ended_early(process):
        raise Failure("the second start ended with %s without its box" % process.returncode)

    def close_with_escape(self, app, window):
        press(window, "Escape")
        box = wait_until("the box Close", lambda: (visible_windows("^Close$") or [None])[0], 30)
        press(box, "Return")
        try:
            code = app.wait(15)
        except subprocess.TimeoutExpired:
            raise Failure("the application did not end within 15 s after Esc and Return")
        if code != 0:
            raise Failure("the application ended with %s, expected 0" % code)

    def start_after_kill(self):
        os.remove(self.log_file)
        killed = self.start_app()
        self.main_window(killed, 180)
        killed.send_signal(signal.SIGKILL)
        killed.wait(30)
        log("killed an instance")
        os.remove(self.log_file)
        app = self.start_app()

        def up():
            if visible_windows("^Error$"):
                raise Failure("the start after a killed instance was refused")
            self.expect_running(app, "starting after a killed instance")
            windows = main_windows()
            return windows[0] if windows else None
        window = wait_until("the window after a killed instance", up, 180)
        self.check_log()
        self.close_with_escape(app, window)


def drive(args):
    root = tempfile.mkdtemp(prefix="qcl_e2e_")
    run_ = None
    try:
        run_ = Run(args, root)
        run_.start_server()
        app, window = run_.start_and_synchronize()
        log("the window is up")
        run_.select_configuration(app)
        if args.stop_times:
            tests = run_.plugin_tests()
            if args.tests:
                tests = [test for test in tests if test in args.tests.split(",")]
            app, window = run_.stop_times(app, window, tests, args.caches.split(","), args.warmed)
            run_.close_with_escape(app, window)
            return 0
        run_.choose_tests(app)
        window = run_.run_session(app, window)
        log("the session has finished and the window is back")
        run_.check_results()
        run_.check_log()
        run_.end_loadings(app)
        log("Space, Esc and a switch away ended the long loading")
        run_.check_best_results()
        log("the best results hold completed results only")
        run_.second_start_is_refused()
        log("a second start was refused")
        run_.close_with_escape(app, window)
        log("the first instance ended with 0")
        run_.start_after_kill()
        log("a start after a killed instance ran and ended with 0")
        return 0
    except Failure as failure:
        print("FAILED: %s" % failure, flush=True)
        keep = os.environ.get("QCL_E2E_FAILURE_SHOT")
        if keep:
            # The screen at the failure, for whoever runs the driver by hand.
            run(["import", "-silent", "-window", "root", keep], 60)
        # The latest instance first, then the log file and the earlier ones:
        # a report cut short keeps what went wrong last.
        outputs = sorted((name for name in os.listdir(root) if name.endswith((".out", ".err"))),
                         key=lambda name: (not name.startswith("app"), -int(re.sub(r"\D", "", name) or 0)))
        for index, name in enumerate(outputs):
            with open(os.path.join(root, name), "rb") as f:
                tail = f.read()[-3000:].decode(errors="replace")
            print("--- last lines of %s ---\n%s" % (name, tail), flush=True)
            if index == 0 and run_:
                print("--- the log file ---\n%s" % "\n".join(run_.log_lines()[-60:]), flush=True)
        return 1
    finally:
        if run_:
            run_.children.end_all()
        shutil.rmtree(root, ignore_errors=True)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--app", "--dataserver", "--datafolder", "--pictures", "--images"):
        parser.add_argument(option, required=True)
    parser.add_argument("--stop-times", action="store_true",
                        help="instead of the checks, measure the stops of every test with a plug-in")
    parser.add_argument("--tests", help="with --stop-times: only these tests (comma-separated)")
    parser.add_argument("--caches", default="warm,cold",
                        help="with --stop-times: the kernel caches, warm and/or cold (comma-separated)")
    parser.add_argument("--warmed", action="store_true",
                        help="with --stop-times: the warm cache holds every test already (no warming session)")
    parser.add_argument("--on-display", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    for option in ("app", "dataserver", "datafolder", "pictures", "images"):
        setattr(args, option, os.path.abspath(getattr(args, option)))

    for tool in ("xdotool", "import", "sqlite3", "xvfb-run"):
        if not shutil.which(tool):
            print("FAILED: %s is missing (scripts/install-deps.sh installs it)" % tool)
            return 1
    if not args.on_display:
        # A display of its own; the server number starts at one of this
        # process's own, so that parallel tests rarely collide.
        # The verdict comes back in a file: xvfb-run's own exit code also
        # reports its clean-up.
        # A display that never answers is the harness's fault, not the
        # program's: the run starts once more on a new display.
        for attempt in (1, 2):
            verdict = tempfile.NamedTemporaryFile(prefix="qcl_e2e_verdict_", delete=False)
            verdict.close()
            # -noreset: the server stays up when its last client leaves (the
            # killed instance); a reset refuses whoever connects meanwhile.
            command = ["xvfb-run", "-a", "-n", str(100 + (os.getpid() + 50 * attempt) % 20000),
                       "-s", "-noreset -screen 0 %sx24" % SCREEN,
                       sys.executable, os.path.abspath(__file__), "--on-display", verdict.name] + argv
            display = subprocess.Popen(command, start_new_session=True)

            def end_display(*_):
                os.killpg(display.pid, signal.SIGTERM)
                sys.exit(1)
            signal.signal(signal.SIGTERM, end_display)
            signal.signal(signal.SIGINT, end_display)
            code = display.wait()
            with open(verdict.name) as f:
                outcome = f.read()
            os.remove(verdict.name)
            if outcome != "no display" or attempt == 2:
                break
            print("the X display did not answer; starting again on another", flush=True)
        passed = outcome == "passed"
        if not passed:
            print("FAILED (the run under xvfb-run ended with %s: %s)" % (code, outcome or "no verdict"),
                  flush=True)
        return 0 if passed else 1
    # A termination from CTest ends the children too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if not display_answers():
        with open(args.on_display, "w") as f:
            f.write("no display")
        return 1
    code = drive(args)
    with open(args.on_display, "w") as f:
        f.write("passed" if code == 0 else "failed")
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
