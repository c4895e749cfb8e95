#!/usr/bin/python3
"""Draws the pictures of the application's views.

    app_pictures.py --resources DIR

DIR receives every picture the views name as a compiled-in resource
(":/<name>.png"), each with a "retina_<name>.png" twin of twice its size, and
"app_pictures.qrc" listing them (written last, so that its time stamp follows
the pictures). The tests' own pictures come from test_pictures.py.

Every picture is a flat vector drawing of what it stands for: check boxes
(empty, checked and, for groups, mixed), the logo, the start and select
buttons in their states, the menu buttons (a house, a chart, a pair of
scales, an "i", a gear) light on the dark menu and dark on the light active
tab so that their captions read, the device and section icons, the arrows of
the duel (an empty picture for the side that does not lead). Shapes are drawn four times larger and scaled down (smooth edges);
the lettering uses DejaVu Sans (fonts-dejavu-core). The drawing involves no
clock or random source, so every run writes the same bytes; a file is
written only when its bytes change. Needs python3-pil.
"""

import argparse
import io
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

RETINA = "retina_"
QRC_NAME = "app_pictures.qrc"
OVERSAMPLE = 4
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# The views' colours.
MENU_DARK = (52, 47, 39)          # the menu's background (#342f27)
TILE_DARK = (68, 62, 52)          # a menu button at rest
ON_DARK = (236, 232, 222)         # drawing on the dark tiles
GREEN = (164, 226, 104)           # the views' light green (#a4e268)
GREEN_MID = (110, 168, 56)
GREEN_DARK = (63, 107, 31)        # white text reads on it (contrast above 6:1)
GREEN_DEEP = (45, 78, 22)
WHITE = (255, 255, 255)
RED = (200, 52, 44)
BLUE = (40, 110, 200)


class Pen:
    """Draws in the picture's own units (its size at ratio 1) on an oversampled canvas."""

    def __init__(self, width, height, scale):
        self.scale = scale * OVERSAMPLE
        self.size = (width * scale, height * scale)
        self.image = Image.new("RGBA", (width * self.scale, height * self.scale), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.image)

    def p(self, x, y):
        return (x * self.scale, y * self.scale)

    def box(self, x0, y0, x1, y1):
        return [x0 * self.scale, y0 * self.scale, x1 * self.scale - 1, y1 * self.scale - 1]

    def w(self, width):
        return max(1, int(round(width * self.scale)))

    def rect(self, x0, y0, x1, y1, fill=None, outline=None, width=1, radius=0):
        if radius:
            self.draw.rounded_rectangle(self.box(x0, y0, x1, y1), radius=radius * self.scale, fill=fill,
                                        outline=outline, width=self.w(width) if outline else 0)
        else:
            self.draw.rectangle(self.box(x0, y0, x1, y1), fill=fill, outline=outline,
                                width=self.w(width) if outline else 0)

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=None, width=1):
        self.draw.ellipse(self.box(x0, y0, x1, y1), fill=fill, outline=outline, width=self.w(width) if outline else 0)

    def circle(self, cx, cy, r, fill=None, outline=None, width=1):
        self.ellipse(cx - r, cy - r, cx + r, cy + r, fill, outline, width)

    def polygon(self, points, fill=None):
        self.draw.polygon([self.p(x, y) for x, y in points], fill=fill)

    def line(self, points, fill, width):
        self.draw.line([self.p(x, y) for x, y in points], fill=fill, width=self.w(width), joint="curve")
        r = width / 2.0
        for x, y in (points[0], points[-1]):
            self.circle(x, y, r, fill=fill)

    def text(self, cx, cy, text, size, fill):
        font = ImageFont.truetype(FONT_BOLD, max(1, int(round(size * self.scale))))
        left, top, right, bottom = self.draw.textbbox((0, 0), text, font=font)
        x = cx * self.scale - (left + right) / 2.0
        y = cy * self.scale - (top + bottom) / 2.0
        self.draw.text((x, y), text, font=font, fill=fill)

    def png(self):
        return png(self.image.resize(self.size, Image.LANCZOS))


