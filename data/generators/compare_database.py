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
                        [--tests FILE] [--threads 1,2,4,all] [--basic]
                        [--only TEST]... [--testrunner-arg ARG]...

runs <build>/bin/testrunner (or testrunner_d) on every test of the test list
whose plug-in lies in <build>/plugins (or on the --only tests), one run at a
time, on PoCL's pthread device for each POCL_MAX_PTHREAD_COUNT of --threads
("all" is every processor this process may run on), and with --basic also
on PoCL's basic device. Each run uses the test's own descriptor, so the
workload is the one the application runs. Each printed result group is kept
with its provenance and the device's OpenCL name, version and compute units
(from clinfo).

A record is a JSON object:

    {"provenance": {"command": [...], "environment": {...}, "threads": 4,
                    "date": "...", "machine": "...", "runner": "Release",
                    "load_average": [...], "seconds": 61.2, "exit_status": 0},
     "device": {"name": "...", "version": "OpenCL 3.0 ...", "compute_units": 4},
     "result_group": <the result group as the runner printed it>}

"threads" is the POCL_MAX_PTHREAD_COUNT of the run (1 on the basic device),
"load_average" the machine's 1, 5 and 15 minute load before the run (other
work on the machine lowers a score), "seconds" the run's wall-clock time.

Rows of the database: one device per recorded device (name = the OpenCL name
with its compute units; api = "OpenCL" and the version number, one text per
device; image = "/devices/<file>.png"), one test row per result id of the
test list that has a result, and per device and result the best score only,
keyed by the trimmed base name, "on"/"off" and the trimmed result postfix.
Records that are no result group, results not OK, scores that are not finite
and above 0, and result ids outside the test list are skipped with a line
naming the file and the reason. Every value is bound. The file is written in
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
import shutil
import sqlite3
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plugin_pictures import png_bytes  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_INPUTS = os.path.join(HERE, "compare_database")
DEFAULT_TESTS = os.path.join(HERE, "..", "..", "app_qt", "resources", "benchmark_tests.json")
DATABASE = os.path.join("compare", "top-results.sqlite")
PICTURE_FOLDER = os.path.join("image", "device")
PICTURE_SIZE = 124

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


def device_label(device):
    units = device["compute_units"]
    return "%s (%d compute unit%s)" % (device["name"], units, "" if units == 1 else "s")


def api_text(device):
    """"OpenCL <major.minor>" from the device's version text."""
    match = re.match(r"\s*OpenCL\s+(\d+\.\d+)", device["version"])
    if not match:
        raise RecordError("the device version %r names no OpenCL version" % device["version"])
    return "OpenCL " + match.group(1)


def picture_file(label, taken):
    stem = re.sub(r"[^a-z0-9]+", "-", label.lower()).strip("-") or "device"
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
    except (OSError, ValueError) as e:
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
    if not isinstance(record.get("provenance"), dict):
        raise RecordError("no provenance")
    return device, group["results"]


def is_ok(result):
    status = result.get("status")
    return status == "OK" or (isinstance(status, int) and not isinstance(status, bool) and status == 0)


def fps_of(result):
    gfx = result.get("gfx_result")
    fps = gfx.get("fps") if isinstance(gfx, dict) else None
    if isinstance(fps, (int, float)) and not isinstance(fps, bool) and math.isfinite(fps) and fps > 0:
        return float(fps)
    return 0.0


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
            if not isinstance(score, (int, float)) or isinstance(score, bool) or not math.isfinite(score) \
                    or score <= 0:
                say("%s (%s): skipped: score %r is not finite and above 0" % (where, result_id, score))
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


def clinfo_device(environment):
    """The one device that PoCL offers under environment, from clinfo."""
    try:
        text = subprocess.run(["clinfo"], env=environment, check=True, capture_output=True, text=True,
                              timeout=120).stdout
    except (OSError, subprocess.SubprocessError) as e:
        raise RecordError("clinfo failed: %s" % e)
    name = re.search(r"^\s*Device Name\s+(.+?)\s*$", text, re.M)
    version = re.search(r"^\s*Device Version\s+(.+?)\s*$", text, re.M)
    units = re.search(r"^\s*Max compute units\s+(\d+)\s*$", text, re.M)
    if not (name and version and units):
        raise RecordError("clinfo shows no device under %s" % environment.get("POCL_DEVICES"))
    return {"name": name.group(1), "version": version.group(1), "compute_units": int(units.group(1))}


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


