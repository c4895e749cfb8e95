#!/usr/bin/python3
"""Renders one frame of a test through the development runner.

    test_frame.py --runner TESTRUNNER --plugin PLUGIN --output PNG
                  --work DIR [--frame N] [--set KEY=VALUE]...

runs the built runner on the built plug-in (with the build's data folder,
the runner's default) with frame dumps on: the test writes every frame it
shows as "<test id>_<NNNN>.png" into its write path, DIR/frames (emptied
first). The dumped frame N (0, the first, by default) is copied to PNG.
Each --set is one more raw_config option of the run (for example the
frame count). The runner's result goes to DIR/result.json and its log to
DIR/runner.log; a run that fails or dumps too few frames ends with status 1
and the log's last lines. Python 3 standard library only.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--runner", "--plugin", "--output", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--frame", type=int, default=0)
    parser.add_argument("--set", action="append", default=[])
    args = parser.parse_args(argv)
    # The runner works in DIR: the paths given are taken from here.
    for name in ("runner", "plugin", "output", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    frames = os.path.join(args.work, "frames")
    shutil.rmtree(frames, ignore_errors=True)
    os.makedirs(frames)
    command = [args.runner, "--write-path", frames, "--log-level", "4", "--set", "dump=true"]
    for setting in args.set:
        command += ["--set", setting]
    command.append(args.plugin)
    log_path = os.path.join(args.work, "runner.log")
    started = time.monotonic()
    with open(os.path.join(args.work, "result.json"), "w", encoding="utf-8") as result, \
            open(log_path, "w", encoding="utf-8") as log:
        status = subprocess.run(command, stdout=result, stderr=log, cwd=args.work).returncode
    seconds = time.monotonic() - started
    dumped = sorted(name for name in os.listdir(frames) if name.endswith(".png"))
    if status != 0 or len(dumped) <= args.frame:
        with open(log_path, "r", encoding="utf-8", errors="replace") as log:
            tail = log.read().splitlines()[-20:]
        print("test_frame.py: %s ended with status %d and dumped %d frames, frame %d needed; %s:\n%s" % (
            os.path.basename(args.plugin), status, len(dumped), args.frame, log_path, "\n".join(tail)),
            file=sys.stderr)
        return 1
    temporary = args.output + ".part"
    shutil.copyfile(os.path.join(frames, dumped[args.frame]), temporary)
    os.replace(temporary, args.output)
    print("test_frame.py: %s, frame %d of %d, rendered in %.1f s" % (
        os.path.basename(args.plugin), args.frame, len(dumped), seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
