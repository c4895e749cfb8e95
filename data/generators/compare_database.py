#!/usr/bin/env python3
"""Writes the compare database from results this benchmark measured.

Build mode (run by tools/datafolder/build_datafolder.py):

    compare_database.py --output DIR [--source DATA_DIR] [--inputs DIR]
                        [--tests benchmark_tests.json]

reads every record of the inputs folder (default: compare_database/ beside
this script) and writes

    DIR/compare/top-results.sqlite    tables device, test and result
    DIR/image/device/<file>.png       one picture per device

Record mode (run by hand, writes new records into the inputs folder):

    compare_database.py --record --build build/release [--inputs DIR]
                        [--tests FILE] [--cores LIST] [--threads 1,2,4,all]
                        [--runs 3] [--max-runs 9] [--no-warmup] [--basic]
                        [--only TEST]... [--testrunner-arg ARG]...
                        [--max-load 1.0] [--max-core-busy 0.1]
                        [--quiet-wait 120]

runs <build>/bin/testrunner (or testrunner_d) on every test of the test list
whose plug-in lies in <build>/plugins (or on the --only tests), one run at a
time, on PoCL's pthread device for each POCL_MAX_PTHREAD_COUNT of --threads,
and with --basic also on PoCL's basic device (one thread). A record of N
threads runs pinned to the first N cores of --cores ("4-7", "0,2-3"; by
default the cores this process may run on now; "all" in --threads is every
core of the list), so that the thread count equals the cores the runs have.
Each record first runs once uncounted (not with --no-warmup): that run
pays for the kernel builds missing from PoCL's cache for the device and for
reading the data files. Each record is then measured as
benchmarks/common/quiet_runs.py measures (its spread rule is stated there,
beside the C++ benchmarks' one): --runs runs (3), one more while the middle
runs spread above 5 %, up to --max-runs (9); a record still above 5 % then
is not written (the old record stays, and the mode ends with status 1). The
run with the median score of all runs is kept.

Records are made on a quiet machine only: the mode refuses to start, and
stops before every run, while the machine's one-minute load average is
above --max-load (checked before the first run; later runs' own load counts
in it) or any core of the machine, pinned or not, is busier than
--max-core-busy over --load-sample seconds (1). It waits up to --quiet-wait
seconds for quiet before it refuses; a refusal ends the mode with status 1
and writes no further record. Each run uses the test's own descriptor, so
the workload is the one the application runs. The kept
result group is stored with its provenance and the device's OpenCL name,
version and compute units (from clinfo, run under the same pinning).

A record is a JSON object:

    {"provenance": {"command": [...], "environment": {...}, "threads": 4,
                    "cores": [4, 5, 6, 7], "date": "...", "machine": "...",
                    "runner": "Release", "load_average": [...],
                    "core_load": {"4": 0.01, ...}, "seconds": 61.2,
                    "exit_status": 0, "runs": [{"score": ..., ...}, ...],
                    "kept_run": 1, "judged_runs": [0, 1, 2],
                    "spread": 0.012, "spread_rule": "..."},
     "device": {"name": "...", "version": "OpenCL 3.0 ...", "compute_units": 4},
     "result_group": <the kept run's result group as the runner printed it>}

"threads" is the POCL_MAX_PTHREAD_COUNT of the runs (1 on the basic
device), "cores" the cores they were pinned to; "load_average" (the
machine's 1, 5 and 15 minute load), "core_load" (each pinned core's busy
share just before the run: other work there lowers a score),
"machine_load" (every core's busy share then, pinned or not), "seconds"
(the run's wall-clock time) and "exit_status" are the kept run's, and
"runs" gives them with the score for every run. "judged_runs" are the
indices of the middle runs and "spread" their (highest - lowest) / median
(of the result whose scores spread most, for a group of several results),
as the benchmarks print it.

Rows of the database: one device per recorded device (name = the OpenCL name
with its compute units; api = "OpenCL" and the version number, one text per
device; image = "/devices/<file>.png"), one test row per result id of the
test list that has a result, and per device and result the best score only,
keyed by the trimmed base name, "on"/"off" and the trimmed result postfix.
Records that are no result group, results not OK, scores that are not finite
and above 0, result ids outside the test list, and devices whose name is
empty, holds a control character or gives a label (and so a picture name)
longer than the application reads (MAX_LABEL_BYTES) are skipped with a line
naming the file and the reason; record mode refuses such a device before it
runs anything. Every value is bound. The file is written in
rollback-journal mode (a read-only open needs no side files) and replaces
the old one only when complete. Python 3 standard library only.
"""

