#!/usr/bin/env bash
# Configures and builds one configuration, the whole tree or the given
# targets:
#   scripts/build.sh Debug|Release [target...]
# Targets of the root build file: "deliverables" (the program, its plug-ins,
# the data server, the development runner) and "application" (those and the
# data folder).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
config="${1:-Release}"
shift || true
dir="$root/build/$(echo "$config" | tr '[:upper:]' '[:lower:]')"
export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_NOHASHDIR=1
jobs="$(nproc)"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="$config" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j"$jobs" --target "$@"
else
  cmake --build "$dir" -j"$jobs"
fi
