#!/usr/bin/env python3
"""OpenCV's cascade detector over the benchmark's frames.

    facefinder_opencv.py FRAME_DIR CASCADE THREADS RUNS

Prints detectMultiScale's (scale 1.1) frame pixels and scanned windows per
second on the CPU path and the OpenCL path (UMat; the device chosen by
OPENCV_OPENCL_DEVICE, ":CPU:" when unset), with all window sizes and with
sizes 40 to 109, on THREADS threads: the median and spread of RUNS passes
over the frames (the OpenCL path after one pass that builds its kernels).
The windows are counted as the detector's CPU path scans them: at every
scale factor 1.1^k whose window fits the limits, positions every ystep
pixels (2 below factor 2, else 1) over the scaled image's integral less the
window, in the stripes the detector splits the rows into.
"""
import glob
import os
import sys
import time

os.environ.setdefault("OPENCV_OPENCL_DEVICE", ":CPU:")
import cv2  # noqa: E402
import numpy as np  # noqa: E402

from bench_opencv import describe, use_threads  # noqa: E402


def window_count(width, height, window, scale_factor, min_size=(0, 0), max_size=(0, 0)):
    """The windows one detectMultiScale call scans on the CPU path."""
    ww, wh = window
    if max_size[0] == 0 or max_size[1] == 0:
        max_size = (width, height)
    scales = []
    factor = 1.0
    while True:
        size = (round(ww * factor), round(wh * factor))
        if size[0] > width or size[1] > height:
            break
        scales.append(np.float32(factor))
        factor *= scale_factor
    kept = []
    for s in scales:
        size = (round(ww * float(s)), round(wh * float(s)))
        if size[0] > max_size[0] or size[1] > max_size[1]:
            break
        if size[0] < min_size[0] or size[1] < min_size[1]:
            continue
        kept.append(s)
    if not kept:
        return 0

    def working(s):
        # The integral of the scaled image is one larger than the image.
        sw = int(np.rint(np.float32(width) / s)) + 1
        sh = int(np.rint(np.float32(height) / s)) + 1
        return max(sw - ww, 0), max(sh - wh, 0)

    stripes = -(-working(kept[0])[0] // 32)
    total = 0
    for s in kept:
        w, h = working(s)
        ystep = 1 if s >= 2 else 2
        stripe = max((h // ystep + stripes - 1) // stripes, 1) * ystep
        rows = len(range(0, min(stripes * stripe, h), ystep))
        total += rows * len(range(0, w, ystep))
    return total


def run(frames, cascade, use_opencl, limits):
    cv2.ocl.setUseOpenCL(use_opencl)
    found = 0
    start = time.perf_counter()
    for grey in frames:
        image = cv2.UMat(grey) if use_opencl else grey
        faces = cascade.detectMultiScale(image, scaleFactor=1.1, **limits)
        found += len(faces.get() if hasattr(faces, "get") else faces)
    return time.perf_counter() - start, found


def main():
    folder, cascade_path, threads, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    print("  " + use_threads(cv2, threads))
    frames = [cv2.cvtColor(cv2.imread(p, cv2.IMREAD_COLOR), cv2.COLOR_BGR2GRAY)
              for p in sorted(glob.glob(os.path.join(folder, "frame*.png")))]
    cascade = cv2.CascadeClassifier(cascade_path)
    window = cascade.getOriginalWindowSize()
    pixels = sum(f.shape[0] * f.shape[1] for f in frames)
    for use_opencl in (False, True):
        for label, limits in (("all sizes", {}), ("sizes 40-109", {"minSize": (40, 40), "maxSize": (109, 109)})):
            windows = sum(window_count(f.shape[1], f.shape[0], window, 1.1, limits.get("minSize", (0, 0)),
                                       limits.get("maxSize", (0, 0))) for f in frames)
            if use_opencl:
                run(frames, cascade, use_opencl, limits)  # builds the OpenCL kernels
            passes = [run(frames, cascade, use_opencl, limits) for _ in range(runs)]
            path = "OpenCL" if use_opencl else "CPU"
            print("  OpenCV %-6s %-12s %s mpixel/sec" %
                  (path, label, describe([pixels / 1e6 / s for s, _ in passes])))
            print("  OpenCV %-6s %-12s %s Mwindows/sec  (%d windows a frame%s)  %d faces in %d frames" %
                  (path, label, describe([windows / 1e6 / s for s, _ in passes]), windows // len(frames),
                   "" if not use_opencl else ", as the CPU path scans them", passes[0][1], len(frames)))


if __name__ == "__main__":
    main()
