#!/usr/bin/env bash
# Streaming cost against Liquidsoap. The playout runs as a station runs it:
# the program skarvel on a root folder of its own, its playlist of files in
# automation from the start, the encoder connected at start and sending
# 128 kbit/s MP3 to an Icecast mount. Liquidsoap plays the same files to
# another mount of the same icecast2. Both at 44.1 kHz (the files' rate) and
# at the same encoder quality: lame's algorithm quality 3, the playout's
# default (or the N of SKARVEL_BENCH_ENCODER_OPTIONS="-q N").
#
# Rounds: each starts both afresh side by side (which one first alternates),
# lets them settle, then takes the CPU time (user + system) of each whole
# process and its children over the same window. Prints every round's
# ratio, their median and range, the CPU shares and the load average.
#   bench/stream_vs_liquidsoap.sh [rounds (4)] [window seconds (60)] [build dir (build)]
# SKARVEL_BENCH_LOAD=N keeps N busy processes running meanwhile (the
# measurement under load; the machine's own load is printed either way).
# SKARVEL_BENCH_ENCODER_OPTIONS: encoder options of the playout's connection
# ("-q N" alone: in the program at quality N; anything else runs the lame
# program). SKARVEL_BENCH_RATE: the playout's rate (44100 unless given).
# Needs icecast2, liquidsoap, sox, lame, curl and the program (ninja -C build skarvel).
set -euo pipefail
ROUNDS=${1:-4}
WINDOW=${2:-60}
BUILD=${3:-build}
SETTLE=10
SKARVEL="$BUILD/src/app/skarvel"
[ -x "$SKARVEL" ] || { echo "build the program first: ninja -C $BUILD skarvel" >&2; exit 1; }
for p in icecast2 liquidsoap sox lame curl python3; do command -v "$p" >/dev/null || { echo "$p is missing" >&2; exit 1; }; done
[ "$WINDOW" -ge 20 ] || { echo "a window of at least 20 seconds" >&2; exit 1; }
DIR=$(mktemp -d)
chmod 755 "$DIR"  # icecast2 drops to its own user when started as root
PIDS=()
LOAD_PIDS=()
stop_all() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  PIDS=()
}
cleanup() {
  stop_all
  for pid in "${LOAD_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "${ICECAST:-}" ] && kill "$ICECAST" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$DIR"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

echo "== fixtures in $DIR"
for i in 1 2 3 4; do
  sox -n -r 44100 -c 2 -b 16 "$DIR/song$i.wav" synth 60 sine $((150 * i)) sine $((230 * i)) pinknoise vol 0.3
  lame --quiet -b 192 "$DIR/song$i.wav" "$DIR/song$i.mp3"
  rm "$DIR/song$i.wav"
  echo "$DIR/song$i.mp3" >>"$DIR/list.m3u"
done

PORT=$(free_port)
PASSWORD=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
mkdir -p "$DIR/icecast"
OWNER=""
if [ "$(id -u)" -eq 0 ]; then
  OWNER="<security><changeowner><user>icecast2</user><group>icecast</group></changeowner></security>"
  chmod 777 "$DIR/icecast"
fi
cat >"$DIR/icecast.xml" <<XML
<icecast><limits><sources>4</sources></limits>
<authentication><source-password>$PASSWORD</source-password><admin-user>admin</admin-user>
<admin-password>$PASSWORD</admin-password></authentication>
<hostname>127.0.0.1</hostname><listen-socket><port>$PORT</port><bind-address>127.0.0.1</bind-address></listen-socket>
<paths><basedir>/usr/share/icecast2</basedir><logdir>$DIR/icecast</logdir><webroot>/usr/share/icecast2/web</webroot>
<adminroot>/usr/share/icecast2/admin</adminroot></paths><logging><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
$OWNER</icecast>
XML
icecast2 -c "$DIR/icecast.xml" >/dev/null 2>&1 &
ICECAST=$!
for _ in $(seq 1 50); do curl -fsS -o /dev/null "http://127.0.0.1:$PORT/status-json.xsl" 2>/dev/null && break; sleep 0.1; done

# The playout's root folder: the files as its first playlist (enough of them
# for every round), played from the start; the connection the README shows.
ROOT="$DIR/root"
mkdir -p "$ROOT/config"
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<Playlist>'
  for _ in $(seq 1 $((ROUNDS * (WINDOW + SETTLE) / 240 + 2))); do
    for i in 1 2 3 4; do
      printf '  <PlaylistItem Class="File">\n    <Filename>%s</Filename>\n    <Title>song%s</Title>\n  </PlaylistItem>\n' \
        "$DIR/song$i.mp3" "$i"
    done
  done
  echo '</Playlist>'
} >"$ROOT/config/default0.skp"
cat >"$ROOT/config/StartupActions.ska" <<'SKA'
<?xml version="1.0" encoding="UTF-8"?>
<ActionList>
  <Action Class="ExecuteCommand">
    <Command>AUTOMATION 1 ON</Command>
  </Action>
  <Action Class="ExecuteCommand">
    <Command>AUTOMATION 1 PLAY</Command>
  </Action>
</ActionList>
SKA
cat >"$ROOT/config/encoder.ini" <<INI
[Options]
LinkOnAir=on

[Connection0]
Type=Icecast
Hostname=127.0.0.1
Port=$PORT
Mount=/skarvel
Password=$PASSWORD
Format=MP3
Bitrate=128
CountListeners=off
${SKARVEL_BENCH_ENCODER_OPTIONS:+EncoderOptions=$SKARVEL_BENCH_ENCODER_OPTIONS}
INI
printf '[Options]\nSystemSampleRate=%s\n' "${SKARVEL_BENCH_RATE:-44100}" >"$ROOT/config/Skarvel.ini"
printf '[Remote0]\nType=REST\nBindAddress=127.0.0.1\nPort=%s\n' "$(free_port)" >"$ROOT/config/remote.ini"