def png(image):
    """The picture's PNG bytes, which depend on its pixels alone."""
    out = io.BytesIO()
    image.save(out, format="PNG", optimize=False, compress_level=9)
    return out.getvalue()


# --- Check boxes -----------------------------------------------------------------

def check_mark(pen, x0, y0, side, colour, width):
    pen.line([(x0 + side * 0.24, y0 + side * 0.52), (x0 + side * 0.43, y0 + side * 0.71),
              (x0 + side * 0.77, y0 + side * 0.3)], colour, width)


def checkbox(state, group=False):
    """An empty box, a green box with a white check mark, or (groups) a box with a bar."""
    def paint(pen):
        side = 22.0
        inset = 2.0
        radius = 3.5
        if state == "uncheck":
            pen.rect(inset, inset, side - inset, side - inset, fill=WHITE, outline=(96, 100, 96), width=2,
                     radius=radius)
        else:
            fill = GREEN_DARK if not group else GREEN_DEEP
            pen.rect(inset, inset, side - inset, side - inset, fill=fill, outline=GREEN_DEEP, width=1, radius=radius)
            if state == "check":
                check_mark(pen, inset, inset, side - 2 * inset, WHITE, 2.6)
            else:
                pen.line([(6.5, 11), (15.5, 11)], WHITE, 2.8)
    return paint


# --- Menu buttons ---------------------------------------------------------------

def menu_tile(icon, active):
    """A menu button: the icon above the caption (the caption takes the lowest quarter)."""
    def paint(pen):
        colour = GREEN_DARK if active else ON_DARK
        if active:
            pen.rect(0, 0, 80, 80, fill=WHITE)
            pen.rect(0, 0, 80, 3, fill=GREEN_MID)
        else:
            pen.rect(0, 0, 80, 80, fill=TILE_DARK)
        icon(pen, 40, 33, colour, WHITE if active else TILE_DARK)
    return paint


def house(pen, cx, cy, c, back):
    pen.polygon([(cx - 19, cy - 1), (cx, cy - 19), (cx + 19, cy - 1)], fill=c)
    pen.rect(cx - 13, cy - 3, cx + 13, cy + 17, fill=c)
    pen.rect(cx - 4, cy + 5, cx + 4, cy + 17, fill=back)
    pen.rect(cx + 8, cy - 17, cx + 13, cy - 7, fill=c)


def chart(pen, cx, cy, c, back):
    pen.rect(cx - 19, cy + 14, cx + 19, cy + 17, fill=c)
    pen.rect(cx - 19, cy - 18, cx - 16, cy + 17, fill=c)
    for i, h in enumerate((12, 22, 16, 30)):
        x = cx - 12 + i * 8
        pen.rect(x, cy + 13 - h, x + 6, cy + 13, fill=c)


def scales(pen, cx, cy, c, back):
    pen.rect(cx - 1.5, cy - 16, cx + 1.5, cy + 14, fill=c)
    pen.rect(cx - 9, cy + 13, cx + 9, cy + 17, fill=c, radius=1.5)
    pen.line([(cx - 17, cy - 11), (cx + 17, cy - 11)], c, 3)
    pen.circle(cx, cy - 16, 3, fill=c)
    for side in (-1, 1):
        x = cx + side * 14
        pen.line([(x, cy - 11), (x - 6, cy + 3)], c, 1.5)
        pen.line([(x, cy - 11), (x + 6, cy + 3)], c, 1.5)
        pen.draw.chord(pen.box(x - 8, cy - 4, x + 8, cy + 10), 0, 180, fill=c)


def info(pen, cx, cy, c, back):
    pen.circle(cx, cy, 18, fill=c)
    pen.circle(cx, cy - 9, 3.2, fill=back)
    pen.rect(cx - 3, cy - 3, cx + 3, cy + 11, fill=back, radius=1)


