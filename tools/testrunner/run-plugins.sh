#!/usr/bin/env bash
# Runs the plug-in tests of a build through the development runner, with
# their default options (a full timed run each), and prints their scores.
#
#   tools/testrunner/run-plugins.sh [BUILD_DIR] [runner options...]
#
# BUILD_DIR defaults to build/release. The data folder, the runner and the
# plug-ins are built first when they are missing or out of date. Runner
# options (for example --gl under a display) go to every run.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
dir="${1:-$root/build/release}"
shift || true

cmake --build "$dir" --target datafolder testrunner ocl_hashminer ocl_selfcheck ocl_facefinder ocl_motionfield \
  ocl_videofilter \
  ocl_pathtracer >/dev/null

runner="$dir/bin/testrunner"
[ -x "$runner" ] || runner="$dir/bin/testrunner_d"
out="$dir/testrunner-out"
mkdir -p "$out"

# The result-service client keeps its files in the write path; the runner
# prints the result JSON on standard output and one line per result on
# standard error.
status=0
for test in ocl_hashminer ocl_selfcheck ocl_facefinder ocl_motionfield \
  ocl_videofilter \
  ocl_pathtracer; do
  if ! "$runner" --log-level 5 --write-path "$out/$test" "$@" "$test" >"$out/$test.json"; then
    status=1
  fi
done
echo "Result groups: $out/ocl_hashminer.json, $out/ocl_selfcheck.json, $out/ocl_facefinder.json, $out/ocl_motionfield.json" \
  "$out/ocl_videofilter.json" \
  "$out/ocl_pathtracer.json"
exit $status