# Liquidsoap at the playout's encoder quality: "-q N" alone asks for N, anything else keeps 3.
QUALITY=3
if [[ "${SKARVEL_BENCH_ENCODER_OPTIONS:-}" =~ ^[[:space:]]*-q[[:space:]]*([0-9])[[:space:]]*$ ]]; then
  QUALITY=${BASH_REMATCH[1]}
fi
cat >"$DIR/liquidsoap.liq" <<LIQ
settings.init.allow_root.set(true)
settings.log.stdout.set(false)
settings.log.file.set(false)
s = mksafe(playlist(mode="normal", reload_mode="never", "$DIR/list.m3u"))
output.icecast(%mp3(bitrate=128, samplerate=44100, stereo=true, internal_quality=$QUALITY), host="127.0.0.1",
               port=$PORT, password="$PASSWORD", mount="/liquidsoap", s)
LIQ

# CPU clock ticks of a process and all its children.
tree_ticks() {
  local total=0 pid
  for pid in $1 $(pgrep -P "$1" 2>/dev/null || true); do
    [ -r "/proc/$pid/stat" ] || continue
    local stat
    stat=$(sed 's/^.*) //' "/proc/$pid/stat")
    set -- $stat
    total=$((total + ${12} + ${13}))
  done
  echo "$total"
}
# The mounts a source feeds now, from the server's admin statistics.
live_mounts() {
  curl -fsS -u "admin:$PASSWORD" "http://127.0.0.1:$PORT/admin/stats" 2>/dev/null |
    grep -o '<source mount="[^"]*"' | sed 's/.*="\/\(.*\)"/\1/' | sort | tr '\n' ' '
}

if [ "${SKARVEL_BENCH_LOAD:-0}" -gt 0 ]; then
  echo "== under load: $SKARVEL_BENCH_LOAD busy processes"
  for _ in $(seq 1 "$SKARVEL_BENCH_LOAD"); do
    sh -c 'while :; do :; done' &
    LOAD_PIDS+=($!)
  done
fi

HZ=$(getconf CLK_TCK)
RESULTS="$DIR/results"
: >"$RESULTS"
echo "== $ROUNDS rounds of $SETTLE s settling and a $WINDOW s window each, on 127.0.0.1:$PORT (/skarvel, /liquidsoap)"
for round in $(seq 1 "$ROUNDS"); do
  start_skarvel() {
    rm -rf "$ROOT/Log"
    "$SKARVEL" -rootfolder "$ROOT" >"$DIR/skarvel.log" 2>&1 &
    SK=$!
    PIDS+=($SK)
  }
  start_liquidsoap() {
    liquidsoap "$DIR/liquidsoap.liq" >"$DIR/liquidsoap.log" 2>&1 &
    LS=$!
    PIDS+=($LS)
  }
  if [ $((round % 2)) -eq 1 ]; then start_skarvel; start_liquidsoap; else start_liquidsoap; start_skarvel; fi
  sleep "$SETTLE"
  load0=$(cut -d' ' -f1 /proc/loadavg)
  sk0=$(tree_ticks "$SK")
  ls0=$(tree_ticks "$LS")
  sleep "$WINDOW"
  sk1=$(tree_ticks "$SK")
  ls1=$(tree_ticks "$LS")
  load1=$(cut -d' ' -f1 /proc/loadavg)
  live=$(live_mounts)
  stop_all
  case " $live " in *" skarvel "*) ;; *) echo "round $round: the playout's mount was not live ($live)" >&2; cat "$DIR/skarvel.log" >&2; exit 1 ;; esac
  case " $live " in *" liquidsoap "*) ;; *) echo "round $round: Liquidsoap's mount was not live ($live)" >&2; cat "$DIR/liquidsoap.log" >&2; exit 1 ;; esac
  echo "$round $((sk1 - sk0)) $((ls1 - ls0)) $load0 $load1" >>"$RESULTS"
  python3 - "$HZ" "$WINDOW" $((sk1 - sk0)) $((ls1 - ls0)) "$load0" "$load1" "$round" <<'PY'
import sys
hz, window, sk, ls = (int(x) for x in sys.argv[1:5])
print(f"round {sys.argv[7]}: Skarvel {100 * sk / hz / window:.2f} % CPU, Liquidsoap {100 * ls / hz / window:.2f} %, "
      f"ratio {sk / ls:.3f} (load {sys.argv[5]} -> {sys.argv[6]})")
PY
done

python3 - "$HZ" "$WINDOW" "$QUALITY" "$RESULTS" <<'PY'
import statistics, sys
hz, window, quality = (int(x) for x in sys.argv[1:4])
rows = [line.split() for line in open(sys.argv[4])]
ratios = sorted(int(r[1]) / int(r[2]) for r in rows)
sk = sum(int(r[1]) for r in rows) / hz / window / len(rows)
ls = sum(int(r[2]) for r in rows) / hz / window / len(rows)
print(f"mean CPU: Skarvel {100 * sk:.2f} %, Liquidsoap at quality {quality} {100 * ls:.2f} %")
print(f"Skarvel / Liquidsoap at the same quality ({quality}) and rate: median {statistics.median(ratios):.3f}, "
      f"range {ratios[0]:.3f}-{ratios[-1]:.3f} over {len(rows)} rounds (goal: at most 0.5)")
PY