def gear(pen, cx, cy, c, back):
    teeth = 8
    for i in range(teeth):
        a = 2 * math.pi * i / teeth
        corners = []
        for da, r in ((-0.2, 12), (-0.14, 19), (0.14, 19), (0.2, 12)):
            corners.append((cx + r * math.cos(a + da), cy + r * math.sin(a + da)))
        pen.polygon(corners, fill=c)
    pen.circle(cx, cy, 14.5, fill=c)
    pen.circle(cx, cy, 6, fill=back)


MENU_ICONS = {"home": house, "results": chart, "compare": scales, "info": info, "settings": gear}


# --- Start and select buttons --------------------------------------------------------

BUTTON_STATES = {
    # state: (fill, ring, mark)
    "start": (GREEN, GREEN_MID, GREEN_DEEP),
    "start_hover": ((186, 240, 132), GREEN_MID, GREEN_DEEP),
    "start_pressed": ((140, 200, 84), GREEN_DEEP, GREEN_DEEP),
    "start_disabled": ((214, 216, 212), (170, 172, 168), (150, 152, 148)),
    "select": (GREEN_DARK, GREEN_DEEP, WHITE),
    "select_hover": ((70, 118, 34), GREEN_DEEP, WHITE),
    "select_pressed": (GREEN_DEEP, (30, 52, 14), WHITE),
    "select_disabled": ((184, 186, 182), (150, 152, 148), (235, 235, 235)),
}


def start_button(state):
    """A round button with a play triangle above its caption (black, centred)."""
    fill, ring, mark = BUTTON_STATES[state]

    def paint(pen):
        pen.circle(83, 83, 80, fill=ring)
        pen.circle(83, 83, 74, fill=fill)
        pen.polygon([(72, 28), (72, 56), (96, 42)], fill=mark)
    return paint


def select_button(state):
    """A round button with a ticked list above its caption (white, centred)."""
    fill, ring, mark = BUTTON_STATES[state]

    def paint(pen):
        pen.circle(46, 46, 45, fill=ring)
        pen.circle(46, 46, 42, fill=fill)
        # Small, above the two lines a wrapped caption takes.
        for i in range(3):
            y = 8.5 + i * 4.5
            check_mark(pen, 36, y - 2.6, 4.5, mark, 1.1)
            pen.line([(42, y), (55, y)], mark, 1.3)
    return paint


def start_background(pen):
    pen.rect(1, 1, 244, 244, fill=(238, 245, 230), outline=(214, 232, 196), width=3, radius=36)


# --- Logos ------------------------------------------------------------------------------

def emblem(pen, cx, cy, r):
    """A ring with a tail (the product's initial) on a green disc."""
    pen.circle(cx, cy, r, fill=GREEN)
    pen.circle(cx, cy, r * 0.62, outline=MENU_DARK, width=r * 0.2)
    pen.line([(cx + r * 0.22, cy + r * 0.22), (cx + r * 0.62, cy + r * 0.62)], MENU_DARK, r * 0.2)


def logo(pen):
    pen.rect(0, 0, 244, 82, fill=MENU_DARK, radius=10)
    emblem(pen, 41, 41, 28)
    pen.text(154, 36, "Quintor", 28, WHITE)
    pen.text(154, 63, "C L  B E N C H", 11, GREEN)


def org_logo(pen):
    emblem(pen, 14.5, 14.5, 13)
    pen.text(136, 15, "QUINTOR LABS", 20, GREEN_DEEP)


# --- Small icons ------------------------------------------------------------------------

def arrow(pen):
    pen.line([(8, 5), (15, 11.5), (8, 18)], (90, 96, 90), 3)


def loupe(pen):
    pen.circle(13, 13, 9, outline=(90, 96, 90), width=3.2)
    pen.line([(20, 20), (28, 28)], (90, 96, 90), 4.5)


def chip(pen, c, pins=True):
    if pins:
        for i in range(4):
            o = 10 + i * 6.7
            pen.rect(o - 1.2, 4, o + 1.2, 36, fill=c)
            pen.rect(4, o - 1.2, 36, o + 1.2, fill=c)
    pen.rect(8, 8, 32, 32, fill=c, radius=2.5)


