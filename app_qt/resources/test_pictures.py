#!/usr/bin/python3
"""Makes the pictures of the listed tests from each test's own media.

    test_pictures.py --images DIR --tests benchmark_tests.json
                     --face-frame PNG --face-boxes FILE --flow JSON
                     --pinwheels SCRIPT --hashing SCRIPT --path-frame PNG

For every test id of the test list (test name followed by each variant
postfix) DIR receives the list icon "<id>.png" (62 x 62), the description
picture "<id>_full.png" (360 x 211) and the loading-screen picture
"<id>_loading.png" (1280 x 720), all cut from one 1280 x 720 scene of the
test:
    ocl_facefinder   the first frame of the face video (PNG) with the face's
                     box from the box file drawn on it, as the test marks it
    ocl_motionfield  the first frame of the pinwheel video (drawn by the
                     video's own script, SCRIPT) with the true flow of the
                     pinwheels (JSON) in flow colours: hue is the direction,
                     saturation the speed
    ocl_videofilter  a mosaic of the pictures the test's videos pan over,
                     one of them blurred as the test's filters do
    ocl_hashminer    the hashing test's still picture (drawn by the data
                     folder's own generator, SCRIPT)
    ocl_pathtracer   a frame the test itself rendered (PNG, 16:9: made at
                     build time by test_frame.py through the development
                     runner from the built plug-in and data folder)
    cl_fft           an ocean surface of summed waves
    cl_fluid_64k     particles of a fluid splashing in a basin
    any other id     its name on a neutral ground
Nothing here uses a clock or an unseeded random source: every run writes the
same bytes, and a file is written only when its bytes change. Needs
python3-pil, python3-numpy and python3-skimage.
"""

import argparse
import importlib
import io
import json
import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from app_pictures import png, write_if_changed

WIDTH, HEIGHT = 1280, 720
# suffix -> (width, height)
SIZES = [("", 62, 62), ("_full", 360, 211), ("_loading", 1280, 720)]
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def load_module(path):
    """The module of a Python file named on the command line, imported from its folder."""
    folder = os.path.dirname(os.path.abspath(path))
    if folder not in sys.path:
        sys.path.insert(0, folder)
    return importlib.import_module(os.path.splitext(os.path.basename(path))[0])


def rgb(array):
    return Image.fromarray(np.clip(np.round(array), 0, 255).astype(np.uint8), "RGB")


# --- The scenes (1280 x 720 RGB) and the point the list icon is centred on ---------------

def face_scene(args):
    frame = Image.open(args.face_frame).convert("RGB")
    with open(args.face_boxes, "r", encoding="utf-8") as f:
        first = f.readline().split()
    x, y, w, h = (int(v) for v in first[1:5])
    draw = ImageDraw.Draw(frame)
    for inset in range(4):
        draw.rectangle([x - inset, y - inset, x + w + inset, y + h + inset], outline=(40, 230, 60))
    return frame, (x + w / 2.0, y + h / 2.0), w * 3.2


def flow_colours(u, v, maximum):
    """Hue from the direction, saturation from the speed (white where still)."""
    angle = (np.arctan2(-v, -u) / math.pi + 1.0) / 2.0
    speed = np.clip(np.hypot(u, v) / maximum, 0.0, 1.0)
    hsv = np.stack([angle * 255, speed * 255, np.full_like(angle, 255)], axis=-1).astype(np.uint8)
    return np.asarray(Image.fromarray(hsv, "HSV").convert("RGB"), dtype=np.float64)


def flow_scene(args):
    pinwheels = load_module(args.pinwheels)
    with open(args.flow, "r", encoding="utf-8") as f:
        flow = json.load(f)
    width, height, wheels = pinwheels.LARGE
    frame = pinwheels.render(pinwheels.render_background(width, height, 1.0), wheels, 0, 1.0).astype(np.float64)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    u = np.zeros_like(x)
    v = np.zeros_like(x)
    inside = np.zeros(x.shape, dtype=bool)
    for wheel in flow["pinwheels"]:
        cx, cy, r, a = wheel["x"], wheel["y"], wheel["radius"], wheel["radians_per_frame"]
        dx, dy = x - cx, y - cy
        disc = np.hypot(dx, dy) < r
        ca, sa = math.cos(a), math.sin(a)
        u = np.where(disc, ca * dx - sa * dy - dx, u)
        v = np.where(disc, sa * dx + ca * dy - dy, v)
        inside |= disc
    colours = flow_colours(u, v, max(1e-6, float(np.hypot(u, v).max())))
    # The frame on the left, the flow colours on the right, a soft seam.
    blend = np.clip((x - width * 0.42) / (width * 0.16), 0.0, 1.0)[..., None]
    grey = frame.mean(axis=-1, keepdims=True) * 0.35 + 160
    right = np.where(inside[..., None], colours, grey)
    picture = frame * (1 - blend) + right * blend
    first = flow["pinwheels"][0]
    return rgb(picture), (first["x"], first["y"]), first["radius"] * 2.2


