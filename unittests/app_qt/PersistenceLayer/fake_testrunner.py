#!/usr/bin/python3
"""Stands in for bin/testrunner in the compare generator's record-mode tests.

The real runner takes a minute per test and its scores vary with the
machine; this one answers at once with the scores the test scripted.
Called as the generator calls the runner (options, then the plug-in's
path), it prints a result group for the plug-in's test whose score is the
next line of "scores" beside this file, and appends what it was run
with (POCL_DEVICES, POCL_MAX_PTHREAD_COUNT, the cores it may run on and the
plug-in) as one JSON line to "calls" beside this file.
"""

import json
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
calls_path = os.path.join(here, "calls")
with open(calls_path, "a+", encoding="utf-8") as calls:
    calls.seek(0)
    done = len(calls.readlines())
    test = os.path.basename(sys.argv[-1]).split(".")[0]
    calls.write(json.dumps({"devices": os.environ.get("POCL_DEVICES"),
                            "threads": os.environ.get("POCL_MAX_PTHREAD_COUNT"),
                            "cores": sorted(os.sched_getaffinity(0)), "test": test}) + "\n")
with open(os.path.join(here, "scores"), "r", encoding="utf-8") as f:
    text = f.read().split()[done]
# A line of digits is printed as the integer it is, however long.
score = int(text) if text.isdigit() else float(text)
print("runner log line on standard output")
print(json.dumps({"configuration": "", "results": [
    {"test_id": test, "result_id": test, "status": "OK", "score": score, "unit": "u"}]}))
