#!/bin/sh
# On a desktop whose own sound server runs, the test run's guard watches that
# server: a test program that connects to it fails the check, anything else
# (the desktop's own clients) does not. The "desktop" here is a private server
# in a folder of this test's own.
#   desktop-sound-watch.sh <repository> <work folder>
set -u
repo=$1
work=$2
rm -rf "$work"
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
unset PULSE_SERVER PULSE_COOKIE SKARVEL_DESKTOP_SOUND_STATE
export XDG_RUNTIME_DIR="$work/runtime"

pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=desktop_speakers" --log-target="file:$work/pulse.log" >"$work/start.log" 2>&1 ||
  { echo "FAIL the desktop's server did not start"; cat "$work/start.log"; exit 1; }
trap 'pactl exit >/dev/null 2>&1' EXIT
i=0
until pactl info >/dev/null 2>&1; do
  i=$((i + 1)); [ $i -lt 50 ] || { echo "FAIL the desktop's server does not answer"; exit 1; }
  sleep 0.1
done

failures=0
# A client that plays for a while, under a program's name.
play_as() {
  cp "$(command -v pacat)" "$work/$1"
  timeout 1 "$work/$1" --playback -d desktop_speakers /dev/zero >/dev/null 2>&1
}

# case | what connects during the "tests" | expected check result
run_case() {
  name=$1 client=$2 expect=$3
  exports=$(bash "$repo/scripts/desktop-sound.sh" start 2>"$work/$name.start.log") ||
    { echo "FAIL $name: the guard did not start"; cat "$work/$name.start.log"; failures=$((failures + 1)); return; }
  eval "$exports"
  grep -q "watched" "$work/$name.start.log" ||
    { echo "FAIL $name: the guard did not see the desktop's server"; cat "$work/$name.start.log"; failures=$((failures + 1)); }
  [ -z "$client" ] || play_as "$client"
  if bash "$repo/scripts/desktop-sound.sh" check >"$work/$name.check.log" 2>&1; then got=pass; else got=fail; fi
  bash "$repo/scripts/desktop-sound.sh" stop
  unset SKARVEL_DESKTOP_SOUND_STATE
  if [ "$got" != "$expect" ]; then
    echo "FAIL $name: the check would $got, expected $expect"; cat "$work/$name.check.log"; failures=$((failures + 1)); return
  fi
  if [ "$expect" = fail ] && ! grep -q "$client" "$work/$name.check.log"; then
    echo "FAIL $name: the check does not name the program"; cat "$work/$name.check.log"; failures=$((failures + 1)); return
  fi
  echo "ok   $name ($got)"
}

run_case nothing-connects "" pass
run_case desktop-player-connects "desktop_player" pass
run_case test-program-connects "test_reaches_desktop" fail
run_case program-connects "skarvel" fail

pactl info >/dev/null 2>&1 || { echo "FAIL the guard stopped the desktop's server"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