def mosaic_scene(args):
    import skimage.data
    import skimage.filters
    import skimage.transform
    tiles = [skimage.data.astronaut()[:, :, :3], skimage.data.coffee()[:, :, :3], skimage.data.chelsea()[:, :, :3]]
    blurred = skimage.filters.gaussian(tiles[0].astype(np.float64) / 255.0, sigma=6, channel_axis=-1) * 255.0
    tiles.append(blurred)
    canvas = np.zeros((HEIGHT, WIDTH, 3), dtype=np.float64) + 20
    cell_w, cell_h, gap = WIDTH // 2, HEIGHT // 2, 4
    for i, tile in enumerate(tiles):
        th, tw = tile.shape[:2]
        # Cover the cell, centred.
        scale = max(cell_w / tw, cell_h / th)
        resized = skimage.transform.resize(tile.astype(np.float64), (int(math.ceil(th * scale)), int(math.ceil(tw * scale))),
                                           order=1, anti_aliasing=True, preserve_range=True)
        top = (resized.shape[0] - cell_h) // 2
        left = (resized.shape[1] - cell_w) // 2
        cell = resized[top:top + cell_h - gap, left:left + cell_w - gap]
        y0, x0 = (i // 2) * cell_h + gap // 2, (i % 2) * cell_w + gap // 2
        canvas[y0:y0 + cell.shape[0], x0:x0 + cell.shape[1]] = cell
    return rgb(canvas), (WIDTH * 0.75, HEIGHT * 0.27), 330


def hashing_scene(args):
    plugin_pictures = load_module(args.hashing)
    still = Image.open(io.BytesIO(plugin_pictures.hashing_frame())).convert("RGBA")
    ground = Image.new("RGBA", still.size, (6, 10, 30, 255))
    picture = Image.alpha_composite(ground, still).convert("RGB").resize((WIDTH, HEIGHT), Image.BICUBIC)
    return picture, (WIDTH / 2.0, HEIGHT / 2.0), 260


def path_scene(args):
    frame = Image.open(args.path_frame).convert("RGB").resize((WIDTH, HEIGHT), Image.LANCZOS)
    return frame, (WIDTH * 0.5, HEIGHT * 0.5), 360


def ocean_scene(args):
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float64)
    horizon = HEIGHT * 0.32
    depth = np.maximum(y - horizon, 1.0)
    # Ground coordinates of the water under each pixel.
    gz = 4000.0 / depth
    gx = (x - WIDTH / 2) * gz / 900.0
    height = np.zeros_like(x)
    slope = np.zeros_like(x)
    waves = [(0.9, 0.2, 1.0), (0.55, -0.6, 0.6), (1.7, 0.9, 0.35), (2.9, -1.3, 0.18), (4.3, 0.4, 0.1)]
    for k, angle, amplitude in waves:
        phase = k * (gx * math.cos(angle) + gz * math.sin(angle))
        height += amplitude * np.sin(phase)
        slope += amplitude * k * np.cos(phase)
    light = np.clip(0.55 + 0.18 * slope, 0, 1.2)
    glint = np.clip(slope - 1.6, 0, 1) ** 2
    distance = np.clip(depth / (HEIGHT - horizon), 0, 1)[..., None]
    water = np.stack([10 + 40 * light, 60 + 90 * light, 110 + 100 * light], -1) + 230 * glint[..., None]
    haze = np.array([175, 200, 220])
    water = water * (0.35 + 0.65 * distance) + haze * (0.65 - 0.65 * distance)
    sky = np.stack([120 + 0 * y, 170 + 40 * y / horizon, 230 + 0 * y], -1)
    picture = np.where((y < horizon)[..., None], sky, water)
    return rgb(picture), (WIDTH / 2.0, HEIGHT * 0.7), 300


