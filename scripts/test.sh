#!/usr/bin/env bash
# Installs what is missing, builds the Release configuration whole (program,
# plug-ins, tools, data folder, tests, benchmarks, fuzz targets) and runs
# the test suite on it with CTest under a virtual X display; builds the Debug
# deliverables ("_d": the program, its plug-ins, the data server and the
# development runner) to show that they compile and link.
#
# Release is optimised and keeps assertions, so the suite runs at speed with
# its requirement checks armed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

phase() { echo "== $(date +%T) $*"; }

phase "install"
scripts/install-deps.sh
phase "build Release"
scripts/build.sh Release
phase "build Debug deliverables"
scripts/build.sh Debug deliverables

# PoCL keeps compiled kernels between runs and between the suite's processes.
export POCL_CACHE_DIR="${POCL_CACHE_DIR:-$HOME/.cache/pocl}"
mkdir -p "$POCL_CACHE_DIR"

# The Debug runner finds the diagnostic plug-in by its test id among the "_d"
# plug-ins and runs it to an OK result on the Release build's data folder.
phase "Debug deliverables run"
smoke="$root/build/debug/testrunner-smoke"
rm -rf "$smoke"
build/debug/bin/testrunner_d --data build/release/datafolder/content --write-path "$smoke" \
  ocl_selfcheck >"$smoke.json"

phase "tests"
cd build/release
# -noreset: the server stays up when its last client leaves; a reset
# refuses whoever connects meanwhile (a test starting as another ends).
xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
  ctest --output-on-failure --timeout 600 -j"$(nproc)"
phase "done"
