// The script engine on three loops: integer arithmetic, string building, native calls;
// then the same loops through the script host's call path (its lock and bracket
// bookkeeping per call), events called one by one as background scripts get
// them, and a system object's method called through the script API.
// bench/script_vs_python.py runs the same work in CPython beside these and
// checks that both sides come to the same results (the "result" counter).
#include "platform/script/Script.h"

#include <benchmark/benchmark.h>

#include "BenchInstance.h"
#include "Playlist/FilePlaylistItem.h"
#include "modules/Scripting/ScriptHost.h"

using namespace skarvel::script;

namespace {

constexpr const char* kSource =
    // i*i of a 32-bit i wraps past 46,340: 64 bits, as CPython's integers never wrap here.
    "function Numeric(n: Integer): Int64;\n"
    "var i: Int64; s: Int64;\n"
    "begin s := 0; for i := 1 to n do s := s + (i * i) mod 7; Result := s; end;\n"
    "function Strings(n: Integer): Integer;\n"
    "var i: Integer; s: string;\n"
    "begin s := ''; for i := 1 to n do s := s + Chr(65 + i mod 26); Result := Length(s); end;\n"
    "function Natives(n: Integer): Int64;\n"
    "var i: Integer; s: Int64;\n"
    "begin s := 0; for i := 1 to n do s := Add(s, i); Result := s; end;\n"
    "function Fib(n: Integer): Integer;\n"
    "begin if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2); end;\n"
    "begin end.";

TScript& Script() {
  static TScript* script = [] {
    auto* s = new TScript();
    s->AddFunction("function Add(a, b: Int64): Int64", [](TNativeCall& c) { c.Result = Value::Int(c.Int(0) + c.Int(1)); });
    s->SetSource(kSource);
    if (!s->Compile()) std::abort();
    return s;
  }();
  return *script;
}

// What the last call returned, for the comparison with CPython (exact up to 2^53).
void Report(benchmark::State& state, const Value& iResult) { state.counters["result"] = static_cast<double>(iResult.i); }

void Run(benchmark::State& state, const char* proc) {
  int64_t n = state.range(0);
  Value result;
  for (auto _ : state) {
    result = Script().Call(proc, {Value::Int(n)});
    benchmark::DoNotOptimize(result);
  }
  Report(state, result);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ScriptNumericLoop(benchmark::State& s) { Run(s, "Numeric"); }
void BM_ScriptStringLoop(benchmark::State& s) { Run(s, "Strings"); }
void BM_ScriptNativeCallLoop(benchmark::State& s) { Run(s, "Natives"); }

// Script-to-script calls: frames, parameters, results.
void BM_ScriptRecursiveCalls(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Script().Call("Fib", {Value::Int(state.range(0))}));
}

void BM_ScriptCompile(benchmark::State& state) {
  for (auto _ : state) {
    TScript s;
    s.AddFunction("function Add(a, b: Int64): Int64", [](TNativeCall&) {});
    s.SetSource(kSource);
    benchmark::DoNotOptimize(s.Compile());
  }
}

// ---- through the host

skarvel::bench::TBenchInstance& HostInstance() {
  static auto* instance = new skarvel::bench::TBenchInstance();
  return *instance;
}

skarvel::TSkarvelScript& Host() {
  static skarvel::TSkarvelScript* host = [] {
    auto* h = new skarvel::TSkarvelScript(HostInstance(), nullptr);
    h->AddFunction("function Add(a, b: Int64): Int64", [](TNativeCall& c) { c.Result = Value::Int(c.Int(0) + c.Int(1)); });
    static auto item = skarvel::CreateInstanceObject<skarvel::TFilePlaylistItem>(HostInstance());
    item->SetTitle("400 Hz");
    h->AddFunction("function TheItem: IPlaylistItem", [](TNativeCall& c) { c.Result = skarvel::ScriptObjectValue(item, "IPlaylistItem"); });
    std::string source = kSource;
    source.resize(source.rfind("begin end."));
    source +=
        "var Count: Int64;\n"
        "procedure OnEvent(i: Integer); begin Count := Count + i; end;\n"
        "function EventCount: Int64; begin Result := Count; end;\n"
        "function ApiMethods(n: Integer): Int64;\n"
        "var i: Integer; s: Int64; item: IPlaylistItem;\n"
        "begin item := TheItem; s := 0; for i := 1 to n do s := s + Length(item.GetTitle); Result := s; end;\n"
        "begin end.";
    h->SetSource(source);
    h->Compile();
    return h;
  }();
  return *host;
}

void RunHost(benchmark::State& state, const char* proc) {
  int64_t n = state.range(0);
  Value result;
  for (auto _ : state) {
    result = Host().Call(proc, {Value::Int(n)});
    benchmark::DoNotOptimize(result);
  }
  Report(state, result);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_HostNumericLoop(benchmark::State& s) { RunHost(s, "Numeric"); }
void BM_HostStringLoop(benchmark::State& s) { RunHost(s, "Strings"); }
void BM_HostNativeCallLoop(benchmark::State& s) { RunHost(s, "Natives"); }
void BM_HostApiMethodLoop(benchmark::State& s) { RunHost(s, "ApiMethods"); }

// One call from outside per event: argument conversion, the host's lock, a frame.
void BM_HostEventCallLoop(benchmark::State& state) {
  const int64_t n = state.range(0);
  auto& host = Host();
  const int64_t before = host.Call("EventCount").i;
  for (auto _ : state)
    for (int64_t i = 1; i <= n; ++i) host.Call("OnEvent", {Value::Int(i)});
  // What one round of events added up.
  Report(state, Value::Int((host.Call("EventCount").i - before) / static_cast<int64_t>(state.iterations())));
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_HostNumericLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostStringLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostNativeCallLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostApiMethodLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostEventCallLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptNumericLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptStringLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptNativeCallLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptRecursiveCalls)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptCompile)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
