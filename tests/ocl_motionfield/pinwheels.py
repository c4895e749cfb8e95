#!/usr/bin/env python3
"""Writes the optical-flow test's pinwheel videos and their true flow.

    pinwheels.py --videomaker PROGRAM --source DATA_DIR --output DIR
                 --flow FILE --small DIR --work DIR

    DIR/data/<prefix>/media/desktop/tvl1/pinwheels_1fps.ogg
        for every data prefix of DATA_DIR/datafolder.json: 1280 x 720,
        1 frame per second, Theora 4:2:0 (made by PROGRAM)
    FILE
        its true flow, outside the synchronised folder (below)
    DIR/media/desktop/tvl1/pinwheels_small.ogg and DIR/pinwheels_small.json
        (the --small folder) a 128 x 96 video of the same kind and its true
        flow, for the tests of the host path

Every frame shows textured pinwheels turning about their centres over a
textured still background. Pinwheel k turns by `radians_per_frame` from one
frame to the next, so the true flow of every frame pair (i, i + 1), the last
frame to the first included, is the same: at a pixel p inside the disc of
centre c and radius r, u(p) = R(angle) (p - c) + c - p, with R the rotation
that turns toward growing y; outside every disc it is 0. Pixel (x, y) lies
at coordinates (x, y). The side file holds this as JSON:
{"width", "height", "frames", "pinwheels": [{"x", "y", "radius",
"radians_per_frame"}...]}.

A pinwheel's texture repeats a number of times (its blades) around its
centre and it turns by whole blades over the video's frames, so the video
loops without a jump; its 10 frames divide the test's 250 frame indices. The
texture is drawn analytically at the turned coordinates (2 x 2 samples per
pixel), so the motion is exact up to coding. The output is the same on
every run.
"""

import json
import math
import os
import sys

import numpy as np
import PIL.Image

import videomedia

FRAMES = 10
NAME = "pinwheels_1fps"
SMALL_NAME = "pinwheels_small"

# (x, y, radius, blades, turns): the texture repeats `blades` times around
# the centre and the pinwheel turns by `turns` blades over the video's
# frames; the colour comes from the pinwheel's index.
LARGE = (1280, 720, [(200, 190, 160, 6, 1), (580, 500, 150, 8, -1), (930, 200, 120, 6, -1),
                     (1090, 540, 140, 12, 1), (250, 560, 110, 8, 1)])
SMALL = (128, 96, [(38, 40, 28, 8, 1), (94, 56, 26, 6, -1)])

COLOURS = np.array([[1.0, 0.55, 0.2], [0.3, 0.8, 0.45], [0.35, 0.5, 1.0], [0.95, 0.35, 0.75],
                    [0.9, 0.85, 0.3]])


def background(x, y, scale):
    """A still, colourful texture of soft waves."""
    s = scale
    r = 120 + 40 * np.sin(x / (17.0 * s)) * np.cos(y / (23.0 * s)) + 25 * np.sin((x + 2 * y) / (7.0 * s))
    g = 110 + 45 * np.cos((x - y) / (29.0 * s)) + 22 * np.sin(y / (5.5 * s))
    b = 100 + 35 * np.sin((2 * x + y) / (37.0 * s)) + 24 * np.cos(x / (6.5 * s))
    return np.stack([r, g, b], axis=-1)


def pinwheel(radius, phi, count, scale, colour):
    """The texture at polar coordinates in the pinwheel's own frame; it
    repeats count times around the centre."""
    s = scale
    blades = 0.5 + 0.5 * np.cos(count * phi + radius / (9.0 * s))
    rings = 0.5 + 0.5 * np.sin(radius / (2.6 * s) + 1.5 * np.cos(2 * count * phi))
    # The angular pattern fades toward the centre, where it would be finer
    # than a pixel.
    fade = np.clip(radius / (14.0 * s), 0.0, 1.0)
    level = 70 + fade * (110 * blades + 50 * rings - 80)
    level = np.clip(level, 20, 235)
    return level[..., None] * colour[None, None, :] + 20 * (1 - colour)[None, None, :]


SAMPLES = [(-0.25, -0.25), (0.25, -0.25), (-0.25, 0.25), (0.25, 0.25)]


def render_background(width, height, scale):
    """The still background, 2 x 2 samples per pixel."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    return sum(background(x + ox, y + oy, scale) for ox, oy in SAMPLES) / len(SAMPLES)


def render(still, wheels, frame, scale):
    """Frame as 8-bit RGB: the background with every pinwheel drawn over it,
    2 x 2 samples per pixel."""
    height, width = still.shape[:2]
    image = still.copy()
    for k, (cx, cy, r, count, turns) in enumerate(wheels):
        angle = speed(count, turns) * frame
        x0, x1 = max(0, int(cx - r) - 1), min(width, int(cx + r) + 2)
        y0, y1 = max(0, int(cy - r) - 1), min(height, int(cy + r) + 2)
        y, x = np.mgrid[y0:y1, x0:x1].astype(np.float32)
        under = image[y0:y1, x0:x1].copy()
        patch = np.zeros((y1 - y0, x1 - x0, 3), dtype=np.float32)
        for ox, oy in SAMPLES:
            dx, dy = x + ox - cx, y + oy - cy
            rho = np.hypot(dx, dy)
            # The pinwheel's own coordinates: turned back by angle.
            phi = np.arctan2(dy, dx) - angle
            texture = pinwheel(rho, phi, count, scale, COLOURS[k % len(COLOURS)])
            inside = (rho < r)[..., None]
            patch += np.where(inside, texture, under)
        image[y0:y1, x0:x1] = patch / len(SAMPLES)
    return np.clip(np.round(image), 0, 255).astype(np.uint8)


def speed(count, turns):
    """Radians per frame."""
    return 2.0 * math.pi * turns / count / FRAMES


def write_video(videomaker, work, name, width, height, wheels, scale):
    frames = []
    still = render_background(width, height, scale)
    for i in range(FRAMES):
        path = os.path.join(work, "%s_%04d.png" % (name, i))
        PIL.Image.fromarray(render(still, wheels, i, scale)).save(path, compress_level=1)
        frames.append(path)
    video = os.path.join(work, name + ".ogg")
    videomedia.encode(videomaker, frames, video, width, height, 1, quality=56)
    return video


def write_flow(path, width, height, wheels):
    flow = {"width": width, "height": height, "frames": FRAMES,
            "pinwheels": [{"x": cx, "y": cy, "radius": r, "radians_per_frame": speed(count, turns)}
                          for cx, cy, r, count, turns in wheels]}
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(flow, f, indent=1)
        f.write("\n")


def main():
    args = videomedia.arguments("--flow", "--small")
    os.makedirs(args.work, exist_ok=True)

    width, height, wheels = LARGE
    video = write_video(args.videomaker, args.work, NAME, width, height, wheels, 1.0)
    videomedia.install([video], args.output, videomedia.data_prefixes(args.source), os.path.join("media", "desktop", "tvl1"))
    write_flow(args.flow, width, height, wheels)

    width, height, wheels = SMALL
    video = write_video(args.videomaker, args.work, SMALL_NAME, width, height, wheels, 0.25)
    folder = os.path.join(args.small, "media", "desktop", "tvl1")
    os.makedirs(folder, exist_ok=True)
    os.replace(video, os.path.join(folder, SMALL_NAME + ".ogg"))
    write_flow(os.path.join(args.small, SMALL_NAME + ".json"), width, height, wheels)
    return 0


if __name__ == "__main__":
    sys.exit(main())
