#!/usr/bin/env python3
"""Writes the C++ table of the kernel and shader sources that the data folder
build puts into the synchronised folder: the SHA-256 of every file of
DATA_DIR/src_cl and DATA_DIR/src_gl that build_datafolder.py copies (the same
exclusions), sorted, with the path of each in a comment.

    known_sources.py --source DATA_DIR --output FILE.cpp [--config FILE]

Python 3 standard library only.
"""

import argparse
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_datafolder  # noqa: E402

SOURCE_FOLDERS = ("src_cl", "src_gl")


def known_sources(source, config):
    """(digest, "src_cl/..." path) of every source file, sorted by digest."""
    found = {}
    for folder in SOURCE_FOLDERS:
        root = os.path.join(source, folder)
        if not os.path.isdir(root):
            continue
        for rel, full in build_datafolder.walk_files(root, config["exclude"]):
            with open(full, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            found.setdefault(digest, folder + "/" + rel)
    return sorted(found.items())


def table_text(entries):
    lines = [
        "// Written by tools/datafolder/known_sources.py from data/src_cl and",
        "// data/src_gl; every change of a source writes it again.",
        "#include <qx/known_sources.h>",
        "",
        "namespace qx {",
        "",
        "const char* const kKnownSourceDigests[] = {",
    ]
    for digest, path in entries:
        lines.append('    "%s", // %s' % (digest, path))
    lines += [
        "};",
        "const std::size_t kKnownSourceCount = %d;" % len(entries),
        "",
        "} // namespace qx",
        "",
    ]
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(description="Writes the table of known kernel and shader sources.")
    parser.add_argument("--source", required=True, help="the repository's data folder")
    parser.add_argument("--output", required=True, help="the C++ file to write")
    parser.add_argument("--config", help="configuration (default: SOURCE/datafolder.json)")
    args = parser.parse_args(argv)
    config = build_datafolder.load_config(args.config or os.path.join(args.source, "datafolder.json"))
    data = table_text(known_sources(args.source, config)).encode("utf-8")
    build_datafolder.replace_atomically(os.path.abspath(args.output), lambda f: f.write(data), 0o644)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
