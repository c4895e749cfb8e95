#!/usr/bin/env python3
"""Writes the still pictures of the video-processing test's tile scene.

    videoproc_tiles.py --output DIR --source DATA_DIR

For every data prefix of DATA_DIR/datafolder.json, into
DIR/data/<prefix>/media/desktop/videoProc/:
    tile_coffee_512.png         512 x 512, 8-bit RGBA, opaque
    tile_chelsea_512.png        512 x 512, 8-bit RGBA, opaque
    tile_vignette_512.png       512 x 512, 8-bit RGBA, alpha falling from 255
                                around the middle to 0 in the corners
    tile_pictures_licence.txt   where the pictures come from and their licences

Each picture is the largest centred square of a picture of scikit-image's
data (Debian's python3-skimage), resampled bilinearly to 512 x 512.
The output is the same on every run.
"""

import argparse
import os
import sys

try:
    import numpy as np
    import skimage.data
except ImportError:
    # The data build may run under another interpreter; Debian's has the
    # pictures.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", os.path.abspath(__file__)] + sys.argv[1:])
    raise

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plugin_pictures import png_bytes, prefixes, write  # noqa: E402

SIDE = 512
FOLDER = "media/desktop/videoProc"

LICENCE_HEAD = """The tile_*.png pictures in this folder are squares of pictures of
scikit-image's data (skimage/data in Debian's python3-skimage), made by the
project's build:
"""

PICTURES = [
    ("tile_coffee_512.png", "coffee", False,
     "coffee.png: a coffee cup, courtesy of Pikolo Espresso Bar; no copyright "
     "restrictions, CC0 by the photographer (Rachel Michetti)."),
    ("tile_chelsea_512.png", "chelsea", False,
     "chelsea.png: Chelsea the cat; no copyright restrictions, CC0 by the "
     "photographer (Stefan van der Walt)."),
    ("tile_vignette_512.png", "astronaut", True,
     "astronaut.png: the astronaut Eileen Collins, from the NASA Great Images "
     "database; no known copyright restrictions, released into the public domain."),
]


def centred_square(picture):
    """The largest centred square, resampled bilinearly to SIDE x SIDE (8-bit RGB)."""
    height, width = picture.shape[:2]
    side = min(height, width)
    top, left = (height - side) // 2, (width - side) // 2
    square = picture[top:top + side, left:left + side, :3].astype(np.float64)
    # Output pixel centres mapped back into the square, clamped to its edges.
    at = np.clip((np.arange(SIDE) + 0.5) * (side / SIDE) - 0.5, 0, side - 1)
    i0 = np.minimum(np.floor(at).astype(np.int64), side - 2)
    f = at - i0
    rows = square[i0] * (1 - f)[:, None, None] + square[i0 + 1] * f[:, None, None]
    cells = rows[:, i0] * (1 - f)[None, :, None] + rows[:, i0 + 1] * f[None, :, None]
    return np.clip(np.round(cells), 0, 255).astype(np.uint8)


def vignette_alpha():
    """255 within 0.8 of the half side from the middle, 0 from 1.3 on."""
    y, x = np.mgrid[0:SIDE, 0:SIDE].astype(np.float64)
    centre = (SIDE - 1) / 2.0
    d = np.hypot(x - centre, y - centre) / (SIDE / 2.0)
    return np.round(255.0 * np.clip((1.3 - d) / 0.5, 0.0, 1.0)).astype(np.uint8)


def rgba_png(rgb, alpha):
    pixels = np.dstack([rgb, alpha])
    return png_bytes(SIDE, SIDE, 4, [pixels[y].tobytes() for y in range(SIDE)])


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args(argv)

    files = {}
    for name, loader, vignette, _ in PICTURES:
        rgb = centred_square(getattr(skimage.data, loader)())
        alpha = vignette_alpha() if vignette else np.full((SIDE, SIDE), 255, np.uint8)
        files[name] = rgba_png(rgb, alpha)
    licence = LICENCE_HEAD + "".join("\n%s\n    %s\n" % (name, note) for name, _, _, note in PICTURES)
    files["tile_pictures_licence.txt"] = licence.encode("utf-8")

    for prefix in prefixes(args.source):
        for name, data in files.items():
            write(os.path.join(args.output, "data", prefix, FOLDER, name), data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
