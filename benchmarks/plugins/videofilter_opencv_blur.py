#!/usr/bin/env python3
"""OpenCV's Gaussian blur over RGBA frames, as the video test's blur filters.

    videofilter_opencv_blur.py [--seconds S] [--threads N] --size WxH ... --radius R ...

For every size and radius: kernel 2R + 1, sigma (R + 0.5) / 3, replicated
border, on a UMat through OpenCL (the device chosen by OPENCV_OPENCL_DEVICE,
":CPU:" when unset; each frame ends with cv2.ocl.finish()) and on the CPU
path, on N threads (default: OpenCV's choice). Prints a line with OpenCV's
version, threads and cores, then one line per case: "<opencl|cpu> <width>
<height> <radius> <median> <lowest> <highest> <frames>", in milliseconds per
frame over at least five frames and S seconds.
"""
import argparse
import os
import statistics
import time

os.environ.setdefault("OPENCV_OPENCL_DEVICE", ":CPU:")
import cv2  # noqa: E402
import numpy  # noqa: E402

from bench_opencv import use_threads  # noqa: E402


def frame_times(blur, finish, seconds):
    blur()  # the first frame builds the OpenCL kernels
    finish()
    times = []
    begin = time.perf_counter()
    while len(times) < 5 or time.perf_counter() - begin < seconds:
        start = time.perf_counter()
        blur()
        finish()
        times.append((time.perf_counter() - start) * 1e3)
    return statistics.median_high(times), min(times), max(times), len(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=1.0)
    parser.add_argument("--threads", type=int, default=0)
    parser.add_argument("--size", action="append", required=True)
    parser.add_argument("--radius", action="append", type=int, required=True)
    args = parser.parse_args()
    if args.threads > 0:
        print(use_threads(cv2, args.threads), flush=True)
    rng = numpy.random.default_rng(12345)
    for path in ("opencl", "cpu"):
        cv2.ocl.setUseOpenCL(path == "opencl")
        if path == "opencl" and not cv2.ocl.useOpenCL():
            raise SystemExit("OpenCV has no OpenCL device")
        finish = cv2.ocl.finish if path == "opencl" else (lambda: None)
        for size in args.size:
            width, height = (int(v) for v in size.split("x"))
            pixels = rng.integers(0, 256, (height, width, 4), dtype=numpy.uint8)
            source = cv2.UMat(pixels) if path == "opencl" else pixels
            target = cv2.UMat(height, width, cv2.CV_8UC4) if path == "opencl" else numpy.empty_like(pixels)
            for radius in args.radius:
                size2 = 2 * radius + 1
                sigma = (radius + 0.5) / 3.0

                def blur():
                    cv2.GaussianBlur(source, (size2, size2), sigma, dst=target, sigmaY=sigma,
                                     borderType=cv2.BORDER_REPLICATE)

                ms, low, high, count = frame_times(blur, finish, args.seconds)
                print("%s %d %d %d %.3f %.3f %.3f %d" % (path, width, height, radius, ms, low, high, count),
                      flush=True)


if __name__ == "__main__":
    main()
