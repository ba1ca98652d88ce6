#!/usr/bin/env bash
# Requests per second and latency of the REST status endpoint, measured with
# wrk (keep-alive, 4 connections) against the headless program on a root
# folder of its own, from this computer without a login. Run by hand after a
# build: bash bench/bench_rest.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-10}"
BINARY=build/src/app/skarvel
ROOT="$(mktemp -d)"
PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')"
mkdir -p "$ROOT/config"
printf '[Remote0]\nType=REST\nPort=%s\nLoopbackWithoutLogin=on\n' "$PORT" > "$ROOT/config/remote.ini"
"$BINARY" -rootfolder "$ROOT" >/dev/null 2>&1 &
PID=$!
trap 'kill $PID 2>/dev/null; wait $PID 2>/dev/null; rm -rf "$ROOT"' EXIT
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$PORT/status/onair" && break
  sleep 0.1
done
echo "== GET /status/onair, this computer without a login"
wrk -t2 -c4 -d"${SECONDS_TO_RUN}s" --latency "http://127.0.0.1:$PORT/status/onair"
