"""What the OpenCV comparison scripts share.

OpenCV's thread count set to the benchmark's (its cores are the ones the
benchmark pinned itself to, which the script inherits), the line that
says so, and repeated measurements summed up as their median and spread,
as the benchmarks sum up their own.
"""
import os
import statistics


def use_threads(cv2, threads):
    """Sets OpenCV's thread count; the line that gives it with the cores."""
    cv2.setNumThreads(threads)
    cores = ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
    return "OpenCV %s, %d threads on cores %s" % (cv2.__version__, cv2.getNumThreads(), cores)


def describe(samples, fmt="%.2f"):
    """'12.34 (11.90-12.80, 7.1 %, 3 runs)': the median (the upper one of an
    even count), lowest, highest, (highest - lowest) / median and count."""
    middle = statistics.median_high(samples)
    low, high = min(samples), max(samples)
    percent = (high - low) / middle * 100.0 if middle else 0.0
    return "%s (%s-%s, %.1f %%, %d run%s)" % (fmt % middle, fmt % low, fmt % high, percent, len(samples),
                                              "" if len(samples) == 1 else "s")
