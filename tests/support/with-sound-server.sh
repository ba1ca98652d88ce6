#!/bin/sh
# Runs a command beside a PulseAudio server of its own, with a null sink, as
# on a desktop: PULSE_SERVER names it for the command, and the server ends
# with the command. Usage: with-sound-server.sh COMMAND [ARGUMENT...]
set -eu
dir=$(mktemp -d "${TMPDIR:-/tmp}/skarvel-sound-server.XXXXXX")
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/config" PULSE_RUNTIME_PATH="$dir/rt" \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
  --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
  --load="module-null-sink sink_name=desktop_speakers" >"$dir/server.log" 2>&1 &
server=$!
export PULSE_SERVER="unix:$dir/native"
i=0
until pactl info >/dev/null 2>&1; do
  i=$((i + 1))
  if [ "$i" -gt 100 ]; then
    echo "with-sound-server: PulseAudio did not come up" >&2
    cat "$dir/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
"$@"
