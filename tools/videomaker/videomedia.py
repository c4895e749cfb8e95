"""Helpers of the scripts that make videos for the data folder.

A script composes its frames as PNG files in a work folder, has the video
maker encode them (encode) and copies the results into the data folder's
tree for every data prefix (install). Import it with this folder on the
module path (the data build sets PYTHONPATH).
"""

import argparse
import json
import os
import shutil
import subprocess


def arguments(*extra):
    """The options every such script takes (--videomaker, --source, --output,
    --work) and the required options named in EXTRA, parsed."""
    parser = argparse.ArgumentParser()
    for name in ("--videomaker", "--source", "--output", "--work") + extra:
        parser.add_argument(name, required=True)
    return parser.parse_args()


def data_prefixes(source):
    """The data prefixes of SOURCE/datafolder.json."""
    with open(os.path.join(source, "datafolder.json"), encoding="utf-8") as f:
        return json.load(f)["prefixes"]


def encode(videomaker, frames, video, width, height, fps, chroma="420", quality=None):
    """Encodes the PNG files FRAMES, in order, into the Ogg Theora file VIDEO
    (the video maker's own quality unless QUALITY is given)."""
    command = [videomaker, "--output", video, "--width", str(width), "--height", str(height), "--fps", str(fps),
               "--frames", str(len(frames)), "--format", chroma]
    if quality is not None:
        command += ["--quality", str(quality)]
    for path in frames:
        command += ["--png", path]
    subprocess.run(command, check=True)


def install(files, output, prefixes, folder):
    """Copies FILES into OUTPUT/data/<prefix>/FOLDER/ for every prefix."""
    for prefix in prefixes:
        target = os.path.join(output, "data", prefix, folder)
        os.makedirs(target, exist_ok=True)
        for path in files:
            shutil.copyfile(path, os.path.join(target, os.path.basename(path)))
