#!/usr/bin/env bash
# Runs fuzz targets over their committed corpus (fuzz/corpus/<name>/), then
# fuzzes each for a number of seconds. New inputs and crash files go to a
# fresh folder per target below the work folder; the committed corpus is only
# read. Exits non-zero at the first target that finds a fault.
#
#   scripts/fuzz.sh [--build DIR | --bin DIR] [--work DIR] [--seconds N] [name...]
#
# Defaults: the Release build (build/release), where the test command builds them, 600 seconds per target, every
# target built. Further libFuzzer options go after "--".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build="$root/build/release"
bin=""
work=""
seconds=600
names=()
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) names+=("$1"); shift ;;
  esac
done
bin="${bin:-$build/fuzz/bin}"
work="${work:-$build/fuzz/work}"

if [ ! -d "$bin" ]; then
  echo "no fuzz targets in $bin (build the tree first)" >&2
  exit 2
fi
if [ ${#names[@]} -eq 0 ]; then
  for exe in "$bin"/fuzz_*; do
    name="$(basename "$exe")"
    name="${name#fuzz_}"
    names+=("${name%_d}")
  done
fi

for name in "${names[@]}"; do
  exe="$bin/fuzz_${name}_d"
  [ -x "$exe" ] || exe="$bin/fuzz_${name}"
  if [ ! -x "$exe" ]; then
    echo "fuzz target $name not built in $bin" >&2
    exit 2
  fi
  corpus="$root/fuzz/corpus/$name"
  if [ ! -d "$corpus" ]; then
    echo "no corpus folder $corpus" >&2
    exit 2
  fi
  out="$work/$name"
  rm -rf "$out"
  mkdir -p "$out/new" "$out/crashes"
  echo "== fuzz_$name: corpus $corpus, $seconds s"
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/crashes/" "${extra[@]}" "$out/new" "$corpus"
done
