#!/usr/bin/env bash
# Installs what is missing, builds the Release configuration, prepares the data
# folder and starts the application.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh
scripts/build.sh Release

app="build/release/bin/quintor_cl"
if [ -x "$app" ]; then
  exec "$app" "$@"
fi
echo "Everything is built (build/release/bin); the application itself is not part of the tree yet."