import argparse
import datetime
import json
import math
import os
import platform
import re
import sqlite3
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "benchmarks", "common"))
from plugin_pictures import png_bytes  # noqa: E402
import quiet_runs  # noqa: E402

DEFAULT_INPUTS = os.path.join(HERE, "compare_database")
DEFAULT_TESTS = os.path.join(HERE, "..", "..", "app_qt", "resources", "benchmark_tests.json")
DATABASE = os.path.join("compare", "top-results.sqlite")
PICTURE_FOLDER = os.path.join("image", "device")
PICTURE_SIZE = 124
# The application refuses a compare database whose device name or picture
# name is longer than its DatabaseManager::kMaxTextBytes; labels are kept
# within that many UTF-8 bytes, and picture names far below it.
MAX_LABEL_BYTES = 256
# A picture file's stem stays far below the file systems' 255 bytes.
MAX_PICTURE_STEM = 64
# The highest core number --cores takes (the kernel's CPU_SETSIZE - 1).
MAX_CORE = 1023

SCHEMA = """
CREATE TABLE device (
    _id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    image TEXT NOT NULL
);
CREATE TABLE test (
    _id INTEGER PRIMARY KEY,
    string_id TEXT NOT NULL,
    subresult_id TEXT NOT NULL UNIQUE
);
CREATE TABLE result (
    _id INTEGER PRIMARY KEY,
    test_id INTEGER NOT NULL REFERENCES test(_id),
    device_id INTEGER NOT NULL REFERENCES device(_id),
    score REAL NOT NULL,
    fps REAL,
    api TEXT NOT NULL,
    test_base TEXT NOT NULL,
    variant TEXT NOT NULL,
    sub_type TEXT NOT NULL,
    UNIQUE (test_id, device_id)
);
CREATE INDEX result_by_test ON result (test_base, variant, sub_type, score DESC);
CREATE INDEX result_by_device ON result (api, device_id);
"""


class RecordError(Exception):
    pass


def say(text):
    print("compare_database: " + text, file=sys.stderr, flush=True)


def trim_underscores(text):
    """At most one "_" goes at the front, then at most one at the end."""
    if text.startswith("_"):
        text = text[1:]
    if text.endswith("_"):
        text = text[:-1]
    return text


def result_keys(test_list):
    """Result id -> (test id, test base, variant, sub type) of a test list."""
    keys = {}
    for test in test_list.get("tests", []):
        name = test.get("test_name", "")
        if not isinstance(name, str) or not name:
            continue
        base = name.split("_", 1)[1] if "_" in name else name
        for variant_postfix in test.get("variant_postfixes") or [""]:
            test_id = name + variant_postfix
            variant = "off" if variant_postfix == "_off" else "on"
            for result in test.get("results") or []:
                postfix = result.get("result_postfix", "")
                keys[test_id + postfix] = (test_id, trim_underscores(base), variant, trim_underscores(postfix))
    return keys


def device_problem(device):
    """Why a device's name cannot be recorded, or None."""
    name = device.get("name")
    if not isinstance(name, str) or not name.strip():
        return "the device has no name"
    if any(ord(c) < 32 or ord(c) == 127 for c in name):
        return "the device name holds a control character"
    units = device.get("compute_units")
    if not isinstance(units, int) or isinstance(units, bool) or not 1 <= units <= 1 << 20:
        return "the device has no compute unit count from 1 to %d" % (1 << 20)
    label = device_label(device)
    if len(label.encode("utf-8")) > MAX_LABEL_BYTES:
        return "the device label is %d bytes long, above %d" % (len(label.encode("utf-8")), MAX_LABEL_BYTES)
    return None


