#!/usr/bin/env python3
"""Assembles the synchronised data folder that the data server publishes.

    build_datafolder.py --source DATA_DIR --output OUT_DIR [--work WORK_DIR]
                        [--config FILE] [--extra DIR]... [--no-stream] [--quiet]

Inputs (see data/README.md): the folders of DATA_DIR that the configuration's
"layout" maps into the synchronised folder, the outputs of the generators in
DATA_DIR/generators/*.py, and each --extra folder (mapped to the root).

Output:
    OUT_DIR/content/<path>        every file of the synchronised folder
    OUT_DIR/content/<path>.gz     its gzip copy, where the manifest says so
    OUT_DIR/manifest.json         the manifest (per-file downloads)
    OUT_DIR/manifest.json.gz      the same, gzip-compressed
    OUT_DIR/manifest-stream.json  the manifest naming the stream file
    OUT_DIR/content.stream        every entry's stored form, in manifest order

Idempotent: files whose source did not change are not copied or compressed
again, and the manifests and the stream are rewritten only when an entry
changed. Python 3 standard library only.
"""

import argparse
import datetime
import fnmatch
import gzip
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

MANIFEST_VERSION = 5
CACHE_NAME = "datafolder-cache.json"
CHUNK = 1 << 20

DEFAULT_CONFIG = {
    "prefixes": ["qx"],
    "layout": [
        {"from": "src_cl", "to": "data/{prefix}/src_cl"},
        {"from": "src_gl", "to": "data/{prefix}/src_gl"},
        {"from": "media", "to": "data/{prefix}/media"},
        {"from": "compare", "to": "compare"},
        {"from": "localization", "to": "localization"},
        {"from": "image", "to": "image"},
    ],
    "exclude": [".*", "README.md", "*~"],
    "compress": {"extensions": [], "min_size": 256, "max_ratio": 0.9},
    "properties": [],
}


class BuildError(Exception):
    pass


def log(args, text):
    if not args.quiet:
        print("datafolder: " + text, flush=True)


def load_config(path):
    config = json.loads(json.dumps(DEFAULT_CONFIG))
    if path and os.path.exists(path):
        with open(path, "r", encoding="utf-8") as f:
            loaded = json.load(f)
        if not isinstance(loaded, dict):
            raise BuildError("%s: the configuration must be a JSON object" % path)
        for key, value in loaded.items():
            if key.startswith("_"):
                continue
            if key == "compress":
                config["compress"].update(value)
            else:
                config[key] = value
    return config


def excluded(name, patterns):
    return any(fnmatch.fnmatchcase(name, p) for p in patterns)


def walk_files(root, patterns):
    """(relative "/" path, absolute path) of every file below root."""
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not excluded(d, patterns))
        for name in sorted(files):
            if excluded(name, patterns):
                continue
            full = os.path.join(folder, name)
            if not os.path.isfile(full):
                continue
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            found.append((rel, full))
    return found


def check_entry_path(path):
    parts = path.split("/")
    if not path or path.startswith("/") or any(p in ("", ".", "..") for p in parts):
        raise BuildError("unusable entry path: %r" % path)


def add_source(sources, entry, full, origin):
    check_entry_path(entry)
    if entry in sources:
        raise BuildError("%s comes from both %s and %s" % (entry, sources[entry], full))
    sources[entry] = full


def tree_stamp(paths):
    digest = hashlib.sha256()
    for path in paths:
        if os.path.isdir(path):
            for rel, full in walk_files(path, []):
                st = os.stat(full)
                digest.update(("%s %d %d\n" % (rel, st.st_size, st.st_mtime_ns)).encode("utf-8"))
        elif os.path.isfile(path):
            with open(path, "rb") as f:
                digest.update(f.read())
    return digest.hexdigest()


def run_generators(args, config, sources):
    """Runs DATA_DIR/generators/*.py when they or their inputs changed."""
    gen_dir = os.path.join(args.source, "generators")
    if not os.path.isdir(gen_dir):
        return
    for name in sorted(os.listdir(gen_dir)):
        script = os.path.join(gen_dir, name)
        if not name.endswith(".py") or not os.path.isfile(script) or excluded(name, config["exclude"]):
            continue
        base = name[:-3]
        inputs = os.path.join(gen_dir, base)
        out = os.path.join(args.work, "generated", base)
        stamp_file = out + ".stamp"
        stamp = tree_stamp([script, inputs])
        current = None
        if os.path.exists(stamp_file) and os.path.isdir(out):
            with open(stamp_file, "r", encoding="utf-8") as f:
                current = f.read().strip()
        if current != stamp:
            log(args, "running generator %s" % name)
            temp = out + ".new"
            shutil.rmtree(temp, ignore_errors=True)
            os.makedirs(temp)
            command = [sys.executable, script, "--output", temp, "--source", args.source]
            if subprocess.call(command) != 0:
                shutil.rmtree(temp, ignore_errors=True)
                raise BuildError("generator %s failed" % name)
            shutil.rmtree(out, ignore_errors=True)
            os.replace(temp, out)
            with open(stamp_file, "w", encoding="utf-8") as f:
                f.write(stamp + "\n")
        for rel, full in walk_files(out, config["exclude"]):
            add_source(sources, rel, full, name)