def cpu(pen):
    chip(pen, GREEN_DARK)
    pen.rect(13, 13, 27, 27, fill=WHITE, radius=1.5)
    pen.text(20, 20.2, "CPU", 6, GREEN_DARK)


def card(pen, x0, y0, c, fan=True):
    pen.rect(x0, y0, x0 + 30, y0 + 17, fill=c, radius=2)
    pen.rect(x0 + 4, y0 + 17, x0 + 22, y0 + 21, fill=c)
    if fan:
        pen.circle(x0 + 11, y0 + 8.5, 6, fill=WHITE)
        pen.circle(x0 + 11, y0 + 8.5, 2, fill=c)
        pen.rect(x0 + 20, y0 + 4, x0 + 27, y0 + 13, fill=WHITE, radius=1)


def config_acc(pen):
    pen.rect(4, 10, 36, 28, fill=BLUE, radius=2)
    pen.rect(8, 28, 30, 33, fill=BLUE)
    for i in range(5):
        pen.rect(8 + i * 5.5, 14, 11 + i * 5.5, 24, fill=WHITE)


def config_dgpu(pen):
    card(pen, 5, 9, GREEN_DARK)


def config_igpu(pen):
    chip(pen, GREEN_DARK)
    pen.rect(12, 13, 28, 25, fill=WHITE, radius=1)
    pen.polygon([(14, 24), (19, 17), (23, 22), (26, 19), (26, 24)], fill=GREEN_DARK)


def config_mgpu(pen):
    card(pen, 9, 3, GREEN_MID, fan=True)
    card(pen, 3, 15, GREEN_DARK, fan=True)


def config_soc(pen):
    chip(pen, (70, 90, 120))
    for i in range(3):
        for j in range(3):
            colour = (GREEN, WHITE, (150, 200, 240))[(i + j) % 3]
            pen.rect(11 + i * 6.3, 11 + j * 6.3, 16 + i * 6.3, 16 + j * 6.3, fill=colour)


def section(draw_icon):
    def paint(pen):
        draw_icon(pen, GREEN_DARK)
    return paint


def icon_device(pen, c):
    pen.rect(7, 8, 33, 27, fill=c, radius=2)
    pen.rect(10, 11, 30, 24, fill=WHITE)
    pen.polygon([(3, 29), (37, 29), (34, 33), (6, 33)], fill=c)


def icon_display(pen, c):
    pen.rect(4, 6, 36, 28, fill=c, radius=2)
    pen.rect(7, 9, 33, 25, fill=WHITE)
    pen.rect(17, 28, 23, 33, fill=c)
    pen.rect(11, 33, 29, 36, fill=c, radius=1)


def icon_chipset(pen, c):
    chip(pen, c)
    pen.circle(20, 20, 6, fill=WHITE)
    pen.circle(20, 20, 2.5, fill=c)


def icon_gpu(pen, c):
    card(pen, 5, 9, c)


def icon_3d_api(pen, c):
    top = [(20, 5), (34, 12), (20, 19), (6, 12)]
    pen.polygon(top, fill=(120, 180, 70))
    pen.polygon([(6, 12), (20, 19), (20, 35), (6, 28)], fill=c)
    pen.polygon([(34, 12), (20, 19), (20, 35), (34, 28)], fill=GREEN_DEEP)


def icon_ram(pen, c):
    pen.rect(3, 12, 37, 26, fill=c, radius=1.5)
    for i in range(4):
        pen.rect(6 + i * 8, 15, 11 + i * 8, 22, fill=WHITE)
    for i in range(9):
        pen.rect(5 + i * 3.5, 26, 6.8 + i * 3.5, 30, fill=c)


def icon_storage(pen, c):
    pen.rect(7, 9, 33, 31, fill=c)
    pen.ellipse(7, 4, 33, 14, fill=(120, 180, 70))
    pen.draw.chord(pen.box(7, 26, 33, 36), 0, 180, fill=c)
    pen.line([(8, 20), (32, 20)], WHITE, 1.2)
    pen.circle(28, 27, 1.6, fill=GREEN)


