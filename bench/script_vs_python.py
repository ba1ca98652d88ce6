#!/usr/bin/python3
"""The script engine's loops beside the same loops in CPython: the engine's own
three, the same through the script host's call path, events called one by
one as background scripts get them, and a system object's method called
through the script API (a Python object's method on the CPython side).

Usage: bench/script_vs_python.py [path/to/bench_script]
Runs bench_script (Google Benchmark, JSON output) and times the same work in
the distribution's CPython (/usr/bin/python3, whatever python3 comes first on
the path: a locally built interpreter can be several times slower), in
alternating rounds (SCRIPT_VS_PYTHON_ROUNDS, 5 by default). Both sides are
timed in CPU time of their one thread, so that other load on the machine
weighs less; the medians of the rounds are compared. Both sides must come to
the same result for each loop (the script's "result" counter and the Python
function's return value): when they do not, they did not do the same work, and
the comparison fails without timings.
"""
import json
import operator
import os
import statistics
import subprocess
import sys
import time

DISTRIBUTION_PYTHON = "/usr/bin/python3"

N = 1_000_000


def numeric(n):
    s = 0
    for i in range(1, n + 1):
        s = s + (i * i) % 7
    return s


def strings(n):
    s = ''
    for i in range(1, n + 1):
        s = s + chr(65 + i % 26)
    return len(s)


def natives(n, add=operator.add):
    s = 0
    for i in range(1, n + 1):
        s = add(s, i)
    return s


class Item:
    def __init__(self):
        self._title = "400 Hz"

    def get_title(self):
        return self._title


def api_methods(n, item=Item()):
    s = 0
    for i in range(1, n + 1):
        s = s + len(item.get_title())
    return s


COUNT = [0]


def on_event(i):
    COUNT[0] = COUNT[0] + i


def events(n):
    before = COUNT[0]
    for i in range(1, n + 1):
        on_event(i)
    return COUNT[0] - before


CASES = [
    ("numeric loop", "BM_ScriptNumericLoop", numeric),
    ("string-building loop", "BM_ScriptStringLoop", strings),
    ("native call in a loop", "BM_ScriptNativeCallLoop", natives),
    ("host: numeric loop", "BM_HostNumericLoop", numeric),
    ("host: string loop", "BM_HostStringLoop", strings),
    ("host: native calls", "BM_HostNativeCallLoop", natives),
    ("host: API method calls", "BM_HostApiMethodLoop", api_methods),
    ("host: one call per event", "BM_HostEventCallLoop", events),
]


def script_times(binary):
    """One run of each loop benchmark: its CPU time per call in ms, and what its last call returned."""
    out = subprocess.run([binary, "--benchmark_filter=Loop", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    times, results = {}, {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name = b["name"].split("/")[0]
        unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        times[name] = b["cpu_time"] * unit
        results[name] = b.get("result")
    return times, results


def python_ms(func):
    """The CPU time of one call of func(N) in ms (the loops run on this one thread), and its result."""
    start = time.thread_time()
    result = func(N)
    return (time.thread_time() - start) * 1000, result


def different_results(script_results, py_results):
    """The loops whose two sides came to different results, as lines to print."""
    lines = []
    for title, bench, _ in CASES:
        script, py = script_results.get(bench), py_results[title]
        if script is None or script != py:
            lines.append(f"{title}: the script returned {script}, CPython {py}")
    return lines


def main():
    if os.path.realpath(sys.executable) != os.path.realpath(DISTRIBUTION_PYTHON):
        if not os.path.exists(DISTRIBUTION_PYTHON):
            sys.exit(f"{DISTRIBUTION_PYTHON} is missing: install the distribution's python3")
        os.execv(DISTRIBUTION_PYTHON, [DISTRIBUTION_PYTHON] + sys.argv)
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench_script"
    rounds = int(os.environ.get("SCRIPT_VS_PYTHON_ROUNDS", "5"))
    load_before = os.getloadavg()[0]
    # both sides in turns, so that other load on the machine weighs on both alike
    script_ms, py_ms = {}, {}
    for _ in range(rounds):
        times, script_results = script_times(binary)
        for name, ms in times.items():
            script_ms.setdefault(name, []).append(ms)
        py_results = {}
        for title, _, func in CASES:
            ms, py_results[title] = python_ms(func)
            py_ms.setdefault(title, []).append(ms)
        differences = different_results(script_results, py_results)
        if differences:
            print("The two sides did different work; no timings compared:", file=sys.stderr)
            for line in differences:
                print("  " + line, file=sys.stderr)
            return 2
    print(f"{'loop (1,000,000 turns)':<28}{'script ms':>20}{'CPython ms':>20}{'ratio':>9}")
    slower = False
    for title, bench, _ in CASES:
        ms, py = script_ms[bench], py_ms[title]
        ratio = statistics.median(py) / statistics.median(ms)
        slower |= ratio < 1
        print(f"{title:<28}{statistics.median(ms):>8.1f} ({min(ms):.1f}-{max(ms):.1f})"
              f"{statistics.median(py):>8.1f} ({min(py):.1f}-{max(py):.1f}){ratio:>8.1f}x")
    print(f"(CPython {sys.version.split()[0]} at {sys.executable}; CPU times, medians (and ranges) of "
          f"{rounds} alternating rounds; ratio = CPython median / script median; "
          f"load average {load_before:.1f} before, {os.getloadavg()[0]:.1f} after)")
    return 1 if slower else 0


if __name__ == "__main__":
    sys.exit(main())
