"""Repeated runs on a quiet machine, judged by their spread.

The measuring of the compare records (data/generators/compare_database.py
--record): before every run the machine must be quiet, and runs are added
while the runs spread too much. The C++ benchmarks beside this file
(bench_conditions.h) measure under the same words with a rule of their own;
both rules are stated here, next to each other:

- The benchmarks' spread (bench::spreadOf, bench::describe): (highest -
  lowest) / median over every run, printed beside the median as "12.34
  (11.90-12.80, 7.1 %, 3 runs)". It describes the figures; no run is added
  or dropped for it.
- The records' spread (judged_spread here): the runs' scores sorted, a
  quarter of the runs (rounded down) left out at each end, then (highest -
  lowest) / median of the middle runs left; with three runs that is all of
  them. It decides: while it is above MAX_SPREAD one more run is added, up
  to a cap, and a record still above it is not written. For a group of
  several results the result whose middle runs spread most decides. The run
  with the median score of all runs is kept.

Quiet means: no core of the machine, pinned or not, busier than a share
over a short sample, and (where asked: before the first run only, as later
runs' own load counts in it) a one-minute load average not above a bound.
The check waits for quiet up to a limit and then refuses (QuietError).

The machine is read through a Machine (/proc/stat, /proc/loadavg, the
monotonic clock and sleep), which tests replace. Python 3 standard library
only.
"""

import collections
import time

# Runs whose middle runs spread more than this get one more run; a record
# still above it is not written.
MAX_SPREAD = 0.05
SPREAD_RULE = ("(highest - lowest) / median of the middle runs' scores (a quarter of the runs, rounded down, "
               "left out at each end); runs are added up to the cap while it is above 0.05, and a record "
               "still above 0.05 is not written")


class QuietError(Exception):
    """The machine did not become quiet: no run can be measured now."""


class ScoreCountError(Exception):
    """The runs of one measurement gave different numbers of scores."""


QuietRule = collections.namedtuple("QuietRule", "max_load max_core_busy sample wait")
QuietRule.__doc__ = """The bounds of a quiet machine: the highest one-minute load average (max_load), the highest
busy share of any core (max_core_busy) over sample seconds, and the seconds to wait for quiet (wait)."""


class Machine:
    """The machine as the quiet check reads it."""

    def __init__(self, stat="/proc/stat", loadavg="/proc/loadavg"):
        self.stat = stat
        self.loadavg = loadavg

    def clock(self):
        return time.monotonic()

    def sleep(self, seconds):
        time.sleep(seconds)

    def core_times(self):
        """{core: (busy, total)} jiffies of every core from the stat file."""
        times = {}
        with open(self.stat, "r", encoding="ascii") as f:
            for line in f:
                fields = line.split()
                if not fields or not fields[0].startswith("cpu") or fields[0] == "cpu":
                    continue
                values = [int(v) for v in fields[1:9]]
                # user nice system idle iowait irq softirq steal: idle and
                # iowait are not busy.
                times[int(fields[0][3:])] = (sum(values) - values[3] - values[4], sum(values))
        return times

    def core_load(self, seconds):
        """{"<core>": busy share} of every core over the next seconds."""
        before = self.core_times()
        self.sleep(seconds)
        return busy_shares(before, self.core_times())

    def load_average(self):
        """The 1, 5 and 15 minute load averages."""
        with open(self.loadavg, "r", encoding="ascii") as f:
            return [round(float(v), 2) for v in f.read().split()[:3]]


def busy_shares(before, after):
    """{"<core>": busy share} between two core_times readings."""
    load = {}
    for core in sorted(after):
        if core not in before:
            continue
        busy = after[core][0] - before[core][0]
        total = after[core][1] - before[core][1]
        load[str(core)] = round(busy / total, 3) if total > 0 else 0.0
    return load


def quiet_problems(average, load, rule):
    """Why the machine is not quiet (empty when it is): a load average or busy cores."""
    problems = []
    if average is not None and average[0] > rule.max_load:
        problems.append("the one-minute load average is %.2f, above %.2f" % (average[0], rule.max_load))
    busy = ["core %s %.0f %%" % (core, 100 * share) for core, share in load.items() if share > rule.max_core_busy]
    if busy:
        problems.append("busier than %.0f %%: %s" % (100 * rule.max_core_busy, ", ".join(busy)))
    return problems


def wait_for_quiet(machine, rule, check_average, say):
    """Every core's busy share once the machine is quiet; raises QuietError after rule.wait seconds."""
    deadline = machine.clock() + rule.wait
    while True:
        average = machine.load_average() if check_average else None
        load = machine.core_load(rule.sample)
        problems = quiet_problems(average, load, rule)
        if not problems:
            return load
        if machine.clock() >= deadline:
            raise QuietError("the machine is not quiet: %s" % "; ".join(problems))
        say("waiting for a quiet machine: %s" % "; ".join(problems))
        machine.sleep(min(5.0, max(0.0, deadline - machine.clock())))


def spread_of(values):
    """(highest - lowest) / median; 0 for a median of 0."""
    ordered = sorted(values)
    middle = ordered[len(ordered) // 2]
    return (ordered[-1] - ordered[0]) / middle if middle else 0.0


def middle_runs(values):
    """Indices of the middle runs: by score, a quarter (rounded down) left out at each end."""
    order = sorted(range(len(values)), key=lambda i: values[i])
    cut = len(values) // 4
    return sorted(order[cut:len(values) - cut])


def median_run(values):
    """Index of the run with the median score (the higher middle one of an even count)."""
    return sorted(range(len(values)), key=lambda i: values[i])[len(values) // 2]


def judged_spread(scores):
    """(middle runs, spread) of runs' scores: the middle runs of the result whose middle runs spread most."""
    worst = None
    for result in range(len(scores[0])):
        values = [s[result] for s in scores]
        judged = middle_runs(values)
        spread = spread_of([values[i] for i in judged])
        if worst is None or spread > worst[1]:
            worst = (judged, spread)
    return worst


Measurement = collections.namedtuple("Measurement", "loads scores outputs judged spread kept")
Measurement.__doc__ = """The runs of one measurement: per run the load that quiet() gave just before it, its scores
and what run() gave besides them; the judged middle runs and their spread; the index of the kept run. The
measurement is settled when spread <= MAX_SPREAD."""


def measure_runs(run, quiet, runs, max_runs, say, what):
    """Runs run(index, total, load) -> (scores, output) at least runs times, one more while the middle runs
    spread above MAX_SPREAD (said, naming what), up to max_runs; before every run quiet() waits for a quiet
    machine and gives its load (or raises QuietError). Every run gives the same number of scores (else
    ScoreCountError)."""
    loads, scores, outputs = [], [], []
    while True:
        index = len(scores)
        load = quiet()
        run_scores, output = run(index, max(runs, index + 1), load)
        if scores and len(run_scores) != len(scores[0]):
            raise ScoreCountError("the runs gave different numbers of scores")
        loads.append(load)
        scores.append(list(run_scores))
        outputs.append(output)
        if len(scores) < runs:
            continue
        judged, spread = judged_spread(scores)
        if spread <= MAX_SPREAD or len(scores) >= max_runs:
            return Measurement(loads, scores, outputs, judged, spread, median_run([s[0] for s in scores]))
        say("%s: the middle runs spread %.1f %%, above %.0f %%: one more run" % (what, 100 * spread,
                                                                               100 * MAX_SPREAD))