def device_label(device):
    units = device["compute_units"]
    return "%s (%d compute unit%s)" % (device["name"].strip(), units, "" if units == 1 else "s")


def api_text(device):
    """"OpenCL <major.minor>" from the device's version text."""
    match = re.match(r"\s*OpenCL\s+(\d+\.\d+)", device["version"])
    if not match:
        raise RecordError("the device version %r names no OpenCL version" % device["version"])
    return "OpenCL " + match.group(1)


def picture_file(label, taken):
    stem = re.sub(r"[^a-z0-9]+", "-", label.lower())[:MAX_PICTURE_STEM].strip("-") or "device"
    name, counter = stem, 2
    while name in taken:
        name, counter = "%s-%d" % (stem, counter), counter + 1
    taken.add(name)
    return name + ".png"


def device_picture(label):
    """A chip drawn in a colour of the device's own: a square die with pins."""
    seed = zlib.crc32(label.encode("utf-8"))
    body = (40 + seed % 120, 60 + (seed >> 8) % 120, 40 + (seed >> 16) % 140)
    pin = (200, 190, 120)
    size = PICTURE_SIZE
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            die = 24 <= x < size - 24 and 24 <= y < size - 24
            core = 44 <= x < size - 44 and 44 <= y < size - 44
            pins = ((12 <= x < 24 or size - 24 <= x < size - 12) and 28 <= y < size - 28 and y % 10 < 5) or \
                   ((12 <= y < 24 or size - 24 <= y < size - 12) and 28 <= x < size - 28 and x % 10 < 5)
            if core:
                colour = tuple(min(255, c + 60) for c in body)
            elif die:
                colour = body
            elif pins:
                colour = pin
            else:
                colour = (255, 255, 255)
            row.extend(colour)
        rows.append(bytes(row))
    return png_bytes(size, size, 3, rows)


def read_record(path):
    """(device, results) of one record file; raises RecordError."""
    try:
        with open(path, "r", encoding="utf-8") as f:
            record = json.load(f)
    except (OSError, ValueError, RecursionError) as e:
        raise RecordError("not JSON: %s" % e)
    if not isinstance(record, dict):
        raise RecordError("not a record object")
    group = record.get("result_group")
    if not isinstance(group, dict) or not isinstance(group.get("results"), list):
        raise RecordError("not a result group")
    device = record.get("device")
    if not isinstance(device, dict) or not isinstance(device.get("name"), str) or not device["name"].strip() \
            or not isinstance(device.get("version"), str) \
            or not isinstance(device.get("compute_units"), int) or isinstance(device.get("compute_units"), bool) \
            or device["compute_units"] < 1:
        raise RecordError("no device name, version and compute units")
    problem = device_problem(device)
    if problem:
        raise RecordError(problem)
    if not isinstance(record.get("provenance"), dict):
        raise RecordError("no provenance")
    return device, group["results"]


def short(value):
    """A value's text for a message, cut to a few dozen characters."""
    try:
        text = value if isinstance(value, str) else repr(value)
    except ValueError:  # an integer too long to print
        text = "an integer of more than 4300 digits"
    return text if len(text) <= 40 else text[:37] + "..."


def is_ok(result):
    status = result.get("status")
    return status == "OK" or (isinstance(status, int) and not isinstance(status, bool) and status == 0)


def positive_number(value):
    """Whether value is a number (not a bool), finite as a float and above 0."""
    if not isinstance(value, (int, float)) or isinstance(value, bool):
        return False
    try:
        number = float(value)
    except OverflowError:
        return False
    return math.isfinite(number) and number > 0


def fps_of(result):
    gfx = result.get("gfx_result")
    fps = gfx.get("fps") if isinstance(gfx, dict) else None
    return float(fps) if positive_number(fps) else 0.0


