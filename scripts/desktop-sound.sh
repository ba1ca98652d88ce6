#!/usr/bin/env bash
# A desktop's sound server for the test run: the tests must pass on a machine
# where the user's PulseAudio runs, and must never reach it.
#
#   eval "$(bash scripts/desktop-sound.sh start)"   # prints export lines
#   bash scripts/desktop-sound.sh check              # fails when a test connected
#   bash scripts/desktop-sound.sh stop
#
# When a server already answers (a real desktop), it is left alone and
# watched: its client list is read ten times a second during the tests, and
# a client that is one of our programs (test_*, bench_*, skarvel*) fails the
# check. A client that connects and leaves between two readings is not seen;
# one that plays or records sound stays long enough. Otherwise a server is
# started where a desktop session has it: $XDG_RUNTIME_DIR/pulse/native (a
# private XDG_RUNTIME_DIR is made when none is set), with a null sink,
# logging every client that connects, so that no connection is missed.
set -euo pipefail

log() { echo "desktop-sound: $*" >&2; }

STATE="${SKARVEL_DESKTOP_SOUND_STATE:-}"

clients() { grep -c 'client.c: Created' "$1/pulse.log" 2>/dev/null || true; }

# The binaries of the connected clients that are ours, one per line.
our_clients() {
  pactl list clients 2>/dev/null |
    sed -n 's/^[[:space:]]*application\.process\.binary = "\(.*\)"$/\1/p' |
    grep -E '^(test_|bench_|skarvel)' || true
}

watch_clients() {
  while [ -e "$1/watching" ]; do
    our_clients >>"$1/seen"
    sleep 0.1
  done
}

case "${1:-}" in
  start)
    if pactl info >/dev/null 2>&1; then
      state=$(mktemp -d /tmp/skarvel-desktop-state.XXXXXX)
      : >"$state/seen"
      : >"$state/watching"
      watch_clients "$state" </dev/null >/dev/null 2>&1 &
      echo $! >"$state/watcher"
      echo "export SKARVEL_DESKTOP_SOUND_STATE='$state'"
      log "a sound server of this session already runs; the tests run beside it, and its clients are watched"
      exit 0
    fi
    command -v pulseaudio >/dev/null || { log "pulseaudio is not installed"; exit 1; }
    state=$(mktemp -d /tmp/skarvel-desktop-state.XXXXXX)
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
      XDG_RUNTIME_DIR=$(mktemp -d /tmp/skarvel-desktop.XXXXXX)
      chmod 700 "$XDG_RUNTIME_DIR"
      echo "$XDG_RUNTIME_DIR" >"$state/made-runtime"
      echo "export XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR'"
    fi
    export XDG_RUNTIME_DIR
    pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load=module-native-protocol-unix \
      --load="module-null-sink sink_name=desktop_speakers" \
      --log-target="file:$state/pulse.log" --log-level=info >"$state/start.log" 2>&1 ||
      { cat "$state/start.log" >&2; exit 1; }
    for _ in $(seq 1 50); do
      pactl info >/dev/null 2>&1 && break
      sleep 0.1
    done
    pactl info >/dev/null 2>&1 || { log "the desktop's sound server did not come up"; exit 1; }
    # The connections so far are this script's own.
    clients "$state" >"$state/before"
    echo "$XDG_RUNTIME_DIR" >"$state/runtime"
    echo "export SKARVEL_DESKTOP_SOUND_STATE='$state'"
    log "PulseAudio runs as a desktop's would, at $XDG_RUNTIME_DIR/pulse/native"
    ;;
  check)
    [ -n "$STATE" ] || { log "no desktop server was started or watched: nothing to check"; exit 0; }
    if [ -e "$STATE/watcher" ]; then
      rm -f "$STATE/watching"
      wait_for=$(cat "$STATE/watcher")
      while kill -0 "$wait_for" 2>/dev/null; do sleep 0.05; done
      if [ -s "$STATE/seen" ]; then
        log "test programs connected to the desktop's sound server during the tests:"
        sort "$STATE/seen" | uniq -c | sed 's/^/  /' >&2
        exit 1
      fi
      log "no test program was seen on the desktop's sound server"
      exit 0
    fi
    before=$(cat "$STATE/before")
    now=$(clients "$STATE")
    if [ "$now" -gt "$before" ]; then
      log "$((now - before)) connection(s) reached the desktop's sound server during the tests:"
      grep 'client.c: Freed' "$STATE/pulse.log" | sed 's/^.*Freed [0-9]* /  /' | sort | uniq -c >&2
      exit 1
    fi
    log "no test reached the desktop's sound server"
    ;;
  stop)
    [ -n "$STATE" ] || exit 0
    if [ -e "$STATE/watcher" ]; then
      rm -f "$STATE/watching"
      kill "$(cat "$STATE/watcher")" 2>/dev/null || true
      rm -rf "$STATE"
      exit 0
    fi
    XDG_RUNTIME_DIR=$(cat "$STATE/runtime") pactl exit >/dev/null 2>&1 || true
    [ -s "$STATE/made-runtime" ] && rm -rf "$(cat "$STATE/made-runtime")"
    rm -rf "$STATE"
    ;;
  *)
    echo "usage: $0 start|check|stop" >&2
    exit 2
    ;;
esac