def thread_counts(text):
    """POCL_MAX_PTHREAD_COUNT values of --threads; "all" is every usable processor."""
    counts = []
    for item in (part.strip() for part in text.split(",")):
        if not item:
            continue
        count = len(os.sched_getaffinity(0)) if item == "all" else int(item)
        if count < 1:
            raise ValueError("a thread count below 1: %s" % item)
        if count not in counts:
            counts.append(count)
    return counts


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
    failures = 0
    for test_name in tests:
        plugin = find_plugin(args.build, test_name)
        if not plugin:
            say("%s: no plug-in in %s/plugins, not recorded" % (test_name, args.build))
            continue
        for kind, threads in devices:
            environment = dict(os.environ, POCL_DEVICES=kind)
            changed = {"POCL_DEVICES": kind}
            if threads is not None:
                environment["POCL_MAX_PTHREAD_COUNT"] = changed["POCL_MAX_PTHREAD_COUNT"] = str(threads)
            else:
                environment.pop("POCL_MAX_PTHREAD_COUNT", None)
            device = clinfo_device(environment)
            write_path = os.path.join(args.build, "compare-record", test_name)
            os.makedirs(write_path, exist_ok=True)
            command = [runner, "--write-path", write_path, "--config-index", "0"] + args.testrunner_arg + \
                [plugin]
            date = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
            load = [round(value, 2) for value in os.getloadavg()]
            say("recording %s on %s" % (test_name, device_label(device)))
            started = time.monotonic()
            # In the write path, so that files a test leaves in its working
            # folder stay out of the checkout.
            run = subprocess.run(command, env=environment, cwd=write_path, capture_output=True, text=True,
                                 timeout=args.timeout)
            seconds = round(time.monotonic() - started, 1)
            try:
                group = json.loads(run.stdout.strip().splitlines()[-1]) if run.stdout.strip() else None
            except ValueError:
                group = None
            if not isinstance(group, dict):
                say("%s on %s: the runner printed no result group (exit %d)" % (
                    test_name, device_label(device), run.returncode))
                failures += 1
                continue
            say("%s on %s: %s in %.1f s" % (test_name, device_label(device), scores_of(group), seconds))
            relative = [os.path.relpath(c, args.build) if os.path.isabs(c) else c for c in command]
            entry = {
                "provenance": {"command": relative, "environment": changed,
                               "threads": 1 if threads is None else threads, "date": date,
                               "machine": machine, "runner": configuration, "load_average": load,
                               "seconds": seconds, "exit_status": run.returncode},
                "device": device,
                "result_group": group,
            }
            suffix = kind if threads is None else "%s%d" % (kind, threads)
            path = os.path.join(args.inputs, "%s-%s.json" % (test_name, suffix))
            with open(path, "w", encoding="utf-8") as f:
                f.write(json.dumps(entry, indent=1, ensure_ascii=False) + "\n")
    return 1 if failures else 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", help="build mode: the folder that receives compare/ and image/")
    parser.add_argument("--source", help="the data folder (accepted for the data-folder build)")
    parser.add_argument("--inputs", default=DEFAULT_INPUTS, help="the folder of records")
    parser.add_argument("--tests", default=DEFAULT_TESTS, help="the test list")
    parser.add_argument("--record", action="store_true", help="run the tests and write records")
    parser.add_argument("--build", help="record mode: the build folder (bin/, plugins/)")
    parser.add_argument("--threads", default="1,2,4,all",
                        help="record mode: POCL_MAX_PTHREAD_COUNT values; all: every usable processor")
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
            args.threads = thread_counts(args.threads)
            return record(args)
        if not args.output:
            parser.error("--output is required")
        return build(args)
    except (RecordError, OSError, ValueError, sqlite3.Error) as e:
        say("error: %s" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