def collect(inputs, keys):
    """Best rows: {(device label, result id): row} and the devices seen."""
    best = {}
    devices = {}
    for name in sorted(os.listdir(inputs)) if os.path.isdir(inputs) else []:
        path = os.path.join(inputs, name)
        if not name.endswith(".json") or not os.path.isfile(path):
            continue
        try:
            device, results = read_record(path)
            api = api_text(device)
        except RecordError as e:
            say("%s: skipped: %s" % (name, e))
            continue
        label = device_label(device)
        for index, result in enumerate(results):
            where = "%s: result %d" % (name, index)
            if not isinstance(result, dict):
                say("%s: skipped: not a result object" % where)
                continue
            result_id = result.get("result_id")
            if not is_ok(result):
                say("%s (%s): skipped: status %s" % (where, result_id, result.get("status")))
                continue
            score = result.get("score")
            if not positive_number(score):
                say("%s (%s): skipped: score %s is not finite and above 0" % (where, result_id, short(score)))
                continue
            if not isinstance(result_id, str) or result_id not in keys:
                say("%s: skipped: result id %r is not in the test list" % (where, result_id))
                continue
            known = devices.setdefault(label, api)
            if known != api:
                say("%s: skipped: %s already has the API %s, not %s" % (where, label, known, api))
                continue
            row = {"score": float(score), "fps": fps_of(result)}
            current = best.get((label, result_id))
            if current is None or row["score"] > current["score"]:
                best[(label, result_id)] = row
    return best, devices


def write_database(path, best, devices, keys, pictures):
    temporary = path + ".part"
    if os.path.exists(temporary):
        os.unlink(temporary)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    connection = sqlite3.connect(temporary)
    try:
        connection.execute("PRAGMA journal_mode = DELETE")
        connection.executescript(SCHEMA)
        with connection:
            device_ids = {}
            for label in sorted(devices):
                cursor = connection.execute("INSERT INTO device (name, image) VALUES (?, ?)",
                                            (label, "/devices/" + pictures[label]))
                device_ids[label] = cursor.lastrowid
            test_ids = {}
            for result_id in sorted({result_id for _, result_id in best}):
                cursor = connection.execute("INSERT INTO test (string_id, subresult_id) VALUES (?, ?)",
                                            (keys[result_id][0], result_id))
                test_ids[result_id] = cursor.lastrowid
            for (label, result_id), row in sorted(best.items()):
                _, base, variant, sub_type = keys[result_id]
                connection.execute(
                    "INSERT INTO result (test_id, device_id, score, fps, api, test_base, variant, sub_type)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    (test_ids[result_id], device_ids[label], row["score"], row["fps"], devices[label], base,
                     variant, sub_type))
    finally:
        connection.close()
    os.replace(temporary, path)