def collect_sources(args, config):
    sources = {}
    for rule in config["layout"]:
        folder = os.path.join(args.source, rule["from"])
        if not os.path.isdir(folder):
            continue
        targets = [rule["to"].replace("{prefix}", p) for p in config["prefixes"]] \
            if "{prefix}" in rule["to"] else [rule["to"]]
        for rel, full in walk_files(folder, config["exclude"]):
            for target in targets:
                add_source(sources, target.rstrip("/") + "/" + rel, full, rule["from"])
    run_generators(args, config, sources)
    for extra in args.extra:
        if not os.path.isdir(extra):
            raise BuildError("--extra %s is not a folder" % extra)
        for rel, full in walk_files(extra, config["exclude"]):
            add_source(sources, rel, full, extra)
    return sources


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        while True:
            chunk = f.read(CHUNK)
            if not chunk:
                break
            digest.update(chunk)
    return digest.hexdigest()


def replace_atomically(path, fill, mode=None):
    """Writes path through a temporary file of its folder: fill(f) writes the
    open binary file, which then gets the mode (when given) and replaces path."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd, temp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".tmp-")
    try:
        with os.fdopen(fd, "wb") as f:
            fill(f)
        if mode is not None:
            os.chmod(temp, mode)
        os.replace(temp, path)
    except BaseException:
        if os.path.exists(temp):
            os.unlink(temp)
        raise


def write_atomically(path, data):
    replace_atomically(path, lambda f: f.write(data))


def copy_atomically(src, dst):
    def copy(out):
        with open(src, "rb") as f:
            shutil.copyfileobj(f, out, CHUNK)

    replace_atomically(dst, copy, 0o644)


def gzip_file(src, dst):
    """Writes a deterministic gzip copy (no name, no time); returns its size."""
    def compress(raw):
        with open(src, "rb") as f:
            with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as z:
                shutil.copyfileobj(f, z, CHUNK)

    replace_atomically(dst, compress, 0o644)
    return os.path.getsize(dst)


def wants_compression(entry, size, config):
    rules = config["compress"]
    extension = os.path.splitext(entry)[1].lower()
    return extension in [e.lower() for e in rules.get("extensions", [])] and size >= rules.get("min_size", 0)


def tag_of(entry, config):
    for rule in config.get("properties", []):
        if fnmatch.fnmatchcase(entry, rule["pattern"]):
            return rule["tag"]
    return ""


def build(args):
    config = load_config(args.config)
    os.makedirs(args.output, exist_ok=True)
    os.makedirs(args.work, exist_ok=True)
    content = os.path.join(args.output, "content")
    os.makedirs(content, exist_ok=True)

    cache_path = os.path.join(args.work, CACHE_NAME)
    try:
        with open(cache_path, "r", encoding="utf-8") as f:
            cache = json.load(f)
    except (OSError, ValueError):
        cache = {}
    new_cache = {}

    sources = collect_sources(args, config)
    entries = []
    copied = 0
    for entry in sorted(sources):
        src = sources[entry]
        st = os.stat(src)
        dst = os.path.join(content, entry)
        gz = dst + ".gz"
        compress = wants_compression(entry, st.st_size, config)
        rules = json.dumps(config["compress"], sort_keys=True) if compress else ""
        known = cache.get(entry)
        up_to_date = (
            known is not None and known["source"] == src and known["size"] == st.st_size
            and known["mtime_ns"] == st.st_mtime_ns and known["compress"] == rules
            and os.path.isfile(dst) and os.path.getsize(dst) == st.st_size
            and (known["zsize"] < 1 or (os.path.isfile(gz) and os.path.getsize(gz) == known["zsize"])))
        if up_to_date:
            md5, zsize = known["md5"], known["zsize"]
        else:
            copy_atomically(src, dst)
            md5 = md5_of(dst)
            zsize = -1
            if compress:
                zsize = gzip_file(dst, gz)
                if zsize > st.st_size * config["compress"].get("max_ratio", 0.9):
                    zsize = -1
            if zsize < 1 and os.path.exists(gz):
                os.unlink(gz)
            copied += 1
        new_cache[entry] = {"source": src, "size": st.st_size, "mtime_ns": st.st_mtime_ns,
                            "compress": rules, "md5": md5, "zsize": zsize}
        item = {"path": entry, "md5": md5, "size": st.st_size}
        if zsize >= 1:
            item["zsize"] = zsize
        tag = tag_of(entry, config)
        if tag:
            item["properties"] = tag
        entries.append(item)

    # Files of entries that are gone, and gzip copies no longer wanted.
    keep = set()
    for item in entries:
        keep.add(os.path.join(content, item["path"]))
        if item.get("zsize", -1) >= 1:
            keep.add(os.path.join(content, item["path"]) + ".gz")
    removed = 0
    for folder, dirs, files in os.walk(content, topdown=False):
        for name in files:
            full = os.path.join(folder, name)
            if full not in keep:
                os.unlink(full)
                removed += 1
        if folder != content and not os.listdir(folder):
            os.rmdir(folder)

    manifest_path = os.path.join(args.output, "manifest.json")
    previous = None
    try:
        with open(manifest_path, "r", encoding="utf-8") as f:
            previous = json.load(f)
    except (OSError, ValueError):
        previous = None
    changed = previous is None or previous.get("files", {}).get("required") != entries
    if changed or "last_update" not in previous:
        last_update = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    else:
        last_update = previous["last_update"]

    def manifest_text(extra):
        manifest = {"version": MANIFEST_VERSION, "compression": "gzip", "last_update": last_update}
        manifest.update(extra)
        manifest["files"] = {"required": entries}
        return (json.dumps(manifest, indent=1, ensure_ascii=False) + "\n").encode("utf-8")

    outputs = {
        manifest_path: manifest_text({}),
        manifest_path + ".gz": gzip.compress(manifest_text({}), compresslevel=9, mtime=0),
    }
    stream_path = os.path.join(args.output, "content.stream")
    stream_manifest = os.path.join(args.output, "manifest-stream.json")
    if args.stream:
        outputs[stream_manifest] = manifest_text({"stream": "content.stream"})
    else:
        for path in (stream_manifest, stream_path):
            if os.path.exists(path):
                os.unlink(path)
    written = []
    for path, data in outputs.items():
        try:
            with open(path, "rb") as f:
                same = f.read() == data
        except OSError:
            same = False
        if not same:
            write_atomically(path, data)
            written.append(os.path.basename(path))

    if args.stream:
        expected = sum(item["zsize"] if item.get("zsize", -1) >= 1 else item["size"] for item in entries)
        if changed or copied or not os.path.isfile(stream_path) or os.path.getsize(stream_path) != expected:
            def concatenate(out):
                for item in entries:
                    stored = os.path.join(content, item["path"])
                    if item.get("zsize", -1) >= 1:
                        stored += ".gz"
                    with open(stored, "rb") as f:
                        shutil.copyfileobj(f, out, CHUNK)

            replace_atomically(stream_path, concatenate, 0o644)
            written.append("content.stream")

    write_atomically(cache_path, (json.dumps(new_cache, indent=1, sort_keys=True) + "\n").encode("utf-8"))
    total = sum(item["size"] for item in entries)
    compressed = sum(1 for item in entries if item.get("zsize", -1) >= 1)
    log(args, "%d files, %d bytes (%d compressed); %d copied, %d removed; %s" % (
        len(entries), total, compressed, copied, removed,
        "wrote " + ", ".join(written) if written else "up to date"))


def main(argv):
    parser = argparse.ArgumentParser(description="Assembles the synchronised data folder.")
    parser.add_argument("--source", required=True, help="the repository's data folder")
    parser.add_argument("--output", required=True, help="the folder to serve")
    parser.add_argument("--work", help="cache and generator outputs (default: OUTPUT + '-work')")
    parser.add_argument("--config", help="configuration (default: SOURCE/datafolder.json)")
    parser.add_argument("--extra", action="append", default=[], help="another tree mapped to the root")
    parser.add_argument("--no-stream", dest="stream", action="store_false", help="no stream file")
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args(argv)
    args.source = os.path.abspath(args.source)
    args.output = os.path.abspath(args.output)
    args.work = os.path.abspath(args.work or args.output.rstrip("/") + "-work")
    if args.config is None:
        args.config = os.path.join(args.source, "datafolder.json")
    args.extra = [os.path.abspath(e) for e in args.extra]
    try:
        build(args)
    except (BuildError, OSError, ValueError) as e:
        print("datafolder: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
