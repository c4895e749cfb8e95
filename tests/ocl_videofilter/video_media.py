#!/usr/bin/env python3
"""Writes the video-processing test's videos.

    video_media.py --videomaker PROGRAM --source DATA_DIR --output DIR --work DIR

For every data prefix of DATA_DIR/datafolder.json, into
DIR/data/<prefix>/media/desktop/videoProc/:
    <name>_pan_512.ogg     512 x 512, 24 frames per second, 2 s, Theora 4:2:0
                           (made by PROGRAM), one per picture of PICTURES
    pictures_licence.txt   where the pictures come from and their licences

Each video is a slow pan and zoom over one picture of scikit-image's data:
a square window moves in a straight line across the picture while it
shrinks, and is resampled bilinearly to 512 x 512. The output is the same
on every run.
"""

import os
import sys

import numpy as np
import skimage.data
import skimage.io
import videomedia

SIDE = 512
FPS = 24
FRAMES = 48
FOLDER = os.path.join("media", "desktop", "videoProc")

# name, loader, the window's side at the start and at the end (fractions of
# the picture's shorter side), its centre at the start and at the end
# (fractions of the width and height), and where the picture comes from.
PICTURES = [
    ("astronaut", skimage.data.astronaut, 1.0, 0.6, (0.5, 0.5), (0.42, 0.3),
     "astronaut.png: the astronaut Eileen Collins, from the NASA Great Images "
     "database; no known copyright restrictions, released into the public domain."),
    ("coffee", skimage.data.coffee, 1.0, 0.7, (0.35, 0.5), (0.6, 0.45),
     "coffee.png: a coffee cup, courtesy of Pikolo Espresso Bar; no copyright "
     "restrictions, CC0 by the photographer (Rachel Michetti)."),
    ("chelsea", skimage.data.chelsea, 0.95, 0.65, (0.4, 0.5), (0.55, 0.4),
     "chelsea.png: Chelsea the cat; no copyright restrictions, CC0 by the "
     "photographer (Stefan van der Walt)."),
]

LICENCE_HEAD = """The videos in this folder are pans over pictures of scikit-image's data
(skimage/data in Debian's python3-skimage), made by the project's build:
"""


def window_frame(picture, side, centre):
    """The square window of SIDE pixels around CENTRE, bilinearly resampled to SIDE x SIDE."""
    height, width = picture.shape[:2]
    steps = (np.arange(SIDE, dtype=np.float64) + 0.5) * (side / SIDE) - 0.5
    xs = np.clip(centre[0] - side / 2.0 + steps, 0, width - 1)
    ys = np.clip(centre[1] - side / 2.0 + steps, 0, height - 1)
    x0 = np.minimum(np.floor(xs).astype(np.int64), width - 2)
    y0 = np.minimum(np.floor(ys).astype(np.int64), height - 2)
    fx = (xs - x0)[None, :, None]
    fy = (ys - y0)[:, None, None]
    rows0 = picture[y0].astype(np.float64)
    rows1 = picture[y0 + 1].astype(np.float64)
    top = rows0[:, x0] * (1 - fx) + rows0[:, x0 + 1] * fx
    bottom = rows1[:, x0] * (1 - fx) + rows1[:, x0 + 1] * fx
    return np.clip(np.round(top * (1 - fy) + bottom * fy), 0, 255).astype(np.uint8)


def pan_frames(picture, start_side, end_side, start_centre, end_centre):
    height, width = picture.shape[:2]
    short = min(width, height)
    for i in range(FRAMES):
        # Eased, so that the motion starts and ends slowly.
        t = 0.5 - 0.5 * np.cos(np.pi * i / (FRAMES - 1))
        side = short * (start_side + (end_side - start_side) * t)
        cx = width * (start_centre[0] + (end_centre[0] - start_centre[0]) * t)
        cy = height * (start_centre[1] + (end_centre[1] - start_centre[1]) * t)
        # Keep the window inside the picture.
        cx = min(max(cx, side / 2.0), width - side / 2.0)
        cy = min(max(cy, side / 2.0), height - side / 2.0)
        yield window_frame(picture, side, (cx, cy))


def main():
    args = videomedia.arguments()

    os.makedirs(args.work, exist_ok=True)
    made = []
    for name, load, start_side, end_side, start_centre, end_centre, _ in PICTURES:
        picture = load()[:, :, :3]
        frames = []
        for i, frame in enumerate(pan_frames(picture, start_side, end_side, start_centre, end_centre)):
            path = os.path.join(args.work, "%s%04d.png" % (name, i))
            skimage.io.imsave(path, frame, check_contrast=False, compress_level=1)
            frames.append(path)
        video = os.path.join(args.work, name + "_pan_512.ogg")
        videomedia.encode(args.videomaker, frames, video, SIDE, SIDE, FPS)
        made.append(video)

    licence = os.path.join(args.work, "pictures_licence.txt")
    with open(licence, "w", encoding="utf-8") as f:
        f.write(LICENCE_HEAD)
        for name, *_, note in PICTURES:
            f.write("\n%s_pan_512.ogg\n    %s\n" % (name, note))
    made.append(licence)
    videomedia.install(made, args.output, videomedia.data_prefixes(args.source), FOLDER)
    return 0


if __name__ == "__main__":
    sys.exit(main())