def build(args):
    with open(args.tests, "r", encoding="utf-8") as f:
        keys = result_keys(json.load(f))
    best, devices = collect(args.inputs, keys)
    taken = set()
    pictures = {label: picture_file(label, taken) for label in sorted(devices)}
    for label, file_name in pictures.items():
        target = os.path.join(args.output, PICTURE_FOLDER, file_name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(device_picture(label))
    write_database(os.path.join(args.output, DATABASE), best, devices, keys, pictures)
    say("%d devices, %d results" % (len(devices), len(best)))
    return 0


# --- Record mode -------------------------------------------------------------


def clinfo_device(environment, cores):
    """The one device that PoCL offers under environment on cores, from clinfo."""
    try:
        text = subprocess.run(["clinfo"], env=environment, check=True, capture_output=True, text=True,
                              timeout=120, preexec_fn=lambda: os.sched_setaffinity(0, cores)).stdout
    except (OSError, subprocess.SubprocessError) as e:
        raise RecordError("clinfo failed: %s" % e)
    name = re.search(r"^\s*Device Name\s+(.+?)\s*$", text, re.M)
    version = re.search(r"^\s*Device Version\s+(.+?)\s*$", text, re.M)
    units = re.search(r"^\s*Max compute units\s+(\d+)\s*$", text, re.M)
    if not (name and version and units):
        raise RecordError("clinfo shows no device under %s" % environment.get("POCL_DEVICES"))
    device = {"name": name.group(1), "version": version.group(1), "compute_units": int(units.group(1))}
    problem = device_problem(device)
    if problem:
        raise RecordError("clinfo's device cannot be recorded: %s" % problem)
    return device


def scores_of(group):
    """"<result id> <status> <score>" of each result of a printed group, for the log."""
    results = group.get("results") if isinstance(group.get("results"), list) else []
    return ", ".join("%s %s %s" % (r.get("result_id"), r.get("status"), r.get("score"))
                     for r in results if isinstance(r, dict)) or "no results"


def find_runner(build_dir):
    for name in ("testrunner", "testrunner_d"):
        path = os.path.join(build_dir, "bin", name)
        if os.access(path, os.X_OK):
            return path
    raise RecordError("no testrunner in %s/bin" % build_dir)


def find_plugin(build_dir, test_name):
    for folder, _, files in os.walk(os.path.join(build_dir, "plugins")):
        for candidate in (test_name + ".so", test_name + "_d.so"):
            if candidate in files:
                return os.path.join(folder, candidate)
    return None


def core_list(text):
    """The cores of a list such as "0,2-3", ascending without duplicates."""
    cores = set()
    for item in text.split(","):
        match = re.fullmatch(r"\s*(\d+)\s*(?:-\s*(\d+)\s*)?", item)
        if not match:
            raise ValueError("--cores: %r is no core or range of cores" % item)
        first = int(match.group(1))
        last = int(match.group(2)) if match.group(2) is not None else first
        if last < first or last > MAX_CORE:
            raise ValueError("--cores: the range %r runs backwards or past core %d" % (item.strip(), MAX_CORE))
        cores.update(range(first, last + 1))
    return sorted(cores)


def thread_counts(text, cores):
    """POCL_MAX_PTHREAD_COUNT values of --threads; "all" is every core of the core list."""
    counts = []
    for item in (part.strip() for part in text.split(",")):
        if not item:
            continue
        count = len(cores) if item == "all" else int(item)
        if count < 1:
            raise ValueError("a thread count below 1: %s" % item)
        if count > len(cores):
            raise ValueError("%d threads need %d cores, --cores gives %d" % (count, count, len(cores)))
        if count not in counts:
            counts.append(count)
    return counts


def group_scores(group):
    """The scores of a printed result group, in order; raises RecordError unless all are OK and above 0."""
    results = group.get("results")
    if not isinstance(results, list) or not results:
        raise RecordError("no results")
    scores = []
    for result in results:
        if not isinstance(result, dict):
            raise RecordError("result ?: status ?, score None")
        score = result.get("score")
        if not is_ok(result) or not positive_number(score):
            raise RecordError("result %s: status %s, score %s" % (
                short(result.get("result_id")), short(result.get("status")), short(score)))
        scores.append(float(score))
    return scores


def run_once(command, environment, cores, write_path, timeout):
    """(result group, seconds, exit status) of one runner run pinned to cores."""
    started = time.monotonic()
    # In the write path, so that files a test leaves in its working folder
    # stay out of the checkout.
    run = subprocess.run(command, env=environment, cwd=write_path, capture_output=True, text=True,
                         timeout=timeout, preexec_fn=lambda: os.sched_setaffinity(0, cores))
    seconds = round(time.monotonic() - started, 1)
    try:
        group = json.loads(run.stdout.strip().splitlines()[-1]) if run.stdout.strip() else None
    except ValueError:
        group = None
    if not isinstance(group, dict):
        raise RecordError("the runner printed no result group (exit %d)" % run.returncode)
    return group, seconds, run.returncode


def run_setup(args, runner, plugin, test_name, kind, threads):
    """(cores, environment, changed variables, write path, command) of a run on a device configuration."""
    cores = args.cores[:1 if threads is None else threads]
    environment = dict(os.environ, POCL_DEVICES=kind)
    changed = {"POCL_DEVICES": kind}
    if threads is not None:
        environment["POCL_MAX_PTHREAD_COUNT"] = changed["POCL_MAX_PTHREAD_COUNT"] = str(threads)
    else:
        environment.pop("POCL_MAX_PTHREAD_COUNT", None)
    write_path = os.path.join(args.build, "compare-record", test_name)
    os.makedirs(write_path, exist_ok=True)
    command = [runner, "--write-path", write_path, "--config-index", "0"] + args.testrunner_arg + [plugin]
    return cores, environment, changed, write_path, command


def record_one(args, runner, plugin, test_name, kind, threads, machine, configuration):
    """Runs one record --runs times and writes it; raises RecordError when it is not written."""
    cores, environment, changed, write_path, command = run_setup(args, runner, plugin, test_name, kind, threads)
    device = clinfo_device(environment, cores)
    where = "%s on %s, cores %s" % (test_name, device_label(device), ",".join(map(str, cores)))
    date = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    if args.warmup:
        # The first run on a new thread count pays for work that later runs
        # do not (PoCL building the kernels its cache lacks for this device,
        # the data files read from disk); counted, it would spread the runs.
        say("warming up %s (not counted)" % where)
        try:
            group, seconds, _ = run_once(command, environment, cores, write_path, args.timeout)
            say("%s, warm-up: %s in %.1f s" % (where, scores_of(group), seconds))
        except RecordError as e:
            say("%s, warm-up: %s" % (where, e))

    def quiet():
        everything = quiet_runs.wait_for_quiet(args.probe, args.quiet, False, say)
        return {"load_average": args.probe.load_average(),
                "core_load": {str(core): everything.get(str(core), 0.0) for core in cores},
                "machine_load": everything}

    def one_run(index, total, load):
        say("recording %s, run %d of %d; core load %s" % (where, index + 1, total, load["core_load"]))
        try:
            group, seconds, status = run_once(command, environment, cores, write_path, args.timeout)
            scores = group_scores(group)
        except RecordError as e:
            raise RecordError("%s, run %d: %s" % (where, index + 1, e))
        say("%s, run %d: %s in %.1f s" % (where, index + 1, scores_of(group), seconds))
        return scores, (group, seconds, status)

    try:
        measured = quiet_runs.measure_runs(one_run, quiet, args.runs, args.max_runs, say, where)
    except quiet_runs.ScoreCountError:
        raise RecordError("%s: the runs printed different numbers of results" % where)
    spread, kept = measured.spread, measured.kept
    if spread > quiet_runs.MAX_SPREAD:
        raise RecordError("%s: the middle runs of %d spread %.1f %% (scores %s), above %.0f %%: not recorded" % (
            where, len(measured.scores), 100 * spread, ", ".join("%g" % s[0] for s in measured.scores),
            100 * quiet_runs.MAX_SPREAD))
    runs = [dict(load, score=scores[0], seconds=seconds, exit_status=status)
            for load, scores, (_, seconds, status) in zip(measured.loads, measured.scores, measured.outputs)]
    relative = [os.path.relpath(c, args.build) if os.path.isabs(c) else c for c in command]
    entry = {
        "provenance": {"command": relative, "environment": changed,
                       "threads": 1 if threads is None else threads, "cores": cores, "date": date,
                       "machine": machine, "runner": configuration,
                       "load_average": runs[kept]["load_average"], "core_load": runs[kept]["core_load"],
                       "machine_load": runs[kept]["machine_load"],
                       "seconds": runs[kept]["seconds"], "exit_status": runs[kept]["exit_status"],
                       "runs": runs, "kept_run": kept, "judged_runs": measured.judged,
                       "spread": round(spread, 4), "spread_rule": quiet_runs.SPREAD_RULE},
        "device": device,
        "result_group": measured.outputs[kept][0],
    }
    suffix = kind if threads is None else "%s%d" % (kind, threads)
    path = os.path.join(args.inputs, "%s-%s.json" % (test_name, suffix))
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(entry, indent=1, ensure_ascii=False) + "\n")
    say("%s: kept run %d, score %g, spread %.1f %%: %s" % (where, kept + 1, measured.scores[kept][0], 100 * spread,
                                                             path))


