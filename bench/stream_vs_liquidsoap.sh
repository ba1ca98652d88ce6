#!/usr/bin/env bash
# The playout streaming a playlist as 128 kbit/s MP3 to an Icecast mount,
# side by side with Liquidsoap playing the same files to other mounts of the
# same icecast2, all in real time. Liquidsoap runs twice: with the encoder
# quality of the playout's MP3 encoder (lame's algorithm quality 3, the lame
# program's default, or the N of SKARVEL_BENCH_ENCODER_OPTIONS="-q N"), which
# is the comparison, and with its own default (quality 2, slower). Prints the CPU time of each (the playout with its MP3
# encoder, in the program unless encoder options ask for the lame program;
# Liquidsoap with its built-in encoder) over the same window, the ratios and
# the machine's load average at the window's start and end.
#   bench/stream_vs_liquidsoap.sh [seconds (300)] [build dir (build)]
# Needs icecast2, liquidsoap, sox, lame, ffprobe and bench_stream (ninja -C build bench_stream).
# SKARVEL_BENCH_ENCODER_OPTIONS="-q 2" runs the playout's MP3 encoder at quality 2 (in the
# program); options other than "-q N" run it with the lame program as its encoder,
# SKARVEL_BENCH_RATE=48000 at another rate than Liquidsoap's 44.1 kHz.
set -euo pipefail
RUN=${1:-300}
BUILD=${2:-build}
BENCH="$BUILD/bench/bench_stream"
[ -x "$BENCH" ] || { echo "build bench_stream first: ninja -C $BUILD bench_stream" >&2; exit 1; }
for p in icecast2 liquidsoap sox lame ffprobe; do command -v "$p" >/dev/null || { echo "$p is missing" >&2; exit 1; }; done
[ "$RUN" -ge 30 ] || { echo "run at least 30 seconds" >&2; exit 1; }
DIR=$(mktemp -d)
chmod 755 "$DIR"  # icecast2 drops to its own user when started as root
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$DIR"
}
trap cleanup EXIT

echo "== fixtures in $DIR"
for i in 1 2 3 4; do
  sox -n -r 44100 -c 2 -b 16 "$DIR/song$i.wav" synth 60 sine $((150 * i)) sine $((230 * i)) pinknoise vol 0.3
  lame --quiet -b 192 "$DIR/song$i.wav" "$DIR/song$i.mp3"
  echo "$DIR/song$i.mp3" >>"$DIR/list.m3u"
done

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
PASSWORD=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
mkdir -p "$DIR/icecast"
OWNER=""
if [ "$(id -u)" -eq 0 ]; then
  OWNER="<security><changeowner><user>icecast2</user><group>icecast</group></changeowner></security>"
  chmod 777 "$DIR/icecast"
fi
cat >"$DIR/icecast.xml" <<XML
<icecast><limits><sources>4</sources></limits>
<authentication><source-password>$PASSWORD</source-password><admin-password>$PASSWORD</admin-password></authentication>
<hostname>127.0.0.1</hostname><listen-socket><port>$PORT</port><bind-address>127.0.0.1</bind-address></listen-socket>
<paths><basedir>/usr/share/icecast2</basedir><logdir>$DIR/icecast</logdir><webroot>/usr/share/icecast2/web</webroot>
<adminroot>/usr/share/icecast2/admin</adminroot></paths><logging><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
$OWNER</icecast>
XML
icecast2 -c "$DIR/icecast.xml" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 1 50); do curl -fsS -o /dev/null "http://127.0.0.1:$PORT/status-json.xsl" 2>/dev/null && break; sleep 0.1; done

# Liquidsoap at the playout's encoder quality, and at its own default.
liquidsoap_script() {
  cat >"$DIR/$1.liq" <<LIQ
settings.init.allow_root.set(true)
settings.log.stdout.set(false)
settings.log.file.set(false)
s = mksafe(playlist(mode="normal", reload_mode="never", "$DIR/list.m3u"))
output.icecast(%mp3(bitrate=128, samplerate=44100, stereo=true$2), host="127.0.0.1", port=$PORT,
               password="$PASSWORD", mount="/$1", s)
LIQ
}
# the quality the playout's encoder runs at: "-q N" alone asks for N, anything else keeps 3
QUALITY=3
if [[ "${SKARVEL_BENCH_ENCODER_OPTIONS:-}" =~ ^[[:space:]]*-q[[:space:]]*([0-9])[[:space:]]*$ ]]; then
  QUALITY=${BASH_REMATCH[1]}
