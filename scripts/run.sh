#!/usr/bin/env bash
# Builds Skarvel if needed and runs it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build >/dev/null
exec ./build/src/app/skarvel "$@"
