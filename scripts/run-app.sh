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
# Until the application's windows exist, run both benchmark plug-ins through
# the development runner and print their scores.
echo "The application's windows are not part of the tree yet: running the benchmark plug-ins instead."
exec tools/testrunner/run-plugins.sh "$root/build/release" "$@"
