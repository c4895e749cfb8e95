#!/usr/bin/env bash
# Configures and builds one configuration: scripts/build.sh Debug|Release
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
config="${1:-Release}"
dir="$root/build/$(echo "$config" | tr '[:upper:]' '[:lower:]')"
export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_NOHASHDIR=1
jobs="$(nproc)"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="$config" >/dev/null
cmake --build "$dir" -j"$jobs"
