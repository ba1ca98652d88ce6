// The language core, table-driven: source -> output, compile error or run error.
#include "ScriptFixture.h"

namespace skarvel::script::test {
namespace {

// One row of the tables below. It is an aggregate, so a row lists its strings in member order and
// may drop the last one when the script is expected to succeed.
struct Case {
  // Handed to gtest as a test name, which rules out blanks and punctuation as well as a second row
  // with the same name in one table.
  const char* name;
  // A \n in the text starts a new line for the reported positions, and error rows use it to show
  // that line and column are both right. Reformatting such a script means recounting the expected
  // position.
  const char* src;
  const char* output;  // expected Print output (when error is empty)
  // Several compile errors are joined with " | " in the order they were found, as in the TwoErrors
  // row. The default must stay an empty string and not a null pointer, since Runs dereferences it.
  const char* error = "";  // expected error text (compile: "line:col: text"; run: "row:col: Class: text")
};

// Has to live in the same namespace as Case for gtest to find it; it keeps long scripts out of the
// report and shows the row's name instead.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds no state: a test takes its row from GetParam and hands the source to RunSource, so rows do
// not depend on each other or on their order.
class Language : public ::testing::TestWithParam<Case> {};

TEST_P(Language, Runs) {
  auto& c = GetParam();
  auto o = RunSource(c.src);
  // A non-empty error text selects the failure check, in which the output member is ignored.
  if (*c.error) {
    // Compared as a whole, so a correct message at the wrong line or column fails too.
    EXPECT_EQ(o.error, c.error) << "output so far: " << o.output;
  } else {
    // Comes before the output check because a script that stopped early also has the wrong output,
    // and the error text explains why.
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.output, c.output);
  }
}

// Integer results are kept to their type's width: MaxInt + 1 gives -2147483648, a Byte of 255 goes
// to 0 and a Cardinal 0 - 1 to 4294967295. The div operator cuts toward zero, so -7 div 2 is -3,
// and Round takes halves to the even neighbour, 2.5 to 2 and 3.5 to 4. A Single prints as
// 0.100000001490116 because 0.1 has no exact form in it and 15 digits show the difference. In
// ShortCircuit the missing 'boom' is the real check: neither condition may call the function.
// 'a'#13#10'b'#$41 is one literal of 5 characters with 'A' last.
const Case kBasics[] = {
    {"HelloWorld", "begin Print('Hello'); end.", "Hello"},
    {"ProgramAndUses", "program X; uses Classes, SysUtils; begin Print('ok') end.", "ok"},
    {"CaseInsensitive", "VAR I: INTEGER; BEGIN i := 3; PRINT(INTTOSTR(I)); END.", "3"},
    {"IntegerArithmetic", "begin Print(IntToStr(7 div 2) + ' ' + IntToStr(7 mod 2) + ' ' + IntToStr(-7 div 2) + ' ' + IntToStr(2 * 3 + 4)); end.", "3 1 -3 10"},
    {"Precedence", "begin Print(IntToStr(2 + 3 * 4 - 1)); Print(IntToStr((2 + 3) * 4)); end.", "13\n20"},
    {"IntegerWraps", "var i: Integer; b: Byte; begin i := MaxInt; i := i + 1; b := 255; Inc(b); Print(IntToStr(i) + ' ' + IntToStr(b)); end.", "-2147483648 0"},
    {"CardinalAndInt64", "var c: Cardinal; x: Int64; begin c := 0; c := c - 1; x := 4294967296 * 3; Print(IntToStr(c) + ' ' + IntToStr(x)); end.", "4294967295 12884901888"},
    {"Bitwise", "begin Print(IntToStr(12 and 10) + ' ' + IntToStr(12 or 3) + ' ' + IntToStr(12 xor 10) + ' ' + IntToStr(1 shl 10) + ' ' + IntToStr(1024 shr 3) + ' ' + IntToStr(not 0)); end.", "8 15 6 1024 128 -1"},
    {"Floats", "var d: Double; s: Single; begin d := 1 / 4; s := 0.1; Print(FloatToStr(d) + ' ' + FloatToStr(d * 2 + 1) + ' ' + FloatToStr(s)); end.", "0.25 1.5 0.100000001490116"},
    {"FloatTexts", "begin Print(FloatToStr(1e20) + ' ' + FloatToStr(1.5e-7) + ' ' + FloatToStr(-2) + ' ' + FloatToStr(123456.789)); end.", "1E20 1.5E-7 -2 123456.789"},
    {"FloatFunctions", "begin Print(IntToStr(Round(2.5)) + ' ' + IntToStr(Round(3.5)) + ' ' + IntToStr(Trunc(-2.7)) + ' ' + FloatToStr(Sqrt(16)) + ' ' + FloatToStr(Abs(-1.5)) + ' ' + IntToStr(Abs(-3))); end.", "2 4 -2 4 1.5 3"},
    {"Booleans", "var b: Boolean; begin b := (1 < 2) and not (3 = 4); if b or False then Print('yes'); if b xor True then Print('no') else Print('x'); end.", "yes\nx"},
    {"ShortCircuit", "function Boom: Boolean; begin Print('boom'); Result := True; end; begin if False and Boom then Print('a'); if True or Boom then Print('b'); end.", "b"},
    {"Comparisons", "begin if 'abc' < 'abd' then Print('1'); if 2.5 >= 2 then Print('2'); if 'a' = 'a' then Print('3'); if 'x' <> 'y' then Print('4'); end.", "1\n2\n3\n4"},
    {"CharLiterals", "var s: string; begin s := 'a'#13#10'b'#$41; Print(IntToStr(Length(s)) + ' ' + IntToStr(Ord(s[2])) + ' ' + s[5]); end.", "5 13 A"},
    {"QuotesInStrings", "begin Print('it''s'); end.", "it's"},
    {"Comments", "begin { brace } (* paren *) // line\n Print('c'); end.", "c"},
    {"Constants", "const A = 10; B = A * 2 + 1; S = 'x' + 'y'; F = 1.5; begin Print(IntToStr(B) + S + FloatToStr(F)); end.", "21xy1.5"},
    {"TypedConstant", "const N: Integer = 5; begin Print(IntToStr(N)); end.", "5"},
    {"TypedConstantArrayAndRecord", "type TP = record X, Y: Integer; Name: string; end; const Primes: array[1..4] of Integer = (2, 3, 5, 7); Origin: TP = (X: 1; Y: 2; Name: 'o'); Grid: array[0..1, 0..1] of string = (('a', 'b'), ('c', 'd')); var Names: array[0..1] of string = ('x', 'y'); begin Print(IntToStr(Primes[3] + Primes[4]) + ' ' + IntToStr(Origin.Y) + Origin.Name + ' ' + Grid[1, 0] + Names[1]); end.", "12 2o cy"},
    {"GlobalInit", "var g: Integer = 42; begin Print(IntToStr(g)); end.", "42"},
    {"Hex", "begin Print(IntToStr($FF) + ' ' + IntToHex(255, 4)); end.", "255 00FF"},
};
// ValuesIn copies the rows of the array it is given, so appending to kBasics is enough to add a
// test.
INSTANTIATE_TEST_SUITE_P(Basics, Language, ::testing::ValuesIn(kBasics), [](auto& i) { return std::string(i.param.name); });

const Case kStatements[] = {
    {"IfElse", "var i: Integer; begin for i := 1 to 3 do if i = 2 then Print('two') else Print(IntToStr(i)); end.", "1\ntwo\n3"},
    {"DanglingElse", "begin if True then if False then Print('a') else Print('b'); end.", "b"},
    {"ForDownto", "var i: Integer; s: string; begin for i := 3 downto 1 do s := s + IntToStr(i); Print(s); end.", "321"},
    {"ForEmpty", "var i: Integer; begin for i := 3 to 1 do Print('x'); Print('done'); end.", "done"},
    {"ForChar", "var c: Char; s: string; begin for c := 'a' to 'e' do s := s + c; Print(s); end.", "abcde"},
    {"WhileBreakContinue", "var i: Integer; s: string; begin i := 0; while True do begin Inc(i); if i = 2 then Continue; if i > 4 then Break; s := s + IntToStr(i); end; Print(s); end.", "134"},
    {"Repeat", "var i: Integer; begin i := 0; repeat i := i + 2; until i >= 5; Print(IntToStr(i)); end.", "6"},
    {"CaseOrdinal", "var i: Integer; begin for i := 0 to 5 do case i of 0: Print('zero'); 1, 2: Print('small'); 3..4: Print('mid'); else Print('big'); end; end.", "zero\nsmall\nsmall\nmid\nmid\nbig"},
    {"CaseString", "var s: string; begin s := 'b'; case s of 'a': Print('A'); 'b': Print('B'); end; end.", "B"},
    {"CaseEnum", "type TC = (cRed, cGreen, cBlue); var c: TC; begin c := cGreen; case c of cRed: Print('r'); cGreen: Print('g'); end; end.", "g"},
    {"With", "type TR = record A, B: Integer; end; var r: TR; begin with r do begin A := 1; B := A + 1; end; Print(IntToStr(r.B)); end.", "2"},
    {"ExitInProc", "procedure P; begin Print('1'); Exit; Print('2'); end; begin P; Print('3'); end.", "1\n3"},
    {"BreakInNestedLoops", "var i, j: Integer; s: string; begin for i := 1 to 3 do for j := 1 to 3 do begin if j = 2 then Break; s := s + IntToStr(i) + IntToStr(j) + ' '; end; Print(s); end.", "11 21 31 "},
    {"WithFunctionResult", "type TR = record A, B: Integer; end; function Make: TR; begin Result.A := 3; Result.B := 4; end; begin with Make do Print(IntToStr(A * B)); end.", "12"},
    {"NestedWith", "type TInner = record X: Integer; end; TOuter = record I: TInner; Y: Integer; end; var o: TOuter; begin with o, I do begin X := 5; Y := 6; end; Print(IntToStr(o.I.X) + IntToStr(o.Y)); end.", "56"},
    {"ForOverEnum", "type TC = (cA, cB, cC); var c: TC; n: Integer; begin for c := cA to cC do n := n * 10 + Ord(c) + 1; Print(IntToStr(n)); end.", "123"},
    {"CaseElseBlock", "var i: Integer; begin i := 9; case i of 1: Print('one'); else Print('a'); Print('b'); end; end.", "a\nb"},
    {"RepeatBreak", "var i: Integer; begin repeat Inc(i); if i = 3 then Break; until False; Print(IntToStr(i)); end.", "3"},
    {"EmptyStatements", "begin ; ; begin end; Print('ok');; end.", "ok"},
};
// The prefix keeps this group's names apart from those of the other tables, for example
// Statements/Language.Runs/Repeat.
INSTANTIATE_TEST_SUITE_P(Statements, Language, ::testing::ValuesIn(kStatements), [](auto& i) { return std::string(i.param.name); });

// These rows fix how arguments and locals behave. An out parameter is emptied on entry, so 'old'
// is lost and the result is 'new' and not 'oldnew'. A record passed by value is copied, leaving
// a.X at 1, while a var parameter may refer to a single field and changes it to 7. LocalsAreFresh
// calls P twice because the first call leaves 5 and 'x' behind; the second must again see 0 and an
// empty string. A function's name on the left of := sets its result, but elsewhere it is a call,
// with or without parentheses. Exit('pos') sets the result and returns at once.
const Case kRoutines[] = {
    {"FunctionResult", "function Sq(x: Integer): Integer; begin Result := x * x; end; begin Print(IntToStr(Sq(7))); end.", "49"},
    {"FunctionNameAssign", "function Two: Integer; begin Two := 2; end; begin Print(IntToStr(Two)); end.", "2"},
    {"Recursion", "function Fib(n: Integer): Integer; begin if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2); end; begin Print(IntToStr(Fib(20))); end.", "6765"},
    {"VarParam", "procedure Swap(var a, b: Integer); var t: Integer; begin t := a; a := b; b := t; end; var x, y: Integer; begin x := 1; y := 2; Swap(x, y); Print(IntToStr(x) + IntToStr(y)); end.", "21"},
    {"OutParam", "procedure Get(out s: string); begin s := s + 'new'; end; var v: string; begin v := 'old'; Get(v); Print(v); end.", "new"},
    {"ConstParam", "function L(const s: string): Integer; begin Result := Length(s); end; begin Print(IntToStr(L('abcd'))); end.", "4"},
    {"ValueParamCopies", "type TR = record X: Integer; end; procedure P(r: TR); begin r.X := 9; end; var a: TR; begin a.X := 1; P(a); Print(IntToStr(a.X)); end.", "1"},
    {"VarRecordField", "type TR = record X: Integer; end; procedure P(var i: Integer); begin i := 7; end; var a: TR; begin P(a.X); Print(IntToStr(a.X)); end.", "7"},
    {"Forward", "procedure B(n: Integer); forward; procedure A(n: Integer); begin Print('A' + IntToStr(n)); if n > 0 then B(n - 1); end; procedure B(n: Integer); begin Print('B' + IntToStr(n)); if n > 0 then A(n - 1); end; begin A(2); end.", "A2\nB1\nA0"},
    {"DefaultParam", "function F(a: Integer; b: Integer = 10): Integer; begin Result := a + b; end; begin Print(IntToStr(F(1)) + ' ' + IntToStr(F(1, 2))); end.", "11 3"},
    {"LocalsAreFresh", "procedure P; var i: Integer; s: string; begin Print(IntToStr(i) + '[' + s + ']'); i := 5; s := 'x'; end; begin P; P; end.", "0[]\n0[]"},
    {"ExitWithValue", "function F(x: Integer): string; begin if x > 0 then Exit('pos'); Result := 'neg'; end; begin Print(F(1) + F(-1)); end.", "posneg"},
    {"ProceduralValue", "type TF = function(x: Integer): Integer; function Dbl(x: Integer): Integer; begin Result := x * 2; end; var f: TF; begin f := @Dbl; Print(IntToStr(f(21))); if Assigned(f) then Print('set'); f := nil; if not Assigned(f) then Print('nil'); end.", "42\nset\nnil"},
    {"CallWithoutParens", "function Ten: Integer; begin Result := 10; end; begin Print(IntToStr(Ten + Ten())); end.", "20"},
};
// None of the rows in kRoutines names an error, so a script here must both compile and finish; an
// error text alone makes its test fail.
INSTANTIATE_TEST_SUITE_P(Routines, Language, ::testing::ValuesIn(kRoutines), [](auto& i) { return std::string(i.param.name); });

// Assignment differs by type: static arrays and records are copied (1 and 100), dynamic arrays are
// shared, so writing b[1] changes a[1], and strings act as copies, giving aXc and abc. String
// lengths count UTF-16 units: 'aé😀' has 1 + 1 + 2 = 4, which puts the emoji at 3, while an
// AnsiString counts bytes, 3 for 'hé' against 2 as a string. Byte(300) keeps 300 - 256 = 44.
// DayOfWeek starts with Sunday as 1, so Thursday, 29 February 2024, is 5. IncMonth from 31 January
// stops at the 29th, the last day of that February.
const Case kTypes[] = {
    {"FieldListsWithoutLastSemicolon", "type TR = record A, B: Integer; C: string end; TC = class X, Y: Integer; Z: string end; var r: TR; c: TC; begin r.B := 2; r.C := 'c'; c := TC.Create; c.Y := 3; c.Z := 'z'; Print(IntToStr(r.B) + r.C + IntToStr(c.Y) + c.Z); end.", "2c3z"},
    {"Records", "type TP = record X, Y: Integer; Name: string; end; TL = record A, B: TP; end; var l, m: TL; begin l.A.X := 1; l.B.Name := 'b'; m := l; m.A.X := 2; Print(IntToStr(l.A.X) + IntToStr(m.A.X) + m.B.Name); end.", "12b"},
    {"StaticArrays", "var a: array[1..5] of Integer; b: array[1..5] of Integer; i: Integer; begin for i := 1 to 5 do a[i] := i * i; b := a; b[1] := 100; Print(IntToStr(a[1]) + ' ' + IntToStr(b[1]) + ' ' + IntToStr(Low(a)) + ' ' + IntToStr(High(a)) + ' ' + IntToStr(Length(a))); end.", "1 100 1 5 5"},
    {"MultiDim", "var m: array[0..2, 0..2] of Integer; i, j: Integer; begin for i := 0 to 2 do for j := 0 to 2 do m[i, j] := i * 3 + j; Print(IntToStr(m[2][1]) + IntToStr(m[1, 2])); end.", "75"},
    {"DynamicArrays", "var a, b: array of string; begin SetLength(a, 3); a[0] := 'x'; b := a; b[1] := 'y'; Print(a[1] + IntToStr(Length(a)) + IntToStr(High(a))); SetLength(a, 0); Print(IntToStr(Length(a))); end.", "y32\n0"},
    {"RecordHoldingArray", "type TR = record Items: array of Integer; Fixed: array[0..1] of string; end; var r: TR; begin SetLength(r.Items, 2); r.Items[1] := 5; r.Fixed[1] := 'f'; Print(IntToStr(r.Items[1]) + r.Fixed[1]); end.", "5f"},
    {"OpenArray", "function Sum(const a: array of Integer): Integer; var i: Integer; begin Result := 0; for i := Low(a) to High(a) do Result := Result + a[i]; end; var d: array of Integer; begin SetLength(d, 2); d[0] := 3; d[1] := 4; Print(IntToStr(Sum([1, 2, 3])) + ' ' + IntToStr(Sum(d))); end.", "6 7"},
    {"Enums", "type TC = (cRed, cGreen, cBlue); var c: TC; begin c := cBlue; Print(IntToStr(Ord(c)) + IntToStr(Ord(Succ(cRed))) + IntToStr(Ord(High(TC)))); c := TC(1); if c = cGreen then Print('g'); end.", "212\ng"},
    {"Sets", "type TC = (cRed, cGreen, cBlue); TCs = set of TC; var s: TCs; begin s := [cRed, cBlue]; if cBlue in s then Print('in'); if not (cGreen in s) then Print('out'); s := s + [cGreen] - [cRed]; if s = [cGreen, cBlue] then Print('eq'); if [cGreen] <= s then Print('sub'); s := s * [cRed, cGreen]; if s = [cGreen] then Print('mul'); end.", "in\nout\neq\nsub\nmul"},
    {"SetOfByte", "var s: set of Byte; i: Integer; n: Integer; begin s := [1, 3..5, 200]; n := 0; for i := 0 to 255 do if i in s then Inc(n); Print(IntToStr(n)); if 4 in [1..10] then Print('r'); end.", "5\nr"},
    {"SetOfChar", "var c: Char; begin c := 'e'; if c in ['a', 'e', 'i'] then Print('vowel'); end.", "vowel"},
    {"Subrange", "type TSmall = 1..10; var x: TSmall; begin x := 5; Print(IntToStr(x)); end.", "5"},
    {"StringsUTF16", "var s: string; begin s := 'aé😀'; Print(IntToStr(Length(s))); Print(Copy(s, 2, 1)); Print(IntToStr(Pos('😀', s))); end.", "4\né\n3"},
    {"StringIndexWrite", "var s, t: string; begin s := 'abc'; t := s; s[2] := 'X'; Print(s + t); end.", "aXcabc"},
    {"AnsiString", "var a: AnsiString; s: string; begin a := 'h' + 'é'; s := a; Print(IntToStr(Length(a)) + ' ' + IntToStr(Length(s)) + ' ' + s); end.", "3 2 hé"},
    {"StringRoutines", "var s: string; begin s := 'Hello World'; Delete(s, 6, 6); Insert(' there', s, 6); Print(s + '|' + UpperCase('ab') + LowerCase('CD') + '|' + Trim('  x  ') + '|' + StringOfChar('-', 3) + '|' + IntToStr(CompareText('abc', 'ABC')) + BoolToStr(SameText('a', 'A'), True)); end.", "Hello there|ABcd|x|---|0True"},
    {"StrToIntDef", "begin Print(IntToStr(StrToInt('42') + StrToIntDef('x', 7) + StrToIntDef('-3', 0))); Print(FloatToStr(StrToFloat('2.5'))); end.", "46\n2.5"},
    {"Variants", "var v: Variant; begin v := 1; v := v + 2; Print(VarToStr(v)); v := 'a'; v := v + 'b'; Print(v); v := Null; if VarIsNull(v) then Print('null'); v := 2.5; Print(IntToStr(VarType(v))); end.", "3\nab\nnull\n5"},
    {"VariantToTyped", "var v: Variant; i: Integer; s: string; begin v := '12'; i := v; s := v; Print(IntToStr(i + 1) + s); end.", "1312"},
    {"Format", "begin Print(Format('%d-%s-%.2f-%5s|%-3d|%x', [42, 'ab', 3.14159, 'r', 7, 255])); end.", "42-ab-3.14-    r|7  |FF"},
    {"DateRoutines", "var d: TDateTime; y, m, dd: Word; begin d := EncodeDate(2024, 2, 29); DecodeDate(IncDay(d, 1), y, m, dd); Print(IntToStr(y) + '-' + IntToStr(m) + '-' + IntToStr(dd) + ' ' + IntToStr(DayOfWeek(d)) + ' ' + FormatDateTime('yyyy/mm/dd hh:nn', d + EncodeTime(13, 5, 0, 0))); end.", "2024-3-1 5 2024/02/29 13:05"},
    {"VariantCompare", "var a, b: Variant; begin a := 2; b := 2.0; if a = b then Print('eq'); a := 'x'; if a <> 'y' then Print('ne'); a := Null; if not (a = 1) then Print('null'); end.", "eq\nne\nnull"},
    {"AnsiCompare", "var a, b: AnsiString; begin a := 'abc'; b := 'abd'; if a < b then Print('lt'); if a + 'd' = 'abcd' then Print('cat'); end.", "lt\ncat"},
    {"Int64Math", "var x: Int64; begin x := 3000000000; x := x * 3; Print(IntToStr(x) + ' ' + IntToStr(x div 7) + ' ' + IntToStr(High(Int64))); end.", "9000000000 1285714285 9223372036854775807"},
    {"SetOfCharRange", "var s: set of Char; c: Char; n: Integer; begin s := ['a'..'z', '0'..'9']; for c := #0 to #255 do if c in s then Inc(n); Print(IntToStr(n)); end.", "36"},
    {"ArrayOfConstMixed", "begin Print(Format('%s|%d|%s|%.1f', ['a', 7, 'c', 2.26])); end.", "a|7|c|2.3"},
    {"DateParts", "var d: TDateTime; begin d := EncodeDate(2024, 1, 31) + EncodeTime(10, 20, 30, 0); Print(IntToStr(YearOf(d)) + ' ' + IntToStr(MonthOf(IncMonth(d))) + '-' + IntToStr(DayOf(IncMonth(d))) + ' ' + IntToStr(HourOf(d)) + ':' + IntToStr(MinuteOf(d)) + ':' + IntToStr(SecondOf(d)) + ' ' + IntToStr(DaysBetween(d, IncDay(d, -3))) + ' ' + IntToStr(SecondsBetween(d, IncMinute(d, 2)))); end.", "2024 2-29 10:20:30 3 120"},
    {"TypeCasts", "var b: Byte; c: Char; begin b := Byte(300); c := Chr(65); Print(IntToStr(b) + c + IntToStr(Integer('B'))); end.", "44A66"},
    {"LocalRecordsAndArrays", "type TR = record A: Integer; B: array[0..1] of string; end; procedure P(n: Integer); var r: TR; s: array[1..2] of TR; begin r.A := n; r.B[1] := 'b'; s[2] := r; Print(IntToStr(s[2].A) + s[2].B[1] + IntToStr(s[1].A)); end; begin P(1); P(2); end.", "1b0\n2b0"},
    {"ProcTypeInRecord", "type TP = procedure(const s: string); TR = record P: TP; end; procedure Say(const s: string); begin Print('say ' + s); end; var r: TR; begin r.P := @Say; r.P('hi'); end.", "say hi"},
};
// Some sources in this group hold characters beyond ASCII, so this file must stay UTF-8 encoded;
// another encoding would change the lengths and positions the rows expect.
INSTANTIATE_TEST_SUITE_P(Types, Language, ::testing::ValuesIn(kTypes), [](auto& i) { return std::string(i.param.name); });

// A finally block runs on each way out that is tried here: Exit, Break and an exception. In
// LoopBreakInFinally round 1 prints 1 and f1, round 2 breaks before its Print yet still gives f2,
// and round 3 never starts. Handlers are tried in order by class, so EDivByZero is passed over and
// EConvertError matches; an error raised by a built-in such as StrToInt is caught like one raised
// by the script. With no match the else part runs. A bare raise sends the current exception on to
// the outer handler with its message unchanged.
const Case kExceptions[] = {
    {"TryExcept", "begin try raise Exception.Create('bad'); Print('not here'); except Print('caught ' + GetExceptionMessage); end; end.", "caught bad"},
    {"OnHandlers", "begin try StrToInt('x'); except on E: EDivByZero do Print('div'); on E: EConvertError do Print(E.ClassName + ': ' + E.Message); end; end.", "EConvertError: 'x' is not a valid integer value"},
    {"OnElse", "begin try raise ERangeError.Create('r'); except on E: EConvertError do Print('no'); else Print('else'); end; end.", "else"},
    {"Finally", "procedure P; begin try Print('body'); Exit; finally Print('finally'); end; end; begin P; end.", "body\nfinally"},
    {"FinallyOnException", "begin try try raise Exception.Create('x'); finally Print('f'); end; except Print('e'); end; end.", "f\ne"},
    {"Reraise", "begin try try raise Exception.Create('inner'); except Print('1'); raise; end; except on E: Exception do Print('2 ' + E.Message); end; end.", "1\n2 inner"},
    {"DivByZeroCaught", "var a, b: Integer; begin a := 1; b := 0; try a := a div b; except on E: EDivByZero do Print(E.Message); end; end.", "Division by zero"},
    {"ExceptionInCallee", "procedure P; begin raise EConvertError.Create('deep'); end; begin try P; except on E: Exception do Print(E.ClassName + ' ' + E.Message); end; Print('after'); end.", "EConvertError deep\nafter"},
    {"LoopBreakInFinally", "var i: Integer; begin for i := 1 to 3 do try if i = 2 then Break; Print(IntToStr(i)); finally Print('f' + IntToStr(i)); end; end.", "1\nf1\nf2"},
};
// Exceptions must be dealt with inside these scripts: one that escaped would fill the error text,
// which Runs expects to be empty for this table.
INSTANTIATE_TEST_SUITE_P(Exceptions, Language, ::testing::ValuesIn(kExceptions), [](auto& i) { return std::string(i.param.name); });

const Case kRunErrors[] = {
    {"DivByZero", "var a, b: Integer;\nbegin\n  b := 0;\n  a := 5 div b;\nend.", "", "4:3: EDivByZero: Division by zero"},
    {"IndexOutOfRange", "var a: array[1..3] of Integer;\n    i: Integer;\nbegin i := 4; a[i] := 1; end.", "", "3:15: ERangeError: Out of range"},
    {"DynIndex", "var a: array of Integer; begin a[0] := 1; end.", "", "1:32: ERangeError: Out of range"},
    {"Uncaught", "begin\n  raise EConvertError.Create('boom');\nend.", "", "2:3: EConvertError: boom"},
    {"NativeError", "begin\n  StrToInt('zz');\nend.", "", "2:3: EConvertError: 'zz' is not a valid integer value"},
    {"StackOverflow", "procedure R; begin R; end;\nbegin R; end.", "", "1:20: EScriptStopped: Stack overflow"},
    {"NilProc", "type TP = procedure; var p: TP; begin p; end.", "", "1:39: EAccessViolation: Access violation: nil procedure"},
    {"FloatDivZero", "var d: Double; begin d := 0; d := 1 / d; end.", "", "1:30: EZeroDivide: Floating point division by zero"},
    {"BadVariant", "var v: Variant; i: Integer; begin v := 'abc'; i := v; end.", "", "1:47: EVariantError: Could not convert variant to type (Integer)"},
};
// All rows here carry an error text, so Runs checks that text alone; the empty output member is
// not a claim that nothing was printed.
INSTANTIATE_TEST_SUITE_P(RunErrors, Language, ::testing::ValuesIn(kRunErrors), [](auto& i) { return std::string(i.param.name); });

// Compile errors point at the token that could not be accepted, which may come after the actual
// mistake. The missing semicolon is reported at the next statement, 4:3, and the short array
// constant at the closing parenthesis, 1:40, where a comma should have followed the second value.
// 1 div 0 is reported at the operator, 1:13. A trailing newline counts, so MissingEnd ends at 3:1.
// Unknown identifiers do not stop the compiler, which is why TwoErrors gets both messages, in
// source order. F()[0] is refused as a target although the element exists, since a function result
// is not a variable.
const Case kCompileErrors[] = {
    {"UnknownIdentifier", "begin\n  Foo := 1;\nend.", "", "2:3: Unknown identifier 'Foo'"},
    {"TypeMismatch", "var i: Integer;\nbegin\n  i := 'x' + 'y';\nend.", "", "3:8: Type mismatch"},
    {"MissingSemicolon", "var i: Integer;\nbegin\n  i := 1\n  i := 2;\nend.", "", "4:3: Semicolon (';') expected"},
    {"MissingEnd", "begin\n  Print('x');\n", "", "3:1: Unexpected end of file"},
    {"TwoErrors", "begin\n  x := 1;\n  y := 2;\nend.", "", "2:3: Unknown identifier 'x' | 3:3: Unknown identifier 'y'"},
    {"WrongParamCount", "procedure P(a: Integer); begin end;\nbegin\n  P(1, 2);\nend.", "", "3:4: Invalid number of parameters for 'P'"},
    {"VarNeedsVariable", "procedure P(var a: Integer); begin end;\nbegin\n  P(1);\nend.", "", "3:5: Variable expected"},
    {"UnsatisfiedForward", "procedure P; forward;\nbegin end.", "", "1:11: Unsatisfied forward declaration of 'P'"},
    {"Duplicate", "var a: Integer;\n    a: string;\nbegin end.", "", "2:5: Duplicate identifier 'a'"},
    // a record's and a class's field lists are read alike: names in a list, a field named twice refused (the
    // type section that failed is skipped, so the program's body is looked for where the section went on)
    {"DuplicateRecordField", "type TR = record A, B: Integer;\n  b: string; end;\nbegin end.", "", "2:3: Duplicate identifier 'b' | 2:14: 'BEGIN' expected"},
    {"DuplicateFieldInList", "type TR = record A, B, a: Integer; end;\nbegin end.", "", "1:24: Duplicate identifier 'a' | 1:36: 'BEGIN' expected"},
    {"DuplicateClassField", "type TC = class\n  X: Integer;\n  Y, x: string;\nend;\nbegin end.", "", "3:6: Duplicate identifier 'x' | 4:1: 'BEGIN' expected"},
    {"DuplicateInheritedField", "type TA = class X: Integer; end;\n  TB = class(TA) Y, X: Integer; end;\nbegin end.", "", "2:21: Duplicate identifier 'X' | 2:33: 'BEGIN' expected"},
    {"RecordFieldWithoutType", "type TR = record A, B; end;\nbegin end.", "", "1:22: Colon (':') expected | 1:24: 'BEGIN' expected"},
    {"BreakOutsideLoop", "begin\n  Break;\nend.", "", "2:3: BREAK outside a loop"},
    {"UnknownType", "var a: TNothing;\nbegin end.", "", "1:8: Unknown type 'TNothing'"},
    {"ConstantDivZero", "const X = 1 div 0;\nbegin end.", "", "1:13: Division by zero"},
    {"LocalInitializer", "procedure P;\nvar i: Integer = 1;\nbegin end;\nbegin end.", "", "2:16: Local variables cannot be initialized"},
    {"ResultElementIsNoVariable", "type TA = array of Integer; function F: TA; begin SetLength(Result, 1); end;\nbegin\n  F()[0] := 1;\nend.", "", "3:3: Variable expected"},
    {"TypedConstantCount", "const A: array[0..2] of Integer = (1, 2);\nbegin end.", "", "1:40: Comma (',') expected"},
    {"TrailingText", "begin end. extra", "", "1:12: Unexpected text after the end of the program"},
};
// Rows that list two messages also fix how the compiler resumes after an error, so a change to its
// recovery can fail tests in this group even when the first message is still right.
INSTANTIATE_TEST_SUITE_P(CompileErrors, Language, ::testing::ValuesIn(kCompileErrors), [](auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace skarvel::script::test