fi
liquidsoap_script liquidsoap-same ", internal_quality=$QUALITY"
liquidsoap_script liquidsoap ""

# Process CPU in clock ticks of a process and all its descendants (with
# "children" as second argument: of the descendants alone).
tree_ticks() {
  local total=0 pid pids
  pids="$(pgrep -P "$1" 2>/dev/null || true)"
  [ "${2:-}" = children ] || pids="$1 $pids"
  for pid in $pids; do
    [ -r "/proc/$pid/stat" ] || continue
    local stat
    stat=$(sed 's/^.*) //' "/proc/$pid/stat")
    set -- $stat
    total=$((total + ${12} + ${13}))
  done
  echo "$total"
}

echo "== running all three for $RUN s on 127.0.0.1:$PORT (/skarvel, /liquidsoap-same, /liquidsoap)"
liquidsoap "$DIR/liquidsoap-same.liq" >"$DIR/liquidsoap-same.log" 2>&1 &
LSQ=$!
PIDS+=($LSQ)
liquidsoap "$DIR/liquidsoap.liq" >"$DIR/liquidsoap.log" 2>&1 &
LS=$!
PIDS+=($LS)
"$BENCH" "$DIR/root" "$RUN" "$PORT" "$PASSWORD" /skarvel "$DIR"/song*.mp3 >"$DIR/bench.log" 2>&1 &
SK=$!
PIDS+=($SK)

# The window starts once all had 10 s to start and ends 5 s before the playout's end.
sleep 10
LOAD0=$(cut -d' ' -f1-3 /proc/loadavg)
lsq0=$(tree_ticks "$LSQ")
ls0=$(tree_ticks "$LS")
sk0=$(tree_ticks "$SK")
enc0=$(tree_ticks "$SK" children)
# What each mount carries: a listener of the server only, beside both processes.
(
  for mount in skarvel liquidsoap-same liquidsoap; do
    echo "/$mount: $(timeout 10 ffprobe -v error -show_entries stream=codec_name,sample_rate,bit_rate -of csv=p=0 \
      "http://127.0.0.1:$PORT/$mount" 2>/dev/null || echo "not probed")"
  done
) >"$DIR/probe.txt" &
PROBE=$!
sleep $((RUN - 15))
lsq1=$(tree_ticks "$LSQ")
ls1=$(tree_ticks "$LS")
sk1=$(tree_ticks "$SK")
enc1=$(tree_ticks "$SK" children)
LOAD1=$(cut -d' ' -f1-3 /proc/loadavg)
status=$(curl -fsS "http://127.0.0.1:$PORT/status-json.xsl" || true)
wait "$PROBE" || true
cat "$DIR/probe.txt"
echo "load average (1, 5, 15 min): $LOAD0 at the start, $LOAD1 at the end"
wait "$SK" || { cat "$DIR/bench.log"; echo "the playout was not connected at the end" >&2; exit 1; }
HZ=$(getconf CLK_TCK)
python3 - "$ls0" "$ls1" "$sk0" "$sk1" "$HZ" "$((RUN - 15))" "$enc0" "$enc1" "$lsq0" "$lsq1" "$QUALITY" "$status" <<'PY'
import json, sys
ls0, ls1, sk0, sk1, hz, window, enc0, enc1, lsq0, lsq1, quality = map(int, sys.argv[1:12])
mounts = json.loads(sys.argv[12])["icestats"].get("source", [])
mounts = mounts if isinstance(mounts, list) else [mounts]
print("mounts live at the end:", ", ".join(m["listenurl"].rsplit("/", 1)[1] for m in mounts))
ls, lsq, sk = (ls1 - ls0) / hz, (lsq1 - lsq0) / hz, (sk1 - sk0) / hz
enc = (enc1 - enc0) / hz
print(f"window {window} s: Skarvel {sk:.2f} s CPU ({100 * sk / window:.2f} %), "
      f"Liquidsoap at quality {quality} {lsq:.2f} s ({100 * lsq / window:.2f} %), "
      f"Liquidsoap at its default quality 2 {ls:.2f} s ({100 * ls / window:.2f} %)")
print(f"of Skarvel's: the encoder program {enc:.2f} s ({100 * enc / window:.2f} %), "
      f"the playout itself {sk - enc:.2f} s ({100 * (sk - enc) / window:.2f} %)")
print(f"Skarvel / Liquidsoap at the same encoder quality ({quality}) = {sk / lsq:.3f} (goal: at most 0.5)")
print(f"Skarvel / Liquidsoap with each side's defaults = {sk / ls:.3f}")
PY
