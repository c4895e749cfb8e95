#!/usr/bin/env python3
"""OpenCV's DualTVL1OpticalFlow over the benchmark's frame pairs.

    motionfield_opencv.py PAIR_DIR TRUE_FLOW THREADS

PAIR_DIR holds pair<i>_0.png, pair<i>_1.png (the decoded frames) and
pair<i>_flow.f32 (the benchmark's flow: two floats per pixel, row by row).
TRUE_FLOW is the pinwheel video's side file. Prints OpenCV's mpixel/sec with
the benchmark's parameters (tau 0.25, lambda 0.15, theta 0.3, 5 scales of
step 0.5, 5 warps, 20 inner and 1 outer iteration, epsilon 0, median 3, no
initial flow) on THREADS threads, each pair timed alone (median and spread),
and the mean endpoint error of both flows against the true
flow, inside the pinwheels (4 pixels from their rims) and over the frame.
"""
import glob
import json
import os
import statistics
import sys
import time

import cv2
import numpy as np

from bench_opencv import describe, use_threads


def true_flow(path):
    with open(path, encoding="utf-8") as f:
        truth = json.load(f)
    h, w = truth["height"], truth["width"]
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    flow = np.zeros((h, w, 2))
    core = np.zeros((h, w), dtype=bool)
    for p in truth["pinwheels"]:
        dx, dy = x - p["x"], y - p["y"]
        rho = np.hypot(dx, dy)
        a = p["radians_per_frame"]
        inside = rho < p["radius"]
        flow[..., 0] = np.where(inside, np.cos(a) * dx - np.sin(a) * dy - dx, flow[..., 0])
        flow[..., 1] = np.where(inside, np.sin(a) * dx + np.cos(a) * dy - dy, flow[..., 1])
        core |= rho < p["radius"] - 4
    return flow, core


def endpoint_errors(flow, truth, core):
    e = np.hypot(flow[..., 0] - truth[..., 0], flow[..., 1] - truth[..., 1])
    return e[core].mean(), e.mean()


def main():
    folder, flow_path, threads = sys.argv[1], sys.argv[2], int(sys.argv[3])
    print("  " + use_threads(cv2, threads))
    truth, core = true_flow(flow_path)
    tvl1 = cv2.optflow.DualTVL1OpticalFlow_create(
        tau=0.25, lambda_=0.15, theta=0.3, nscales=5, warps=5, epsilon=0.0, innnerIterations=20,
        outerIterations=1, scaleStep=0.5, gamma=0.0, medianFiltering=3, useInitialFlow=False)
    pairs = sorted(glob.glob(os.path.join(folder, "pair*_0.png")))
    grey = lambda p: cv2.cvtColor(cv2.imread(p, cv2.IMREAD_COLOR), cv2.COLOR_BGR2GRAY)
    rates = []
    ours, theirs = [], []
    for first in pairs:
        base = first[:-len("_0.png")]
        i0, i1 = grey(first), grey(base + "_1.png")
        start = time.perf_counter()
        flow = tvl1.calc(i0, i1, None)
        rates.append(i0.shape[0] * i0.shape[1] / 1e6 / (time.perf_counter() - start))
        theirs.append(endpoint_errors(flow, truth, core))
        our = np.fromfile(base + "_flow.f32", dtype=np.float32).reshape(i0.shape[0], i0.shape[1], 2)
        ours.append(endpoint_errors(our, truth, core))
    middle = statistics.median_high(rates)
    pixels = i0.shape[0] * i0.shape[1]
    print("  OpenCV DualTVL1 (CPU, %d threads) %8.2f mpixel/sec  %7.1f ms per frame  %s" %
          (cv2.getNumThreads(), middle, pixels / 1e3 / middle, describe(rates)))
    for label, errors in (("buffer path", ours), ("OpenCV", theirs)):
        inside = np.mean([e[0] for e in errors])
        whole = np.mean([e[1] for e in errors])
        print("  mean endpoint error, %-11s  inside the pinwheels %.3f px, whole frame %.3f px" %
              (label, inside, whole))


if __name__ == "__main__":
    main()