def fluid_scene(args):
    rng = np.random.RandomState(64)
    picture = Image.new("RGB", (WIDTH, HEIGHT), (14, 18, 30))
    draw = ImageDraw.Draw(picture)
    draw.rectangle([140, 120, 1140, 660], outline=(120, 130, 150), width=6)
    count = 6000
    # A settled pool at the bottom and a column splashing into it.
    px = np.concatenate([rng.uniform(150, 1130, count // 2), rng.normal(420, 60, count // 4),
                         rng.normal(760, 140, count // 4)])
    py = np.concatenate([rng.uniform(520, 650, count // 2), rng.uniform(200, 560, count // 4),
                         650 - np.abs(rng.normal(0, 90, count // 4)) - 100])
    speed = np.concatenate([rng.uniform(0, 0.3, count // 2), rng.uniform(0.6, 1.0, count // 4),
                            rng.uniform(0.3, 0.8, count // 4)])
    order = np.argsort(speed, kind="stable")
    for i in order:
        s = speed[i]
        colour = (int(20 + 200 * s), int(90 + 140 * s), int(230 - 30 * s))
        draw.ellipse([px[i] - 5, py[i] - 5, px[i] + 5, py[i] + 5], fill=colour)
    return picture, (420, 480), 320


def plain_scene(test_id):
    picture = Image.new("RGB", (WIDTH, HEIGHT), (52, 47, 39))
    draw = ImageDraw.Draw(picture)
    font = ImageFont.truetype(FONT, 64)
    box = draw.textbbox((0, 0), test_id, font=font)
    draw.text(((WIDTH - box[2]) / 2, (HEIGHT - box[3]) / 2), test_id, font=font, fill=(236, 232, 222))
    return picture, (WIDTH / 2.0, HEIGHT / 2.0), HEIGHT


SCENES = {
    "ocl_facefinder": face_scene,
    "ocl_motionfield": flow_scene,
    "ocl_videofilter": mosaic_scene,
    "ocl_hashminer": hashing_scene,
    "ocl_pathtracer": path_scene,
    "cl_fft": ocean_scene,
    "cl_fluid_64k": fluid_scene,
}


# --- Cutting and writing ----------------------------------------------------------------

def cut(scene, focus, side, width, height):
    """The picture of width x height: the whole scene, or (small square) a square of side around focus."""
    if width == WIDTH and height == HEIGHT:
        return scene
    if width == height:
        side = min(side, HEIGHT)
        left = min(max(focus[0] - side / 2.0, 0), WIDTH - side)
        top = min(max(focus[1] - side / 2.0, 0), HEIGHT - side)
        return scene.resize((width, height), Image.LANCZOS, box=(left, top, left + side, top + side))
    # Same aspect: crop the scene's centre to it.
    crop_w = min(WIDTH, HEIGHT * width / height)
    crop_h = crop_w * height / width
    left, top = max(0.0, (WIDTH - crop_w) / 2.0), max(0.0, (HEIGHT - crop_h) / 2.0)
    return scene.resize((width, height), Image.LANCZOS, box=(left, top, left + crop_w, top + crop_h))


def test_ids(test_list_path):
    with open(test_list_path, "r", encoding="utf-8") as f:
        tests = json.load(f).get("tests", [])
    ids = []
    for test in tests:
        name = test.get("test_name", "")
        for postfix in test.get("variant_postfixes", [""]) or [""]:
            if name:
                ids.append((name, name + postfix))
    return ids


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--images", "--tests", "--face-frame", "--face-boxes", "--flow", "--pinwheels", "--hashing",
                   "--path-frame"):
        parser.add_argument(option, required=True)
    args = parser.parse_args(argv)
    scenes = {}
    for name, test_id in test_ids(args.tests):
        if name not in scenes:
            scenes[name] = SCENES[name](args) if name in SCENES else plain_scene(name)
        scene, focus, side = scenes[name]
        for suffix, width, height in SIZES:
            write_if_changed(os.path.join(args.images, test_id + suffix + ".png"),
                             png(cut(scene, focus, side, width, height)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
