// Hostile sources end with a clear compile or run error, never a crash or a hang.
#include "ScriptFixture.h"

#include <random>

namespace skarvel::script::test {
namespace {

// Joins n copies of s; zero or a negative n gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

struct Hostile {
  const char* name;
  // A std::string rather than a pointer, because most rows are put together with Repeat and one
  // holds NUL characters, at which a C string would end.
  std::string src;
  // It must not be empty: find would locate an empty text in anything, and the test would pass
  // even for a script that ran without an error.
  const char* error;  // a text the first message must contain
};
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

class HostileInput : public ::testing::TestWithParam<Hostile> {};
TEST_P(HostileInput, FailsCleanly) {
  auto o = RunSource(GetParam().src);
  // The message is cut to 300 characters, as a script with many errors can produce a long text.
  EXPECT_NE(o.error.find(GetParam().error), std::string::npos) << o.error.substr(0, 300);
}

// The nesting rows grow in depth, while LongOperatorChain stays flat and meets a different limit.
// HugeFloat spells out 1E400, beyond the Double range of about 1.8E308. HugeNestedArray needs
// 100001 * 100001 bytes, about 10^10, which no longer fits in 32 bits, so the size must not be
// computed in a type that wraps. NulBytes passes the length 13 (6 + 2 + 5 characters) because the
// constructor would otherwise stop at the first NUL; the x after the final dot is then what the
// compiler objects to.
const Hostile kHostile[] = {
    {"DeepParentheses", "var i: Integer; begin i := " + Repeat("(", 100000) + "1" + Repeat(")", 100000) + "; end.", "Nesting too deep"},
    {"DeepBlocks", Repeat("begin ", 100000) + Repeat("end ", 100000), "Nesting too deep"},
    {"DeepIfs", "begin " + Repeat("if True then ", 50000) + "; end.", "Nesting too deep"},
    {"LongOperatorChain", "var i: Integer; begin i := i" + Repeat(" + i", 200000) + "; end.", "Expression too complex"},
    {"DeepUnaryMinus", "var i: Integer; begin i := " + Repeat("-", 100000) + "i; end.", "Nesting too deep"},
    {"NestedRecords", "type T = " + Repeat("record a: ", 10000) + "Integer" + Repeat("; end", 10000) + "; begin end.", "Nesting too deep"},
    {"HugeInteger", "begin Print(IntToStr(" + Repeat("9", 5000) + ")); end.", "Integer constant too large"},
    {"HugeFloat", "var d: Double; begin d := 1" + Repeat("0", 400) + ".0; end.", "Floating point constant out of range"},
    {"HugeStaticArray", "var a: array[0..2000000000] of Integer; begin end.", "Array too large"},
    {"HugeNestedArray", "var a: array[0..100000, 0..100000] of Byte; begin end.", "Array too large"},
    {"UnterminatedComment", "begin { never closed", "Unterminated comment"},
    {"UnterminatedParenComment", "begin (* never closed", "Unterminated comment"},
    {"UnterminatedString", "begin Print('open); end.", "Unterminated string"},
    {"BadCharCode", "begin Print(#99999999999); end.", "Invalid character code"},
    {"StrayCharacter", "begin ? end.", "Invalid character"},
    {"EmptySource", "", "'BEGIN' expected"},
    {"OnlyGarbage", Repeat("end ; ) ] := ", 1000), "'BEGIN' expected"},
    {"NulBytes", std::string("begin \0\0 end.", 13) + "x", "Unexpected text"},
    {"ManyErrorsAreCapped", Repeat("x := 1;\n", 10000), "'BEGIN' expected"},
    {"RunawayRecursion", "function F(n: Integer): Integer; begin Result := F(n + 1) + 1; end; begin F(0); end.", "Stack overflow"},
    {"HugeSetLength", "var a: array of Integer; begin SetLength(a, 2000000000); end.", "Out of memory"},
    {"HugeStringOfChar", "var s: string; begin s := StringOfChar('x', 2000000000); end.", "Out of memory"},
    {"StringDoubling", "var s: string; begin s := 'x'; while True do s := s + s; end.", "Out of memory"},
    {"SetElementOutOfRange", "var s: set of Byte; i: Integer; begin i := 300; s := [i]; end.", "Set element out of range"},
};
INSTANTIATE_TEST_SUITE_P(All, HostileInput, ::testing::ValuesIn(kHostile), [](auto& i) { return std::string(i.param.name); });

TEST(HostileInput, StepLimitEndsEndlessLoops) {
  TScript s;
  s.SetStepLimit(1000);
  s.SetSource("var i: Integer; begin repeat Inc(i); until False; end.");
  ASSERT_TRUE(s.Compile());
  try {
    s.Execute();
    // FAIL returns from the test, so the check of i below runs just when the limit has stopped the
    // script.
    FAIL() << "not limited";
  } catch (EScriptError& e) {
    EXPECT_EQ(e.Message, "Script exceeded its step limit");
  }
  // Globals stay readable after a stopped run. With a limit of 1000 the loop has completed 999
  // increments, which pins down how steps are counted.
  EXPECT_EQ(s.Global("i").i, 999);
}

TEST(HostileInput, ErrorListIsBounded) {
  TScript s;
  std::string src = "begin\n" + Repeat("x := 1;\n", 10000) + "end.";
  s.SetSource(src);
  EXPECT_FALSE(s.Compile());
  // There are 10000 faulty lines in the source, but the list may keep no more than 20 messages.
  EXPECT_LE(s.Messages().size(), 20u);
}

// Mutations of valid scripts: whatever the compiler accepts must also run to
// an end (a step limit bounds the loops it might form).
TEST(HostileInput, MutatedSourcesNeverCrash) {
  const std::string seeds[] = {
      "type TR = record A: Integer; S: string; end; var r: TR; a: array of TR; i: Integer;\n"
      "function F(x: Integer; var y: string): Integer; begin y := y + IntToStr(x); Result := x * 2; end;\n"
      "begin SetLength(a, 3); for i := 0 to 2 do begin a[i].A := F(i, a[i].S); end;\n"
      "case i of 1: Print('a'); 2..3: Print('b'); else Print('c'); end; end.",
      "var s: set of Byte; v: Variant; l: TStringList;\n"
      "begin s := [1, 2..5]; v := 'x'; l := TStringList.Create; try l.Add(v); if 3 in s then Print(l[0]);\n"
      "except on E: Exception do Print(E.Message); end; while l.Count < 3 do l.Add(Format('%d', [l.Count])); end.",
  };
  // Unbalanced openers, a lone brace and a directive without braces are here on purpose: they
  // upset the block structure or swallow the text that follows.
  const char* tokens[] = {"begin", "end", ";", "(", ")", "[", "]", ":=", "if", "then", "else", "while", "do", "repeat",
                          "until", "for", "to", "var", "x", "1", "'s'", "+", "*", "div", ".", ",", "try", "except",
                          "finally", "case", "of", "record", "array", "nil", "not", "@", "..", "{", "}", "#13", "$I x"};
  // The fixed seed makes the 600 sources the same on each run, so a failure can be repeated; the
  // standard defines the sequence of mt19937.
  std::mt19937 rng(12345);
  int compiled = 0;
  for (int round = 0; round < 600; ++round) {
    std::string src = seeds[round % 2];
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits; ++k) {
      // The + 1 lets a position lie just past the last character: insert then appends and erase
      // removes nothing. It also avoids a division by zero should the text become empty.
      size_t at = rng() % (src.size() + 1);
      switch (rng() % 3) {
        case 0: src.insert(at, std::string(" ") + tokens[rng() % std::size(tokens)] + " "); break;
        case 1: src.erase(at, rng() % 8); break;
        // Overwriting needs an existing character, so the end position is skipped here. The new
        // one is printable ASCII, 32 to 126.
        default: if (at < src.size()) src[at] = static_cast<char>(32 + rng() % 95);
      }
    }
    TScript s;
    std::string out;
    // Registered before Compile so that calls of Print in the source can be resolved.
    s.AddFunction("procedure Print(const S: string)", [&](TNativeCall& c) { out += c.Text(0); });
    s.SetStepLimit(100000);
    s.SetSource(src);
    if (!s.Compile()) {
      // A rejected source must say why: failing without a message counts as an error.
      ASSERT_FALSE(s.Messages().empty());
      continue;
    }
    ++compiled;
    try {
      // Script errors are an acceptable end, so they are swallowed; another type of exception
      // would still fail the test.
      s.Execute();
    } catch (EScriptError&) {
    }
  }
  // Guards against a hollow pass: if all mutations were rejected, Execute would never have been
  // tried.
  EXPECT_GT(compiled, 0);
}

}  // namespace
}  // namespace skarvel::script::test