def icon_features(pen, c):
    points = []
    for i in range(10):
        r = 16 if i % 2 == 0 else 7
        a = -math.pi / 2 + i * math.pi / 5
        points.append((20 + r * math.cos(a), 21 + r * math.sin(a)))
    pen.polygon(points, fill=c)


def icon_battery(pen, c):
    pen.rect(4, 12, 33, 28, outline=c, width=2.5, radius=2)
    pen.rect(33, 16, 37, 24, fill=c)
    pen.rect(8, 16, 24, 24, fill=c)


def camera(pen, c, lens_front):
    pen.rect(4, 12, 36, 32, fill=c, radius=3)
    pen.rect(13, 8, 25, 13, fill=c, radius=1)
    pen.circle(20, 22, 7, fill=WHITE)
    pen.circle(20, 22, 4, fill=c)
    if lens_front:
        pen.circle(31, 16, 1.8, fill=GREEN)
    else:
        pen.rect(7, 15, 11, 18, fill=WHITE)


def icon_front_camera(pen, c):
    camera(pen, c, True)


def icon_back_camera(pen, c):
    camera(pen, c, False)


def icon_windows(pen, c):
    pen.rect(4, 7, 36, 33, fill=c, radius=2)
    pen.rect(7, 13, 33, 30, fill=WHITE)
    for i, colour in enumerate((RED, (230, 180, 40), GREEN)):
        pen.circle(9 + i * 4, 10, 1.3, fill=colour)
    pen.rect(10, 16, 19, 27, fill=(190, 225, 160))
    pen.line([(22, 18), (30, 18)], c, 1.3)
    pen.line([(22, 22), (30, 22)], c, 1.3)
    pen.line([(22, 26), (28, 26)], c, 1.3)


SECTION_ICONS = {
    "device": icon_device, "display": icon_display, "chipset": icon_chipset, "gpu": icon_gpu,
    "3d_api": icon_3d_api, "ram": icon_ram, "storage": icon_storage, "features": icon_features,
    "battery": icon_battery, "front_camera": icon_front_camera, "back_camera": icon_back_camera,
    "windows": icon_windows,
}


# --- Benchmark page controls, duel arrows, follow-us buttons ------------------------------

def control(kind, hover):
    def paint(pen):
        fill = ((88, 96, 88) if hover else (60, 66, 60)) if kind == "skip" else \
            ((220, 70, 60) if hover else (180, 44, 38))
        pen.rect(1, 1, 89, 32, fill=fill, outline=(30, 30, 30), width=1, radius=6)
        if kind == "skip":
            pen.polygon([(33, 9), (33, 24), (44, 16.5)], fill=WHITE)
            pen.polygon([(44, 9), (44, 24), (55, 16.5)], fill=WHITE)
            pen.rect(55, 9, 58, 24, fill=WHITE)
        else:
            pen.rect(37.5, 9, 52.5, 24, fill=WHITE, radius=1.5)
    return paint


def duel_arrow(direction, colour):
    """A broad arrow toward the leading device (left: yours, right: the
    other); its body carries the lead text (white, 12 px, centred)."""
    def paint(pen):
        points = [(2, 32), (22, 8), (22, 21), (56, 21), (56, 43), (22, 43), (22, 56)]
        if direction == "right":
            points = [(58 - x, y) for x, y in points]
        pen.polygon(points, fill=colour)
    return paint


def duel_blank(pen):
    """The side that does not lead shows nothing."""


SOCIAL = {
    # name: (colour, drawing)
    "twitter": ((29, 155, 240), "bird"),
    "linkedin": ((10, 102, 194), "in"),
    "youtube": ((220, 30, 30), "play"),
    "vimeo": ((26, 183, 234), "v"),
    "gplus": ((219, 68, 55), "g+"),
    "facebook": ((24, 119, 242), "f"),
}


