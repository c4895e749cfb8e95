#!/usr/bin/env python3
"""Writes the face-detection video and its first picture.

    face_media.py --videomaker PROGRAM --source DATA_DIR --output DIR
                  --boxes FILE --work DIR

For every data prefix of DATA_DIR/datafolder.json:
    DIR/data/<prefix>/media/common/facedetect/stuttgart_facedetect1fps_720.ogg
        1280 x 720, 1 frame per second, Theora 4:2:0 (made by PROGRAM)
    DIR/data/<prefix>/media/common/facedetect/stuttgart_facedetect1fps_720.png
        the first frame, 8-bit RGBA
and FILE, outside the synchronised folder: one line per frame,
"<frame> <x> <y> <width> <height>", the face's box in that frame.

Each frame composites the astronaut picture of scikit-image's data (public
domain) onto a procedural textured background, scaled so that the face is
80 to 105 pixels wide and placed so that it moves from frame to frame. The
face's box in the picture was measured once (FACE_BOX) and is moved and
scaled with the composite. The output is the same on every run.
"""

import os
import sys

import numpy as np
import skimage.data
import skimage.io
import skimage.transform
import videomedia

WIDTH = 1280
HEIGHT = 720
FRAMES = 20
NAME = "stuttgart_facedetect1fps_720"
# The face in the 512 x 512 picture: x, y, width, height (square, the
# detector's window shape), from the eye line and the chin.
FACE_BOX = (168, 59, 112, 112)
FACE_MIN, FACE_MAX = 80, 105


def background():
    """Soft colour waves with a fine woven texture, deterministic."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float64)
    rng = np.random.RandomState(20240)
    grain = rng.randint(0, 24, size=(HEIGHT // 8 + 1, WIDTH // 8 + 1)).astype(np.float64)
    grain = np.kron(grain, np.ones((8, 8)))[:HEIGHT, :WIDTH]
    weave = 18.0 * np.sin(x / 5.0) * np.sin(y / 7.0)
    r = 90 + 50 * np.sin(x / 97.0) + 30 * np.cos(y / 61.0) + weave + grain
    g = 110 + 40 * np.sin((x + y) / 143.0) + weave + grain
    b = 130 + 60 * np.cos(x / 211.0 - y / 157.0) - weave + grain
    return np.clip(np.stack([r, g, b], axis=-1), 0, 255).astype(np.uint8)


def frame_layout(i):
    """Scale and top-left corner of the picture in frame i."""
    phase = i / float(FRAMES)
    face = FACE_MIN + (FACE_MAX - FACE_MIN) * (0.5 + 0.5 * np.sin(2 * np.pi * phase * 3))
    scale = face / FACE_BOX[2]
    side = int(round(512 * scale))
    left = int(round((WIDTH - side) * (0.5 + 0.45 * np.sin(2 * np.pi * phase))))
    top = int(round((HEIGHT - side) * (0.5 + 0.45 * np.cos(2 * np.pi * phase * 2))))
    return scale, side, left, top


def compose(base, picture, i):
    scale, side, left, top = frame_layout(i)
    scaled = skimage.transform.resize(picture, (side, side), order=1, anti_aliasing=True, preserve_range=True)
    frame = base.copy()
    frame[top:top + side, left:left + side] = np.clip(np.round(scaled), 0, 255).astype(np.uint8)
    box = (int(round(left + FACE_BOX[0] * scale)), int(round(top + FACE_BOX[1] * scale)),
           int(round(FACE_BOX[2] * scale)), int(round(FACE_BOX[3] * scale)))
    return frame, box


def rgba(frame):
    alpha = np.full(frame.shape[:2] + (1,), 255, dtype=np.uint8)
    return np.concatenate([frame, alpha], axis=-1)


def main():
    args = videomedia.arguments("--boxes")

    picture = skimage.data.astronaut()[:, :, :3]
    base = background()
    os.makedirs(args.work, exist_ok=True)
    frames = []
    lines = []
    for i in range(FRAMES):
        frame, box = compose(base, picture, i)
        path = os.path.join(args.work, "frame%04d.png" % i)
        skimage.io.imsave(path, frame, check_contrast=False)
        frames.append(path)
        lines.append("%d %d %d %d %d\n" % ((i,) + box))
        if i == 0:
            first = rgba(frame)

    video = os.path.join(args.work, NAME + ".ogg")
    videomedia.encode(args.videomaker, frames, video, WIDTH, HEIGHT, 1)

    first_png = os.path.join(args.work, NAME + ".png")
    skimage.io.imsave(first_png, first, check_contrast=False)
    videomedia.install([video, first_png], args.output, videomedia.data_prefixes(args.source),
                       os.path.join("media", "common", "facedetect"))
    os.makedirs(os.path.dirname(os.path.abspath(args.boxes)), exist_ok=True)
    with open(args.boxes, "w", encoding="utf-8") as f:
        f.writelines(lines)
    return 0


if __name__ == "__main__":
    sys.exit(main())
