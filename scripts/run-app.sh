#!/usr/bin/env bash
# Installs what is missing, builds what the application needs in the Release
# configuration (the program, its plug-ins, the data server and the data
# folder; no tests, benchmarks or fuzz targets), serves the data folder on the
# loopback data server's default port and runs the application; the server
# stops when the application ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh
scripts/build.sh Release application

build="$root/build/release"
port=47811 # the result-service client's default synchronisation port

"$build/bin/dataserver" --root "$build/datafolder" --port "$port" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT

# The server answers once it listens.
for _ in $(seq 1 100); do
  if curl -fsS -o /dev/null "http://127.0.0.1:$port/manifest.json"; then
    break
  fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "The data server did not start (is port $port in use?)" >&2
    exit 1
  fi
  sleep 0.1
done

"$build/bin/quintor_cl" "$@"
