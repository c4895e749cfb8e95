#!/usr/bin/env python3
"""OpenCV's warpAffine with the transform node's mapping.

    videofilter_warpaffine.py ANGLE SCALE ITERATIONS THREADS RUNS WIDTHxHEIGHT...

For every size: an RGBA source of that size drawn into a destination of the
same size, turned by ANGLE degrees and scaled by SCALE about the centres,
nearest neighbour, with the inverse map that the transform node's kernel
uses (destination pixel centre to source position, floor). Prints the mean
milliseconds per call of ITERATIONS calls, RUNS times (median and spread),
on the CPU (Mat) and through OpenCL (UMat, the device chosen by
OPENCV_OPENCL_DEVICE, ":CPU:" when unset; each call ends with
cv2.ocl.finish()), on THREADS threads.
"""
import math
import os
import statistics
import sys
import time

os.environ.setdefault("OPENCV_OPENCL_DEVICE", ":CPU:")
import cv2  # noqa: E402
import numpy as np  # noqa: E402

from bench_opencv import describe, use_threads  # noqa: E402


def inverse_map(width, height, angle, scale):
    """The 2 x 3 matrix from destination (x, y) to source (u, v)."""
    r = (360.0 - angle) * 0.017453292
    c, s = math.cos(r), math.sin(r)
    # The node's corner: the destination centre minus the transformed
    # source's half diagonal.
    ax, ay = width * scale * c, width * scale * s
    bx, by = -height * scale * s, height * scale * c
    cx, cy = width / 2.0 - (ax + bx) / 2.0, height / 2.0 - (ay + by) / 2.0
    # u = ((x + 0.5 - cx) c + (y + 0.5 - cy) s) / scale, v likewise; OpenCV
    # samples (u, v) at pixel centres, hence the extra -0.5.
    return np.array([[c / scale, s / scale, ((0.5 - cx) * c + (0.5 - cy) * s) / scale - 0.5],
                     [-s / scale, c / scale, (-(0.5 - cx) * s + (0.5 - cy) * c) / scale - 0.5]], np.float64)


def run(source, matrix, size, use_opencl, iterations):
    cv2.ocl.setUseOpenCL(use_opencl)
    flags = cv2.INTER_NEAREST | cv2.WARP_INVERSE_MAP
    image = cv2.UMat(source) if use_opencl else source
    cv2.warpAffine(image, matrix, size, flags=flags)  # warm-up (builds the OpenCL kernel)
    if use_opencl:
        cv2.ocl.finish()
    start = time.perf_counter()
    for _ in range(iterations):
        cv2.warpAffine(image, matrix, size, flags=flags)
        if use_opencl:
            cv2.ocl.finish()
    return (time.perf_counter() - start) * 1000.0 / iterations


def main():
    angle, scale, iterations = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
    threads, runs = int(sys.argv[4]), int(sys.argv[5])
    print("  %s; OpenCL %s on %s" % (use_threads(cv2, threads), "available" if cv2.ocl.haveOpenCL() else "absent",
                                     cv2.ocl.Device.getDefault().name() if cv2.ocl.haveOpenCL() else "-"))
    for text in sys.argv[6:]:
        width, height = (int(v) for v in text.split("x"))
        rng = np.random.RandomState(7)
        source = rng.randint(0, 256, size=(height, width, 4), dtype=np.uint8)
        matrix = inverse_map(width, height, angle, scale)
        for use_opencl in (False, True):
            times = [run(source, matrix, (width, height), use_opencl, iterations) for _ in range(runs)]
            # The median first, as the benchmark reads it.
            print("  OpenCV warpAffine %-6s %4d x %-4d %8.3f ms  %s ms" %
                  ("OpenCL" if use_opencl else "CPU", width, height, statistics.median_high(times),
                   describe(times, "%.3f")))


if __name__ == "__main__":
    main()
