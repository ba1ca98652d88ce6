// The always-on preprocessor: includes through the host's handler, defines and conditionals.
#include "ScriptFixture.h"

#include <map>

namespace skarvel::script::test {
namespace {

// An in-memory file set that counts include requests.
struct Files {
  // Keyed by the name exactly as the directive spells it; lookup is case-sensitive.
  std::map<std::string, std::string> files;
  // Counts failed lookups too, because the increment comes before the search.
  int requests = 0;
  // The lambda captures this, so the Files object must outlive the run that uses the handler. The
  // including file's name is ignored, and a miss leaves file and text untouched.
  TIncludeHandler Handler() {
    return [this](const std::string& name, const std::string&, std::string& file, std::string& text) {
      ++requests;
      auto it = files.find(name);
      if (it == files.end()) return false;
      file = "/scripts/" + name;
      text = it->second;
      return true;
    };
  }
};

TEST(Preprocessor, IncludesDeclarationsAndStatements) {
  Files f;
  f.files["lib.sks"] = "function Twice(x: Integer): Integer; begin Result := 2 * x; end;";
  f.files["body.inc"] = "Print(IntToStr(Twice(4)));";
  // The first include stands among the declarations and the second among the statements. Twice(4)
  // prints 8 only if both texts landed in place.
  auto o = RunSource("{$I lib.sks}\nbegin {$INCLUDE body.inc} end.", StandardImports(), f.Handler());
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.output, "8");
}

TEST(Preprocessor, MissingIncludeNamesBothFiles) {
  Files f;
  TScript s;
  s.SetIncludeHandler(f.Handler());
  s.SetSource("begin\n  {$I nothere.sks}\nend.", "/scripts/main.sks");
  ASSERT_FALSE(s.Compile());
  ASSERT_EQ(s.Messages().size(), 1u);
  EXPECT_EQ(s.Messages()[0].Text, "Unable to find file 'nothere.sks' used from '/scripts/main.sks'");
  // The position is that of the directive's opening brace: second line, after two blanks, so
  // column 3.
  EXPECT_EQ(s.Messages()[0].Line, 2);
  EXPECT_EQ(s.Messages()[0].Col, 3);
}

TEST(Preprocessor, ErrorsInIncludedFilesNameThatFile) {
  Files f;
  f.files["bad.sks"] = "procedure P;\nbegin\n  Nope;\nend;";
  TScript s;
  s.SetIncludeHandler(f.Handler());
  s.SetSource("{$I bad.sks}\nbegin end.", "main.sks");
  ASSERT_FALSE(s.Compile());
  // Line and column count within the included text, and the file is the path the handler returned,
  // not the name in the directive.
  EXPECT_EQ(s.Messages()[0].Format(), "[Error] /scripts/bad.sks(3:3): Unknown identifier 'Nope'");
}

TEST(Preprocessor, IncludeCycleEndsWithAnError) {
  Files f;
  f.files["a.sks"] = "{$I b.sks}";
  f.files["b.sks"] = "{$I a.sks}";
  auto o = RunSource("{$I a.sks}\nbegin end.", StandardImports(), f.Handler());
  EXPECT_FALSE(o.compiled);
  EXPECT_NE(o.error.find("Includes nested too deeply"), std::string::npos) << o.error;
  // The two files request each other once per level, so the count follows the nesting depth.
  EXPECT_LT(f.requests, 100);
}

TEST(Preprocessor, IncludeFanOutIsBounded) {
  // each file includes the next twice: without a total bound this would be 2^30 includes
  Files f;
  for (int i = 0; i < 30; ++i)
    f.files["f" + std::to_string(i)] = "{$I f" + std::to_string(i + 1) + "}{$I f" + std::to_string(i + 1) + "}";
  // The empty last file ends the chain, so the compile can't fail merely because an include is
  // missing.
  f.files["f30"] = "";
  auto o = RunSource("{$I f0}\nbegin end.", StandardImports(), f.Handler());
  EXPECT_FALSE(o.compiled);
  EXPECT_LT(f.requests, 1000);
}

struct CondCase {
  const char* name;
  const char* src;
  const char* output;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in CondCase's namespace;
// failures then show the row's name.
void PrintTo(const CondCase& c, std::ostream* os) { *os << c.name; }
class Conditionals : public ::testing::TestWithParam<CondCase> {};
TEST_P(Conditionals, SelectCode) {
  auto o = RunSource(GetParam().src);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.output, GetParam().output);
}
// In the Nested row A is defined and B is not, so the $ELSE pairs with the inner $IFDEF and gives
// "a".
const CondCase kConds[] = {
    {"IfdefDefined", "{$DEFINE X} begin {$IFDEF X} Print('x'); {$ELSE} Print('not'); {$ENDIF} end.", "x"},
    {"IfdefUndefined", "begin {$IFDEF X} Print('x'); {$ELSE} Print('not'); {$ENDIF} end.", "not"},
    {"Ifndef", "begin {$IFNDEF X} Print('n'); {$ENDIF} end.", "n"},
    {"Undef", "{$DEFINE X}{$UNDEF X} begin {$IFDEF X} Print('x'); {$ENDIF} Print('end'); end.", "end"},
    {"Nested", "{$DEFINE A} begin {$IFDEF A}{$IFDEF B} Print('ab'); {$ELSE} Print('a'); {$ENDIF}{$ENDIF} end.", "a"},
    {"SkippedTextIsNotParsed", "begin {$IFDEF NO} this is not pascal {$I missing} {$ENDIF} Print('ok'); end.", "ok"},
    {"CaseInsensitiveSymbols", "{$define Debug} begin {$ifdef DEBUG} Print('d'); {$endif} end.", "d"},
    {"UnknownDirectiveIgnored", "{$MODE DELPHI}{$H+} begin Print('ok'); end.", "ok"},
};
// The row name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(All, Conditionals, ::testing::ValuesIn(kConds), [](auto& i) { return std::string(i.param.name); });

TEST(Preprocessor, UnbalancedConditionalsAreErrors) {
  // An unclosed conditional is reported where it opens, not at the end of the text.
  EXPECT_EQ(RunSource("{$IFDEF X} begin end.").error, "1:1: Missing $ENDIF");
  // "begin end. " takes 11 characters, so the stray directive starts at column 12.
  EXPECT_EQ(RunSource("begin end. {$ENDIF}").error, "1:12: Unexpected $ENDIF");
  EXPECT_EQ(RunSource("{$ELSE} begin end.").error, "1:1: Unexpected $ELSE");
}

TEST(Preprocessor, HostDefines) {
  std::string out;
  TScript s;
  AddPrint(s, out);
  // Defined before Compile, which is when conditionals are decided. The script spells it in lower
  // case, so host symbols ignore case too.
  s.Define("SKARVEL");
  s.SetSource("begin {$IFDEF skarvel} Print('host'); {$ENDIF} end.");
  ASSERT_TRUE(s.Compile());
  s.Execute();
  EXPECT_EQ(out, "host");
}

}  // namespace
}  // namespace skarvel::script::test
