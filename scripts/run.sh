#!/usr/bin/env bash
# Installs what the programs need, builds the program and runs it; the
# arguments go to the program ("bash scripts/run.sh --help" lists them).
#   bash scripts/run.sh [OPTION]...         the playout without a window ("skarvel")
#   bash scripts/run.sh --gui [OPTION]...   the program with its windows ("skarvel-gui")
# The first build takes several minutes; later ones build what changed.
# SKARVEL_BUILD_DIR (default build) and SKARVEL_BUILD_JOBS (default: all
# cores) choose where and how wide it builds.
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=skarvel
if [ "${1:-}" = "--gui" ]; then
  PROGRAM=skarvel-gui
  shift
fi
BUILD_DIR="${SKARVEL_BUILD_DIR:-build}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

step() { echo "== $*" >&2; }

step "Debian packages for $PROGRAM"
if [ "$PROGRAM" = skarvel-gui ]; then bash scripts/install-deps.sh gui >&2; else bash scripts/install-deps.sh program >&2; fi

# A build folder made here builds the programs only: no tests, no benchmarks,
# the windows only when asked. One made by the test command or by hand keeps
# its settings.
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  step "Configuring $BUILD_DIR"
  GUI=OFF
  [ "$PROGRAM" = skarvel-gui ] && GUI=ON
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DSKARVEL_BENCHMARKS=OFF -DSKARVEL_GUI="$GUI" >&2
elif [ "$PROGRAM" = skarvel-gui ] && grep -q '^SKARVEL_GUI:BOOL=OFF' "$BUILD_DIR/CMakeCache.txt"; then
  step "Adding the windows to $BUILD_DIR"
  cmake -S . -B "$BUILD_DIR" -DSKARVEL_GUI=ON >&2
fi

step "Building $PROGRAM (ninja shows its progress as [done/total])"
ninja -C "$BUILD_DIR" ${SKARVEL_BUILD_JOBS:+-j"$SKARVEL_BUILD_JOBS"} "$PROGRAM" >&2

step "Starting $BUILD_DIR/src/app/$PROGRAM $*"
exec "./$BUILD_DIR/src/app/$PROGRAM" "$@"