def social(name):
    colour, mark = SOCIAL[name]

    def paint(pen):
        pen.circle(32, 32, 31, fill=colour)
        if mark == "play":
            pen.rect(15, 20, 49, 44, fill=WHITE, radius=7)
            pen.polygon([(28, 25), (28, 39), (40, 32)], fill=colour)
        elif mark == "bird":
            pen.circle(30, 34, 12, fill=WHITE)
            pen.circle(40, 24, 6.5, fill=WHITE)
            pen.polygon([(45, 21), (52, 19), (46, 26)], fill=WHITE)
            pen.polygon([(18, 22), (31, 30), (21, 36)], fill=WHITE)
            pen.circle(41, 23, 1.4, fill=colour)
        else:
            pen.text(32, 33, mark, 26 if len(mark) == 1 else 22, WHITE)
    return paint


# --- The list -----------------------------------------------------------------------------

def view_pictures():
    """(name, width, height, painter) for every compiled-in picture."""
    pictures = [("logo", 244, 82, logo)]
    for state in ("", "_hover", "_pressed", "_disabled"):
        pictures.append(("start" + state, 166, 166, start_button("start" + state)))
    for state in ("", "_hover", "_pressed", "_disabled"):
        pictures.append(("select" + state, 92, 92, select_button("select" + state)))
    pictures.append(("start_bg", 245, 245, start_background))
    for button in ("home", "results", "compare", "info", "settings"):
        for state in ("base", "active"):
            pictures.append(("%s_%s" % (button, state), 80, 80, menu_tile(MENU_ICONS[button], state == "active")))
    pictures += [
        ("arrow", 22, 23, arrow),
        ("checkbox_check", 22, 22, checkbox("check")),
        ("checkbox_uncheck", 22, 22, checkbox("uncheck")),
        ("group_checkbox_check", 22, 22, checkbox("check", True)),
        ("group_checkbox_mixed", 22, 22, checkbox("mixed", True)),
        ("group_checkbox_uncheck", 22, 22, checkbox("uncheck", True)),
        ("cpu", 40, 40, cpu),
        ("config_acc", 40, 40, config_acc),
        ("config_cpu", 40, 40, cpu),
        ("config_dgpu", 40, 40, config_dgpu),
        ("config_igpu", 40, 40, config_igpu),
        ("config_mgpu", 40, 40, config_mgpu),
        ("config_soc", 40, 40, config_soc),
        ("skip", 90, 33, control("skip", False)),
        ("skip_hover", 90, 33, control("skip", True)),
        ("stop", 90, 33, control("stop", False)),
        ("stop_hover", 90, 33, control("stop", True)),
        ("loupe", 32, 32, loupe),
        ("duel_blue_arrow_left", 58, 64, duel_arrow("left", BLUE)),
        ("duel_blue_arrow_right", 58, 64, duel_arrow("right", BLUE)),
        ("duel_red_arrow", 58, 64, duel_arrow("right", RED)),
        ("duel_green_arrow", 58, 64, duel_arrow("left", GREEN_DARK)),
        ("duel_arrow_blank", 58, 64, duel_blank),
    ]
    for name, icon in SECTION_ICONS.items():
        pictures.append((name, 40, 40, section(icon)))
    pictures.append(("org_logo", 242, 29, org_logo))
    for name in ("twitter", "linkedin", "youtube", "vimeo", "gplus", "facebook"):
        pictures.append(("social_" + name, 64, 64, social(name)))
    return pictures


def render(width, height, painter, scale):
    pen = Pen(width, height, scale)
    painter(pen)
    return pen.png()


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


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--resources", required=True)
    args = parser.parse_args(argv)

    qrc_files = []
    for name, width, height, painter in view_pictures():
        for prefix, scale in (("", 1), (RETINA, 2)):
            file_name = prefix + name + ".png"
            write_if_changed(os.path.join(args.resources, file_name), render(width, height, painter, scale))
            qrc_files.append(file_name)

    entries = "".join('    <file>%s</file>\n' % name for name in qrc_files)
    qrc = '<!DOCTYPE RCC><RCC version="1.0">\n  <qresource prefix="/">\n%s  </qresource>\n</RCC>\n' % entries
    # Always rewritten: its time stamp tells the build that this step ran.
    with open(os.path.join(args.resources, QRC_NAME), "w", encoding="utf-8") as f:
        f.write(qrc)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
