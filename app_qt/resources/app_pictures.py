#!/usr/bin/env python3
"""Writes the pictures of the application's views and of its shipped tests.

    app_pictures.py --resources DIR --images DIR --tests benchmark_tests.json

DIR of --resources receives every picture the views name as a compiled-in
resource (":/<name>.png"), each with a "retina_<name>.png" twin of twice its
size, and "app_pictures.qrc" listing them (written last, so that its time
stamp follows the pictures). DIR of --images receives, for every test id of
the test list (test name followed by each variant postfix), the list icon
"<id>.png", the description picture "<id>_full.png" and the loading-screen
picture "<id>_loading.png".

Every picture is one flat colour of its own (no two files share a colour), so
a test can tell from a pixel which picture a widget shows. Files are written
deterministically and only when their bytes change. Python 3 standard library
only; the PNG writer is the one of the data folder's generators.
"""

import argparse
import colorsys
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "generators"))
from plugin_pictures import png_bytes  # noqa: E402

# Compiled-in pictures of the views: name -> (width, height) at ratio 1.
VIEW_PICTURES = [
    ("logo", 244, 82),
    ("start", 166, 166),
    ("start_hover", 166, 166),
    ("start_pressed", 166, 166),
    ("select", 92, 92),
    ("select_hover", 92, 92),
    ("select_pressed", 92, 92),
    ("start_bg", 245, 245),
] + [
    ("%s_%s" % (button, state), 80, 80)
    for button in ("home", "results", "compare", "info", "settings")
    for state in ("base", "active")
] + [
    ("arrow", 22, 23),
    ("checkbox_check", 22, 22),
    ("checkbox_uncheck", 22, 22),
    ("group_checkbox_check", 22, 22),
    ("group_checkbox_uncheck", 22, 22),
    ("cpu", 40, 40),
] + [
    ("config_" + kind, 40, 40) for kind in ("acc", "cpu", "dgpu", "igpu", "mgpu", "soc")
] + [
    ("skip", 90, 33),
    ("skip_hover", 90, 33),
    ("stop", 90, 33),
    ("stop_hover", 90, 33),
] + [
    ("loupe", 32, 32),
    ("duel_blue_arrow_left", 58, 64),
    ("duel_blue_arrow_right", 58, 64),
    ("duel_red_arrow", 58, 64),
    ("duel_green_arrow", 58, 64),
    ("duel_arrow_blank", 58, 64),
] + [
    # Section icons of the system-information page ("cpu" is above).
    (name, 40, 40) for name in ("device", "display", "chipset", "gpu", "3d_api", "ram", "storage", "features",
                                "battery", "front_camera", "back_camera", "windows")
] + [
    # The settings page: the maker's logo and the six social buttons.
    ("org_logo", 242, 29),
] + [
    ("social_" + name, 64, 64) for name in ("twitter", "linkedin", "youtube", "vimeo", "gplus", "facebook")
]

# Pictures of one test in the image folder: suffix -> (width, height).
TEST_PICTURES = [("", 62, 62), ("_full", 360, 211), ("_loading", 1280, 720)]

RETINA = "retina_"
QRC_NAME = "app_pictures.qrc"


class Palette:
    """Hands out colours that differ from every colour handed out before."""

    def __init__(self):
        self.used = set()
        self.step = 0

    def next(self):
        while True:
            # Golden-ratio hue steps with three lightness rings: well spread
            # and never repeating for the few hundred files written here.
            hue = (self.step * 0.6180339887) % 1.0
            lightness = (0.35, 0.5, 0.65)[(self.step // 7) % 3]
            self.step += 1
            r, g, b = colorsys.hls_to_rgb(hue, lightness, 0.7)
            colour = (int(r * 255), int(g * 255), int(b * 255))
            if colour not in self.used:
                self.used.add(colour)
                return colour


def flat_png(width, height, colour):
    row = bytes(colour) * width
    return png_bytes(width, height, 3, [row] * height)


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def test_ids(test_list_path):
    with open(test_list_path, "r", encoding="utf-8") as f:
        tests = json.load(f).get("tests", [])
    ids = []
    for test in tests:
        name = test.get("test_name", "")
        for postfix in test.get("variant_postfixes", [""]) or [""]:
            if name:
                ids.append(name + postfix)
    return ids


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--resources", required=True)
    parser.add_argument("--images", required=True)
    parser.add_argument("--tests", required=True)
    args = parser.parse_args(argv)

    palette = Palette()
    qrc_files = []
    for name, width, height in VIEW_PICTURES:
        for prefix, scale in (("", 1), (RETINA, 2)):
            file_name = prefix + name + ".png"
            write_if_changed(os.path.join(args.resources, file_name),
                             flat_png(width * scale, height * scale, palette.next()))
            qrc_files.append(file_name)

    for test_id in test_ids(args.tests):
        for suffix, width, height in TEST_PICTURES:
            write_if_changed(os.path.join(args.images, test_id + suffix + ".png"),
                             flat_png(width, height, palette.next()))

    entries = "".join('    <file>%s</file>\n' % name for name in qrc_files)
    qrc = '<!DOCTYPE RCC><RCC version="1.0">\n  <qresource prefix="/">\n%s  </qresource>\n</RCC>\n' % entries
    # Always rewritten: its time stamp tells the build that this step ran.
    with open(os.path.join(args.resources, QRC_NAME), "w", encoding="utf-8") as f:
        f.write(qrc)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