def record(args):
    runner = find_runner(args.build)
    with open(args.tests, "r", encoding="utf-8") as f:
        tests = [t.get("test_name", "") for t in json.load(f).get("tests", [])]
    unknown = [name for name in args.only if name not in tests]
    if unknown:
        raise RecordError("not in the test list: %s" % ", ".join(unknown))
    if args.only:
        tests = [name for name in tests if name in args.only]
    devices = ([("basic", None)] if args.basic else []) + [("pthread", n) for n in args.threads]
    os.makedirs(args.inputs, exist_ok=True)
    machine = "%s %s, %s" % (platform.node(), platform.machine(), platform.platform())
    configuration = "Debug" if os.path.basename(runner).endswith("_d") else "Release"
    quiet_runs.wait_for_quiet(args.probe, args.quiet, True, say)
    failures = 0
    for test_name in tests:
        plugin = find_plugin(args.build, test_name)
        if not plugin:
            say("%s: no plug-in in %s/plugins, not recorded" % (test_name, args.build))
            continue
        for kind, threads in devices:
            try:
                record_one(args, runner, plugin, test_name, kind, threads, machine, configuration)
            except quiet_runs.QuietError:
                raise
            except (RecordError, subprocess.SubprocessError, OSError) as e:
                say("error: %s" % e)
                failures += 1
    return 1 if failures else 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", help="build mode: the folder that receives compare/ and image/")
    parser.add_argument("--source", help="the data folder (accepted for the data-folder build)")
    parser.add_argument("--inputs", default=DEFAULT_INPUTS, help="the folder of records")
    parser.add_argument("--tests", default=DEFAULT_TESTS, help="the test list")
    parser.add_argument("--record", action="store_true", help="run the tests and write records")
    parser.add_argument("--build", help="record mode: the build folder (bin/, plugins/)")
    parser.add_argument("--cores", help="record mode: the cores to pin to, e.g. 4-7 (default: those allowed now)")
    parser.add_argument("--threads", default="1,2,4,all",
                        help="record mode: POCL_MAX_PTHREAD_COUNT values, each on as many cores; all: every core")
    parser.add_argument("--runs", type=int, default=3, help="record mode: runs per record (the median is kept)")
    parser.add_argument("--max-runs", type=int, default=9,
                        help="record mode: runs a record may grow to while its middle runs spread above 5 %%")
    parser.add_argument("--max-load", type=float, default=1.0,
                        help="record mode: the highest one-minute load average at which recording starts")
    parser.add_argument("--max-core-busy", type=float, default=0.1,
                        help="record mode: the highest busy share of any core before a run")
    parser.add_argument("--quiet-wait", type=float, default=120.0,
                        help="record mode: seconds to wait for a quiet machine before refusing")
    parser.add_argument("--loadavg", default="/proc/loadavg", help=argparse.SUPPRESS)
    parser.add_argument("--no-warmup", dest="warmup", action="store_false",
                        help="record mode: no uncounted run before each record's runs")
    parser.add_argument("--load-sample", type=float, default=1.0,
                        help="record mode: seconds over which each core's load is sampled before a run")
    parser.add_argument("--basic", action="store_true", help="record mode: also on PoCL's basic device")
    parser.add_argument("--only", action="append", default=[], help="record mode: this test only (repeatable)")
    parser.add_argument("--timeout", type=int, default=1800, help="record mode: seconds per run")
    parser.add_argument("--testrunner-arg", action="append", default=[], help="record mode: a runner option")
    args = parser.parse_args(argv)
    try:
        if args.record:
            if not args.build:
                parser.error("--record needs --build")
            args.build = os.path.abspath(args.build)
            args.cores = core_list(args.cores) if args.cores else sorted(os.sched_getaffinity(0))
            args.threads = thread_counts(args.threads, args.cores)
            if args.runs < 1:
                parser.error("--runs must be at least 1")
            if args.max_runs < args.runs:
                parser.error("--max-runs must be at least --runs")
            args.probe = quiet_runs.Machine(loadavg=args.loadavg)
            args.quiet = quiet_runs.QuietRule(args.max_load, args.max_core_busy, args.load_sample, args.quiet_wait)
            return record(args)
        if not args.output:
            parser.error("--output is required")
        return build(args)
    except (RecordError, quiet_runs.QuietError, OSError, ValueError, ArithmeticError, sqlite3.Error) as e:
        say("error: %s" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
