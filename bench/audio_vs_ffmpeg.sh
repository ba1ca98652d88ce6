#!/usr/bin/env bash
# The audio library next to the ffmpeg command line doing the same work:
# decoding an MP3 and a FLAC file to float, and mixing 8 files.
#   bench/audio_vs_ffmpeg.sh [build dir]      (default: build)
# Prints the time of each and the ratio ffmpeg / Skarvel (above 1: Skarvel is
# faster), also with ffmpeg's start-up taken off.
set -euo pipefail
BUILD=${1:-build}
BENCH="$BUILD/bench/bench_audio"
[ -x "$BENCH" ] || { echo "build bench_audio first: ninja -C $BUILD bench_audio" >&2; exit 1; }
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT

echo "== fixtures in $DIR"
( cd "$DIR"
  sox -n -r 44100 -c 2 -b 16 bench.wav synth 180 sine 300-3000 sine 500-5000 vol 0.5
  lame --quiet -b 192 bench.wav bench.mp3
  flac -s -f bench.wav -o bench.flac
  for i in 1 2 3 4 5 6 7 8; do sox -n -r 44100 -c 2 -b 16 "src$i.wav" synth 180 sine $((200 * i)) vol 0.1; done )

# Best of five runs of a command, in milliseconds (a process start included).
best_ms() {
  local best=""
  for _ in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    local ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

FF=(ffmpeg -nostdin -v error -threads 1)
ff_mp3=$(best_ms "${FF[@]}" -i "$DIR/bench.mp3" -c:a pcm_f32le -f null -)
ff_flac=$(best_ms "${FF[@]}" -i "$DIR/bench.flac" -c:a pcm_f32le -f null -)
inputs=()
for i in 1 2 3 4 5 6 7 8; do inputs+=(-i "$DIR/src$i.wav"); done
ff_mix=$(best_ms "${FF[@]}" "${inputs[@]}" -filter_complex "amix=inputs=8:duration=longest" -c:a pcm_f32le -f null -)
# What ffmpeg spends before the work: start, open and probe, with 10 ms of output.
ff_start=$(best_ms "${FF[@]}" -i "$DIR/bench.mp3" -t 0.01 -c:a pcm_f32le -f null -)

echo "== Skarvel (Google Benchmark, best of 5)"
SKARVEL_AUDIO_BENCH_DIR="$DIR" "$BENCH" --benchmark_filter='BM_DecodeMp3|BM_DecodeFlac|BM_Mix8Sources' \
  --benchmark_repetitions=5 --benchmark_format=json --benchmark_out="$DIR/out.json" >/dev/null
python3 - "$DIR/out.json" "$ff_mp3" "$ff_flac" "$ff_mix" "$ff_start" <<'EOF'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def best(name):
    return min(b["real_time"] for b in runs if b["name"].startswith(name) and b.get("run_type") == "iteration")
ff = dict(zip(["BM_DecodeMp3", "BM_DecodeFlac", "BM_Mix8Sources"], map(float, sys.argv[2:5])))
start = float(sys.argv[5])
work = {"BM_DecodeMp3": "decode 3 min MP3 to float", "BM_DecodeFlac": "decode 3 min FLAC to float",
        "BM_Mix8Sources": "mix 8 x 3 min WAV"}
print(f"ffmpeg's start, open and probe: {start:.0f} ms (taken off in the last two columns)")
print(f"{'work':30} {'Skarvel ms':>11} {'ffmpeg ms':>10} {'ratio':>6} {'ffmpeg-start':>13} {'ratio':>6}")
for name, text in work.items():
    ours = best(name)
    net = max(ff[name] - start, 1.0)
    print(f"{text:30} {ours:11.1f} {ff[name]:10.1f} {ff[name] / ours:6.2f} {net:13.1f} {net / ours:6.2f}")
EOF
