#!/usr/bin/env bash
# The audio library next to the ffmpeg command line doing the same work:
# decoding an MP3 and a FLAC file to float, and mixing 8 files.
#   bench/audio_vs_ffmpeg.sh [build dir]      (default: build)
# Prints the CPU time of each and the ratio ffmpeg / Skarvel (above 1: Skarvel
# needs less).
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

# Both sides in turns (SKARVEL_BENCH_ROUNDS rounds, 5 by default), each timed in
# the CPU time of its whole process, every thread of it: ffmpeg's from its
# start to its end (starting is part of its work), ours for the work alone.
# The medians are compared.
echo "== Skarvel (Google Benchmark) and ffmpeg in turns"
python3 - "$BENCH" "$DIR" "${SKARVEL_BENCH_ROUNDS:-5}" <<'EOF'
import json, os, resource, statistics, subprocess, sys
bench, folder, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
ff = ["ffmpeg", "-nostdin", "-v", "error", "-threads", "1"]
inputs = [a for i in range(1, 9) for a in ("-i", f"{folder}/src{i}.wav")]
work = {
    "BM_DecodeMp3": ("decode 3 min MP3 to float", ff + ["-i", f"{folder}/bench.mp3", "-c:a", "pcm_f32le", "-f", "null", "-"]),
    "BM_DecodeFlac": ("decode 3 min FLAC to float", ff + ["-i", f"{folder}/bench.flac", "-c:a", "pcm_f32le", "-f", "null", "-"]),
    "BM_Mix8Sources": ("mix 8 x 3 min WAV", ff + inputs + ["-filter_complex", "amix=inputs=8:duration=longest",
                                                          "-c:a", "pcm_f32le", "-f", "null", "-"]),
}


def child_cpu_ms(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return 1000 * (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)


ours = {name: [] for name in work}
theirs = {name: [] for name in work}
for _ in range(rounds):
    out = subprocess.run([bench, "--benchmark_filter=^(" + "|".join(work) + ")$", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True,
                         env=dict(os.environ, SKARVEL_AUDIO_BENCH_DIR=folder)).stdout
    for b in json.loads(out)["benchmarks"]:
        name = b["name"].split("/")[0]
        if name in ours and b.get("run_type") == "iteration":
            ours[name].append(b["process_cpu_ms"])
    for name, (_, command) in work.items():
        theirs[name].append(child_cpu_ms(command))
print(f"{'work':30} {'Skarvel CPU ms':>15} {'ffmpeg CPU ms':>14} {'ffmpeg / Skarvel':>17}")
for name, (text, _) in work.items():
    a, b = statistics.median(ours[name]), statistics.median(theirs[name])
    print(f"{text:30} {a:15.1f} {b:14.1f} {b / a:17.2f}")
print(f"(medians of {rounds} alternating rounds; above 1: Skarvel needs less CPU)")
EOF
