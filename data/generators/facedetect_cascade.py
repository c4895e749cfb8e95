#!/usr/bin/env python3
"""Converts the packaged frontal-face Haar cascade for the face-detection test.

    facedetect_cascade.py --output DIR --source DATA_DIR

Reads haarcascade_frontalface_alt.xml of Debian's opencv-data package (the
cascade format with stages of weak classifiers and one feature table) and
writes, for every data prefix of DATA_DIR/datafolder.json,
    DIR/data/<prefix>/media/common/facedetect/haarcascade_frontalface_alt.xml
in the tree format that the test's cascade reader walks: <size>, then
<stages> of <trees>, each tree one node (feature rects, tilted 0, threshold,
left_val and right_val from the two leaf values), stage_threshold, parent
and next. The source's leading comment (its licence) is kept. The output is
the same on every run. Python 3 standard library only.
"""

import argparse
import json
import os
import sys
import xml.etree.ElementTree as ET

SOURCE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml"
NAME = "haarcascade_frontalface_alt.xml"


def licence_comment(text):
    start = text.find("<!--")
    end = text.find("-->", start)
    if start < 0 or end < 0 or start > text.find("<opencv_storage"):
        raise SystemExit("%s: no leading licence comment" % SOURCE)
    return text[start:end + 3]


def words(element, name):
    child = element.find(name)
    if child is None or child.text is None:
        raise SystemExit("%s: missing <%s>" % (SOURCE, name))
    return child.text.split()


def convert(text):
    root = ET.fromstring(text)
    cascade = root.find("cascade")
    if cascade is None:
        raise SystemExit("%s: no <cascade>" % SOURCE)
    width = int(words(cascade, "width")[0])
    height = int(words(cascade, "height")[0])
    features = []
    for feature in cascade.find("features"):
        rects = [" ".join(r.text.split()) for r in feature.find("rects")]
        tilted = feature.find("tilted")
        if tilted is not None and int(tilted.text) != 0:
            raise SystemExit("%s: tilted features cannot be converted" % SOURCE)
        features.append(rects)

    out = ['<?xml version="1.0"?>', licence_comment(text), "<opencv_storage>",
           '<haarcascade_frontalface_alt type_id="opencv-haar-classifier">',
           "  <size>%d %d</size>" % (width, height), "  <stages>"]
    for index, stage in enumerate(cascade.find("stages")):
        out.append("    <_>")
        out.append("      <!-- stage %d -->" % index)
        out.append("      <trees>")
        for tree_index, weak in enumerate(stage.find("weakClassifiers")):
            nodes = words(weak, "internalNodes")
            leaves = words(weak, "leafValues")
            if len(nodes) != 4 or len(leaves) != 2:
                raise SystemExit("%s: stage %d holds a tree that is not a stump" % (SOURCE, index))
            feature = features[int(nodes[2])]
            out.append("        <_>")
            out.append("          <!-- tree %d -->" % tree_index)
            out.append("          <_>")
            out.append("            <!-- root node -->")
            out.append("            <feature>")
            out.append("              <rects>")
            for rect in feature:
                out.append("                <_>%s</_>" % rect)
            out.append("              </rects>")
            out.append("              <tilted>0</tilted></feature>")
            out.append("            <threshold>%s</threshold>" % nodes[3])
            out.append("            <left_val>%s</left_val>" % leaves[0])
            out.append("            <right_val>%s</right_val></_></_>" % leaves[1])
        out.append("      </trees>")
        out.append("      <stage_threshold>%s</stage_threshold>" % words(stage, "stageThreshold")[0])
        out.append("      <parent>%d</parent>" % (index - 1))
        out.append("      <next>-1</next></_>")
    out.append("  </stages>")
    out.append("</haarcascade_frontalface_alt>")
    out.append("</opencv_storage>")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    with open(os.path.join(args.source, "datafolder.json"), encoding="utf-8") as f:
        prefixes = json.load(f)["prefixes"]
    with open(SOURCE, encoding="utf-8") as f:
        converted = convert(f.read())
    for prefix in prefixes:
        folder = os.path.join(args.output, "data", prefix, "media", "common", "facedetect")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, NAME), "w", encoding="utf-8", newline="\n") as f:
            f.write(converted)
    return 0


if __name__ == "__main__":
    sys.exit(main())
