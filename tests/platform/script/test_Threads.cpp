// Independent scripts on different threads at once share only the import table.
#include "ScriptFixture.h"

#include <thread>

namespace skarvel::script::test {
namespace {

constexpr const char* kWork =
    "type TR = record N: Integer; S: string; end;\n"
    "var Total: Integer; Log: TStringList;\n"
    "function Work(iSeed: Integer): string;\n"
    "var i: Integer; r: TR; a: array of TR; s: set of Byte; v: Variant;\n"
    "begin\n"
    "  SetLength(a, 50);\n"
    "  for i := 0 to 49 do begin r.N := i * iSeed; r.S := IntToStr(i); a[i] := r; end;\n"
    "  s := [];\n"
    "  for i := 0 to 49 do if a[i].N mod 3 = 0 then s := s + [i];\n"
    "  v := 0;\n"
    "  for i := 0 to 255 do if i in s then v := v + 1;\n"
    "  try StrToInt('x' + a[1].S); except on E: EConvertError do Log.Add(E.Message); end;\n"
    "  Result := Format('%d:%s', [Integer(v), a[49].S]);\n"
    "  Total := Total + 1;\n"
    "end;\n"
    "begin Log := TStringList.Create; end.";

TEST(Threads, TenScriptsOnTenThreads) {
  constexpr int kThreads = 10;
  std::vector<std::string> results(kThreads), errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &results, &errors] {
      try {
        TScript s;
        std::string out;
        AddPrint(s, out);
        s.SetSource(kWork);
        if (!s.Compile()) {
          errors[t] = Joined(s.Messages());
          return;
        }
        s.Execute();
        for (int round = 0; round < 20; ++round) results[t] = s.Call("Work", {Value::Int(t + 1)}).ToUtf8();
        if (s.Global("Total").i != 20) errors[t] = "globals lost";
      } catch (std::exception& e) {
        errors[t] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(errors[t], "") << "thread " << t;
    // i*seed divisible by 3: every i when 3 divides the seed, else every third i
    std::string expected = ((t + 1) % 3 == 0 ? "50" : "17") + std::string(":49");
    EXPECT_EQ(results[t], expected) << "thread " << t;
  }
}

// Strings made on one thread and dropped on another, while that one makes its
// own, and threads that end holding strings: every text stays what it was.
TEST(Threads, StringsPassedBetweenThreadsKeepTheirText) {
  constexpr int kRounds = 20, kPerRound = 2000;
  auto text = [](int round, int i) { return "t" + std::to_string(round) + "-" + std::to_string(i); };
  std::vector<Value> kept;  // outlive the threads that made them
  std::string error;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Value> made;
    std::thread maker([&] {
      for (int i = 0; i < kPerRound; ++i) made.push_back(i % 2 ? Value::Str8(text(round, i)) : Value::AStr(text(round, i)));
      kept.push_back(Value::Str8("kept " + std::to_string(round)));
    });
    maker.join();
    std::thread dropper([&] {
      // drops the other thread's strings while making and checking its own
      for (int i = 0; i < kPerRound; ++i) {
        made[static_cast<size_t>(i)] = Value();
        Value own = Value::Str8(text(-round, i));
        if (own.ToUtf8() != text(-round, i) && error.empty()) error = "own text changed: " + own.ToUtf8();
      }
    });
    dropper.join();
  }
  EXPECT_EQ(error, "");
  for (int round = 0; round < kRounds; ++round) EXPECT_EQ(kept[static_cast<size_t>(round)].ToUtf8(), "kept " + std::to_string(round));
}

}  // namespace
}  // namespace skarvel::script::test
