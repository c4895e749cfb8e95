#!/usr/bin/env bash
# Installs what is missing, builds both configurations and runs the whole test
# suite with CTest (under a virtual X display for the OpenGL tests).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh
scripts/build.sh Release
scripts/build.sh Debug

# PoCL keeps compiled kernels between runs.
export POCL_CACHE_DIR="${POCL_CACHE_DIR:-$HOME/.cache/pocl}"
mkdir -p "$POCL_CACHE_DIR"

cd build/debug
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure --timeout 600 -j"$(nproc)"
