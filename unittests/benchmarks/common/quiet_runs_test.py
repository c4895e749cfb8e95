"""quiet_runs.measure_runs with its quiet-machine check on a scripted machine.

The machine stands in for /proc and the clock (a real machine cannot be
made busy between two runs on cue): each sample of the cores' load takes
the next state of a script, and time moves only when the check sleeps.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "benchmarks",
                                "common"))
import quiet_runs  # noqa: E402


class ScriptedMachine(quiet_runs.Machine):
    """Core 0 is busy for as many samples as the script's next entry says, after the run that set it."""

    def __init__(self, events):
        super().__init__()
        self.events = events
        self.busy_samples = 0
        self.now = 0.0

    def clock(self):
        return self.now

    def sleep(self, seconds):
        self.events.append("wait")
        self.now += seconds

    def core_load(self, seconds):
        self.now += seconds
        busy = self.busy_samples > 0
        self.busy_samples -= 1 if busy else 0
        self.events.append("busy sample" if busy else "quiet sample")
        return {"0": 0.9 if busy else 0.0, "1": 0.0}

    def load_average(self):
        return [0.0, 0.0, 0.0]


class MeasureRuns(unittest.TestCase):
    def measure(self, busy_after_first_run, wait):
        """The events of three runs whose first leaves the machine busy for that many samples."""
        events = []
        machine = ScriptedMachine(events)
        rule = quiet_runs.QuietRule(max_load=1.0, max_core_busy=0.1, sample=1.0, wait=wait)

        def run(index, total, load):
            events.append("run %d (core 0 at %.1f)" % (index + 1, load["0"]))
            if index == 0:
                machine.busy_samples = busy_after_first_run
            return [10.0], None

        def quiet():
            return quiet_runs.wait_for_quiet(machine, rule, False, lambda text: None)

        try:
            measured = quiet_runs.measure_runs(run, quiet, 3, 3, lambda text: None, "case")
            events.append("kept run %d" % (measured.kept + 1))
        except quiet_runs.QuietError as e:
            events.append(str(e))
        return events

    def test_the_machine_is_checked_before_every_run(self):
        cases = [
            ("quiet throughout", 0, 60,
             ["quiet sample", "run 1 (core 0 at 0.0)", "quiet sample", "run 2 (core 0 at 0.0)",
              "quiet sample", "run 3 (core 0 at 0.0)", "kept run 2"]),
            ("busy after the first run: the second waits", 2, 60,
             ["quiet sample", "run 1 (core 0 at 0.0)", "busy sample", "wait", "busy sample", "wait",
              "quiet sample", "run 2 (core 0 at 0.0)", "quiet sample", "run 3 (core 0 at 0.0)", "kept run 2"]),
            ("busy past the wait: no second run", 100, 4,
             ["quiet sample", "run 1 (core 0 at 0.0)", "busy sample", "wait", "busy sample",
              "the machine is not quiet: busier than 10 %: core 0 90 %"]),
        ]
        for name, busy, wait, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.measure(busy, wait), expected)


if __name__ == "__main__":
    unittest.main()
