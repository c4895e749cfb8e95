#!/usr/bin/env python3
"""OpenCV's cascade detector over the benchmark's frames.

    facefinder_opencv.py FRAME_DIR CASCADE

Prints mpixel/sec of detectMultiScale (scale 1.1) on the CPU path and the
OpenCL path (UMat; the device chosen by OPENCV_OPENCL_DEVICE, ":CPU:" when
unset), with all window sizes and with sizes 40 to 109.
"""
import glob
import os
import sys
import time

os.environ.setdefault("OPENCV_OPENCL_DEVICE", ":CPU:")
import cv2  # noqa: E402


def run(frames, cascade, use_opencl, limits):
    cv2.ocl.setUseOpenCL(use_opencl)
    found = 0
    start = time.perf_counter()
    for grey in frames:
        image = cv2.UMat(grey) if use_opencl else grey
        faces = cascade.detectMultiScale(image, scaleFactor=1.1, **limits)
        found += len(faces.get() if hasattr(faces, "get") else faces)
    seconds = time.perf_counter() - start
    pixels = sum(f.shape[0] * f.shape[1] for f in frames)
    return pixels / 1e6 / seconds, found


def main():
    folder, cascade_path = sys.argv[1], sys.argv[2]
    frames = [cv2.cvtColor(cv2.imread(p, cv2.IMREAD_COLOR), cv2.COLOR_BGR2GRAY)
              for p in sorted(glob.glob(os.path.join(folder, "frame*.png")))]
    cascade = cv2.CascadeClassifier(cascade_path)
    for use_opencl in (False, True):
        for label, limits in (("all sizes", {}), ("sizes 40-109", {"minSize": (40, 40), "maxSize": (109, 109)})):
            for _ in range(2 if use_opencl else 1):  # the first OpenCL pass builds its kernels
                speed, found = run(frames, cascade, use_opencl, limits)
            print("  OpenCV %-6s %-12s %8.2f mpixel/sec  %d faces in %d frames" %
                  ("OpenCL" if use_opencl else "CPU", label, speed, found, len(frames)))


if __name__ == "__main__":
    main()
