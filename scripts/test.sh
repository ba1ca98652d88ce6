#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite:
#   1. the normal build with warnings as errors, all tests through CTest;
#   2. the test programs once more under ThreadSanitizer.
# The SQL tests run against PostgreSQL and MariaDB servers started for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
# Compiler cache keyed by paths relative to the checkout, so that another
# clone of the same sources hits it.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

bash scripts/install-deps.sh all
# The public Ember+ package the Ember+ interoperability tests talk to.
for dir in build-ci build-tsan; do bash tests/modules/EmberPlus/peer/install.sh "$dir"; done

# Throw-away PostgreSQL and MariaDB servers on loopback for the SQL tests.
eval "$(bash scripts/test-servers.sh start)"
trap 'bash scripts/test-servers.sh stop' EXIT

echo "== build"
cmake -S . -B build-ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARVEL_WERROR=ON \
  -DSKARVEL_LINE_TABLES_ONLY=ON -DSKARVEL_UNITY=ON >/dev/null
ninja -C build-ci
echo "== tests"
ctest --test-dir build-ci -j"$JOBS" --output-on-failure --timeout 300
# Its objects and programs are not needed any more: the disk is the sanitizer build's.
ninja -C build-ci -t clean >/dev/null

echo "== ThreadSanitizer"
# Without the GUI: Qt's own locks are not instrumented, so what crosses
# threads through its event queue would be reported as races.
cmake -S . -B build-tsan -DSKARVEL_GUI=OFF -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKARVEL_SANITIZE=thread \
  -DSKARVEL_BENCHMARKS=OFF -DSKARVEL_WERROR=ON -DSKARVEL_LINE_TABLES_ONLY=ON -DSKARVEL_UNITY=ON >/dev/null
TSAN_PROGRAMS=(
  test_classes test_sql test_mail test_playlist test_instance test_db test_audio_platform test_script
  test_bassaudio test_silencedetector test_playout test_cartwall fuzz_playlist_readers
  test_httpserver test_rest test_scripting
  test_encoder test_aircheckrecorder test_filerecorder
  test_nowplaying test_streammonitor
  test_dbadvertising test_dbreports test_dbserver test_dbclient test_dbimporter
  # the outside databases search on a thread of their own
  test_miscdatabases
  # the network remotes: connect, read, write and server threads
  test_simpletcpclient test_tcpremote
  # the device remotes: reader, poll and query threads (the joystick and hotkey
  # remotes only in the plain run: SDL and X11 are not instrumented)
  test_midi test_serialremotes test_dmax test_hidremotes
  test_aeq test_artnet test_axeltech test_streamdeck test_matrixmixer
  # the console remotes: line, client and WebSocket threads, and the codecs' fuzz runs
  test_sas test_dhd
  # the Ember+ codec's damage runs, the consumer and provider remotes' threads
  test_emberplus test_emberplus_remotes
)
ninja -C build-tsan "${TSAN_PROGRAMS[@]}"
# Only the programs built here run: a test is named after its program, with
# the shard number after it.
TSAN_TESTS="^($(IFS='|'; echo "${TSAN_PROGRAMS[*]}"))(_[0-9]+)?(_replay)?\$"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
# Some kernels' address-space randomisation upsets ThreadSanitizer.
RUN=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  RUN=(setarch "$(uname -m)" -R)
fi
"${RUN[@]}" ctest --test-dir build-tsan -j"$JOBS" --output-on-failure --timeout 600 -R "$TSAN_TESTS"
