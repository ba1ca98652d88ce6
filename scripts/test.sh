#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite:
#   1. the README's run command as a newcomer runs it: the playout and the
#      program with windows are built in build/ and started (--version);
#   2. the same build folder adds the tests, the benchmarks and the check
#      that every header compiles on its own; the whole build must be free
#      of warnings;
#   3. every test through CTest, while a desktop's sound server runs (one is
#      started when none does): the tests must neither need it nor reach it;
#   4. the threaded test programs once more under ThreadSanitizer.
# The SQL and streaming tests run against PostgreSQL, MariaDB and icecast2
# servers started for this run, in a folder and on ports of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
BUILD_DIR="${SKARVEL_BUILD_DIR:-build}"
# Compiler cache keyed by paths relative to the checkout, so that another
# clone of the same sources hits it.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
started=$(date +%s)
step() { echo "== $* ($(( $(date +%s) - started )) s)"; }
# The figures of a run mean little without the machine they came from.
echo "== on $JOBS cores, $(awk '/MemTotal/ {printf "%.0f", $2 / 1048576}' /proc/meminfo) GiB of memory," \
  "$(df --output=avail -BG . | tail -1 | tr -d ' ') of disk free (the build takes about 5G, the sanitizer build 4G)"

bash scripts/install-deps.sh all

LOG_DIR=$(mktemp -d /tmp/skarvel-test-run.XXXXXX)
cleanup() {
  bash scripts/desktop-sound.sh stop || true
  # Only the servers this run started: a folder named by the caller stays.
  [ -n "${OWN_SERVERS_DIR:-}" ] && SKARVEL_TEST_SERVERS_DIR="$OWN_SERVERS_DIR" bash scripts/test-servers.sh stop || true
  rm -rf "$LOG_DIR"
}
trap cleanup EXIT

# Compiler warnings in our own files fail the run. The compiler cache replays
# a cached file's warnings, so a warm build reports them too.
check_warnings() {
  if grep -E '^(\.\./)?(src|tests|bench)/[^ :]+:[0-9]+:[0-9]+: warning:' "$1" >"$LOG_DIR/warnings"; then
    echo "The build printed warnings in Skarvel's own files:" >&2
    sort -u "$LOG_DIR/warnings" >&2
    exit 1
  fi
}

step "the run command: bash scripts/run.sh --version"
SKARVEL_BUILD_DIR="$BUILD_DIR" bash scripts/run.sh --version 2>&1 | tee "$LOG_DIR/run.log"
step "the run command with windows: bash scripts/run.sh --gui --version"
SKARVEL_BUILD_DIR="$BUILD_DIR" bash scripts/run.sh --gui --version 2>&1 | tee -a "$LOG_DIR/run.log"
check_warnings "$LOG_DIR/run.log"

step "tests, benchmarks and the header check in $BUILD_DIR"
# The programs' files keep the run command's flags, so nothing built above is
# built again; test programs and benchmarks compile in unity batches.
cmake -S . -B "$BUILD_DIR" -DBUILD_TESTING=ON -DSKARVEL_BENCHMARKS=ON -DSKARVEL_GUI=ON -DSKARVEL_UNITY=ON \
  -DSKARVEL_UNITY_LIBRARIES=OFF -DSKARVEL_HEADER_CHECK=ON >/dev/null
ninja -C "$BUILD_DIR" 2>&1 | tee "$LOG_DIR/build.log"
check_warnings "$LOG_DIR/build.log"

# The public Ember+ package the Ember+ interoperability tests talk to.
bash tests/modules/EmberPlus/peer/install.sh "$BUILD_DIR"

step "test servers"
OWN_SERVERS_DIR=$(mktemp -d /tmp/skarvel-test-servers.XXXXXX)
export SKARVEL_TEST_SERVERS_DIR="$OWN_SERVERS_DIR"
eval "$(bash scripts/test-servers.sh start)"
eval "$(bash scripts/desktop-sound.sh start)"

step "tests"
ctest --test-dir "$BUILD_DIR" -j"$JOBS" --output-on-failure --timeout 300
bash scripts/desktop-sound.sh check
bash scripts/desktop-sound.sh stop
unset SKARVEL_DESKTOP_SOUND_STATE

# On a small disk the sanitizer build needs the room the tests' objects take.
if [ "$(df --output=avail -k . | tail -1)" -lt $((20 * 1024 * 1024)) ]; then
  ninja -C "$BUILD_DIR" -t clean >/dev/null
fi

step "ThreadSanitizer"
# Without the GUI: Qt's own locks are not instrumented, so what crosses
# threads through its event queue would be reported as races.
cmake -S . -B build-tsan -DSKARVEL_GUI=OFF -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKARVEL_SANITIZE=thread \
  -DSKARVEL_BENCHMARKS=OFF -DSKARVEL_WERROR=ON -DSKARVEL_LINE_TABLES_ONLY=ON -DSKARVEL_UNITY=ON \
  -DSKARVEL_UNITY_LIBRARIES=ON -DSKARVEL_HEADER_CHECK=OFF >/dev/null
TSAN_PROGRAMS=(
  test_classes test_sql test_mail test_playlist test_instance test_db test_audio_platform test_script
  test_bassaudio test_silencedetector test_playout test_cartwall fuzz_playlist_readers
  test_httpserver test_rest test_scripting
  test_encoder test_aircheckrecorder test_filerecorder
  # the voice-track recorder: its commands, the record thread and copies of its items
  test_voicetracking
  test_nowplaying test_streammonitor
  test_dbadvertising test_dbreports test_dbserver test_dbclient test_dbimporter
  # the reading of the scheduling server's replies, fuzzed
  fuzz_nexus_reply
  # the outside databases search on a thread of their own
  test_miscdatabases
  # the network remotes: connect, read, write and server threads
  test_simpletcpclient test_tcpremote
  # the device remotes: reader, poll and query threads (the joystick and hotkey
  # remotes only in the plain run: SDL and X11 are not instrumented)
  test_midi test_serialremotes test_dmax test_hidremotes
  test_aeq test_artnet test_axeltech test_streamdeck test_matrixmixer
  # the console remotes: line, client and WebSocket threads, and the codecs' fuzz runs
  test_sas test_dhd test_axia test_wheatnet test_lwcp test_sonifex test_drdesks test_mambanet
  # the Ember+ codec's damage runs, the consumer and provider remotes' threads
  test_emberplus test_emberplus_remotes
)
ninja -C build-tsan "${TSAN_PROGRAMS[@]}"
bash tests/modules/EmberPlus/peer/install.sh build-tsan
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
step "done"
